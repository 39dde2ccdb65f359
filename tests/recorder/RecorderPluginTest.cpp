/*
 * Loads the built recorder library with dlopen, as a host does, and checks what it registers,
 * records and exports. The first test sets the environment, runs the entry point, takes a
 * broadcaster from the plug-in factory and drives it, then deletes it and reads the recording from
 * disk. The second looks only at which symbols the library gives out.
 */
#include "recorder/RecorderPlugin.h"

#include "Nmos/PluginFactory.h"
#include "tests/recorder/RecordingTestSupport.h"
#include "tests/support/PrintCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

namespace {

using recordertest::Events;
using recordertest::Json;

// The folder comes from the build as a macro; the paths below add their own leading slash.
const std::string kLibDir = VANTORO_LIB_DIR;

Nmos::IPluginRegistrar<Nmos::NmosBroadcaster>* Vantoro()
{
    return Nmos::PluginFactory<Nmos::NmosBroadcaster>::Instance().Find("vantoro");
}

// The whole road a device's host takes: dlopen the recorder, call its
// entry point, take "vantoro" from the factory. Runs once per process: the
// recorder and the plug-in stay loaded, as on the device.
TEST(RecorderPlugin, TakesOverVantoroAndRecordsThroughTheRealPlugin)
{
    testsupport::TempDir dir;
    // Both variables are set before the library is loaded, so they are in place whether loading or
    // the entry point reads them.
    setenv("VANTORO_RECORDER_PLUGIN", (kLibDir + "/libvantoro_plugin_testing.so").c_str(), 1);
    setenv("VANTORO_RECORD_FILE", dir.File("host.jsonl").c_str(), 1);
    // RTLD_NOW resolves every symbol here, so a missing one fails at this line with a dlerror
    // text. RTLD_LOCAL keeps the library's symbols out of the global scope, so they are looked up
    // through this handle.
    void* recorder = dlopen((kLibDir + "/libvantoro_recorder_testing.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, recorder) << dlerror();
    auto initialize = reinterpret_cast<void (*)()>(dlsym(recorder, "InitializePlugin"));
    ASSERT_NE(nullptr, initialize);
    initialize();
    Nmos::IPluginRegistrar<Nmos::NmosBroadcaster>* registrar = Vantoro();
    ASSERT_NE(nullptr, registrar);
    initialize();
    EXPECT_EQ(registrar, Vantoro()) << "a second call changes nothing";

    testsupport::PrintCapture capture;
    Nmos::NmosBroadcaster* b = registrar->GetPlugin();
    // The configuration folder is moved to the temporary one before StartNmos, because
    // product.json is expected there at the end.
    auto seam = reinterpret_cast<bool (*)(Nmos::NmosBroadcaster*, const char*)>(
        dlsym(recorder, "vantoro_testing_set_config_dir"));
    ASSERT_NE(nullptr, seam);
    ASSERT_TRUE(seam(b, dir.Path().c_str()));
    Nmos::Device_t device;
    device.name = "dev";
    EXPECT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, device, false));
    // Adding the same device again is refused, which yields the message looked for below in both
    // the recording and the capture.
    EXPECT_FALSE(b->UpdateDevice(Nmos::UPDATE_ADD, device, false));
    EXPECT_TRUE(b->StartNmos());
    delete b; // the last broadcaster: the recording is complete

    const std::vector<Json> lines = recordertest::ReadLines(dir.File("host.jsonl"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("recording", lines.front()["event"]);
    EXPECT_EQ(kLibDir + "/libvantoro_plugin_testing.so", lines.front()["plugin"]);
    std::vector<std::string> ops;
    for (const Json& call : Events(lines, "call"))
        ops.push_back(call["op"]);
    // The refused update is listed like the accepted one, and setting the configuration folder
    // leaves no entry of its own.
    EXPECT_EQ(std::vector<std::string>({"update_device", "update_device", "start", "destroy"}), ops);
    // The refusal's message reached the host and the recording alike.
    const std::vector<Json> messages = Events(lines, "message");
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(capture.Contains(messages.front()["text"]));
    EXPECT_EQ(dir.File("product.json"), dir.Path() + "product.json");
    EXPECT_TRUE(testsupport::FileExists(dir.File("product.json")));
}

TEST(RecorderPlugin, ExportsOnlyInitializePlugin)
{
    void* recorder = dlopen((kLibDir + "/libvantoro_recorder.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(nullptr, recorder) << dlerror();
    EXPECT_NE(nullptr, dlsym(recorder, "InitializePlugin"));
    // The second name is the mangled form of vantoro::recorder::CreateRecordingBroadcaster(), so a
    // change to its namespace or parameters has to be repeated here, or the check passes without
    // testing anything.
    for (const char* hidden : {"vantoro_testing_set_config_dir", "_ZN7vantoro8recorder26CreateRecordingBroadcasterEv"})
        EXPECT_EQ(nullptr, dlsym(recorder, hidden)) << hidden;
}

} // namespace
