#pragma once

// libvantoro_recorder.so: a plug-in of its own. Its InitializePlugin loads
// the real plug-in (VANTORO_RECORDER_PLUGIN, or libvantoro_plugin.so beside
// the recorder), lets it register "vantoro", and then registers the
// recorder under "vantoro" in its place, so the host's GetPlugin() gives a
// recording broadcaster wrapping the real one.

#include "Nmos/NmosBroadcaster.h"

namespace vantoro {
namespace recorder {

// The loaded real plug-in (null before a successful InitializePlugin).
void* RealPluginHandle();

// Creates the real broadcaster and wraps it. Host thread; throws what the
// real plug-in throws.
Nmos::NmosBroadcaster* CreateRecordingBroadcaster();

} // namespace recorder
} // namespace vantoro

extern "C" __attribute__((visibility("default"))) void InitializePlugin();
