// Test-only entry of libvantoro_recorder_testing.so, the recorder over the
// testing plug-in: hands a configuration directory to the testing plug-in's
// own seam and hashes the files there. Never installed.

#include "recorder/RecorderPlugin.h"
#include "recorder/RecordingBroadcaster.h"

#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) bool vantoro_testing_set_config_dir(
    Nmos::NmosBroadcaster* broadcaster, const char* dir)
{
    auto* recording = dynamic_cast<vantoro::recorder::RecordingBroadcaster*>(broadcaster);
    void* handle = vantoro::recorder::RealPluginHandle();
    if (!recording || !handle || !dir || !*dir)
        return false;
    typedef bool (*SeamFn)(Nmos::NmosBroadcaster*, const char*);
    const auto seam = reinterpret_cast<SeamFn>(dlsym(handle, "vantoro_testing_set_config_dir"));
    if (!seam || !seam(&recording->Inner(), dir))
        return false;
    recording->SetConfigDir(dir);
    return true;
}
