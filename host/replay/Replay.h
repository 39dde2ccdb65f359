#pragma once

// nmos-host, replay: a recording run again against the simulated node, and compared (--replay).

// nmos-host --replay FILE: runs a recording against the simulated node,
// through the recorder, and compares the two recordings.

#include "host/cli/Options.h"

namespace nmoshost {

// Exit status: 0 when the replay matches, 4 when it differs, 1 when it
// cannot run (the plug-in or the recorder cannot be loaded). Throws
// FileError when the recording cannot be read.
int Replay(const Options& options);

} // namespace nmoshost
