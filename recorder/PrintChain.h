#pragma once

// The recorder's place in the chain of XP print handlers: every message is
// recorded and then handed on to the handler that was installed before
// (or written to standard output, as XP does without a handler).

#include "recorder/Recording.h"

#include <memory>
#include <string>

namespace vantoro {
namespace recorder {

// Host thread that creates or destroys a broadcaster. Install is called for
// the first live broadcaster, Remove when the last one has gone; the host
// installs its own handler before it creates broadcasters, as nmos-host
// does. Remove puts back a handler the host installed meanwhile.
void InstallPrintChain(std::shared_ptr<Recording> recording);
void RemovePrintChain();

// The recorder's own messages: to the handler installed before ours (or
// standard output), so they are not recorded as the plug-in's. Any thread,
// no lock of the caller's held; throws what that handler throws.
void PrintPastRecording(const std::string& text);

} // namespace recorder
} // namespace vantoro
