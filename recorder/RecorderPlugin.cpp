#include "recorder/RecorderPlugin.h"

#include "Nmos/PluginFactory.h"
#include "XP/Printf.h"
#include "recorder/PrintChain.h"
#include "recorder/Recording.h"
#include "recorder/RecordingBroadcaster.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace vantoro {
namespace recorder {

namespace {

using Registrar = Nmos::IPluginRegistrar<Nmos::NmosBroadcaster>;

// Set by InitializePlugin, which the host calls from one thread before it
// creates broadcasters; read-only afterwards.
bool g_initialized = false;
void* g_handle = nullptr;
Registrar* g_real = nullptr;
std::string g_realPath;

// The recording is shared by the live broadcasters and ends with the last.
std::mutex g_liveMutex; // held only to change the count and the pointer
std::shared_ptr<Recording> g_recording;
unsigned g_live = 0;
unsigned g_created = 0;

class RecordingRegistrar final : public Registrar {
public:
    explicit RecordingRegistrar(const std::string& name)
    {
        Nmos::PluginFactory<Nmos::NmosBroadcaster>::Instance().Register(name, this);
    }
    Nmos::NmosBroadcaster* GetPlugin() override { return CreateRecordingBroadcaster(); }
};

std::string DirectoryOfThisLibrary()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&InitializePlugin), &info) || !info.dli_fname)
        return ".";
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string RealPluginPath()
{
    const char* path = std::getenv("VANTORO_RECORDER_PLUGIN");
    if (path && *path)
        return path;
    return DirectoryOfThisLibrary() + "/libvantoro_plugin.so";
}

std::string DlError()
{
    const char* error = dlerror();
    return error ? error : "unknown error";
}

void Release()
{
    std::shared_ptr<Recording> last;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        if (--g_live > 0)
            return;
        last = std::move(g_recording);
    }
    RemovePrintChain();
    // Joins the recording's thread after it has written every queued line.
    last.reset();
}

} // namespace

void* RealPluginHandle() { return g_handle; }

Nmos::NmosBroadcaster* CreateRecordingBroadcaster()
{
    std::shared_ptr<Recording> recording;
    unsigned number = 0;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        if (!g_recording) {
            RecordingSettings settings = SettingsFromEnvironment();
            settings.pluginPath = g_realPath;
            settings.report = &PrintPastRecording;
            g_recording = std::make_shared<Recording>(settings);
            first = true;
        }
        recording = g_recording;
        number = ++g_created;
        ++g_live;
    }
    if (first) {
        if (!recording->Error().empty())
            XP::MyPrintf("vantoro recorder: cannot write the recording %s: %s; calls pass through unrecorded\n",
                         recording->Path().c_str(), recording->Error().c_str());
        InstallPrintChain(recording);
    }
    Nmos::NmosBroadcaster* inner = nullptr;
    try {
        inner = g_real->GetPlugin();
        return new RecordingBroadcaster(inner, recording, number, &Release);
    } catch (...) {
        delete inner;
        recording.reset();
        Release();
        throw;
    }
}

} // namespace recorder
} // namespace vantoro

// Runs on the host thread that loads plug-ins, with no lock; prints a
// message and registers nothing when the real plug-in cannot be loaded.
extern "C" void InitializePlugin()
{
    using namespace vantoro::recorder;
    if (g_initialized)
        return;
    const std::string path = RealPluginPath();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        XP::MyPrintf("vantoro recorder: cannot load the plug-in: %s\n", DlError().c_str());
        return;
    }
    typedef void (*InitializeFn)();
    const auto initialize = reinterpret_cast<InitializeFn>(dlsym(handle, "InitializePlugin"));
    if (!initialize) {
        XP::MyPrintf("vantoro recorder: %s has no InitializePlugin entry point\n", path.c_str());
        return;
    }
    // The real plug-in registers "vantoro" first; the recorder then takes
    // the name over and keeps the real registrar for itself.
    initialize();
    Registrar* real = Nmos::PluginFactory<Nmos::NmosBroadcaster>::Instance().Find("vantoro");
    static RecordingRegistrar* ours = nullptr;
    if (!real || real == ours) {
        XP::MyPrintf("vantoro recorder: %s did not register \"vantoro\"\n", path.c_str());
        return;
    }
    g_handle = handle;
    g_real = real;
    g_realPath = path;
    static RecordingRegistrar registrar("vantoro");
    ours = &registrar;
    g_initialized = true;
}
