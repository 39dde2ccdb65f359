// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

#include "host/cli/PluginLoader.h"

#include "Nmos/PluginFactory.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace nmoshost {

namespace {

std::string ProgramDir()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return ".";
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string DlError()
{
    const char* error = dlerror();
    return error ? error : "unknown error";
}

} // namespace

std::string DefaultPluginPath()
{
    // In the build tree the plug-in sits in ../lib; installed, in its own
    // folder below the library directory.
    const std::string candidates[] = {ProgramDir() + "/../lib/libvantoro_plugin.so",
                                      ProgramDir() + "/../" NMOSHOST_INSTALL_LIBDIR "/vantoro/libvantoro_plugin.so"};
    for (const std::string& path : candidates) {
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return candidates[0];
}

std::string DefaultTestingPluginPath()
{
    const std::string path = ProgramDir() + "/../lib/libvantoro_plugin_testing.so";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

LoadedPlugin LoadPlugin(const std::string& path, const std::string& configDir)
{
    LoadedPlugin plugin;
    plugin.path = path;
    plugin.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin.handle)
        throw LoadError("cannot load the plug-in: " + DlError(), 1);

    typedef void (*InitializeFn)();
    const auto initialize = reinterpret_cast<InitializeFn>(dlsym(plugin.handle, "InitializePlugin"));
    if (!initialize)
        throw LoadError(path + " has no InitializePlugin entry point: it is not an NMOS broadcaster plug-in", 1);

    typedef bool (*SeamFn)(Nmos::NmosBroadcaster*, const char*);
    SeamFn seam = nullptr;
    if (!configDir.empty()) {
        seam = reinterpret_cast<SeamFn>(dlsym(plugin.handle, kConfigDirSeam));
        if (!seam)
            throw LoadError("--config-dir needs the testing plug-in (libvantoro_plugin_testing.so, with --plugin); " +
                                path + " always writes to /var/opt/vantoro/config/json/",
                            2);
    }

    initialize();
    Nmos::IPluginRegistrar<Nmos::NmosBroadcaster>* registrar =
        Nmos::PluginFactory<Nmos::NmosBroadcaster>::Instance().Find("vantoro");
    if (!registrar)
        throw LoadError(path + " did not register \"vantoro\" with the plug-in factory", 1);
    plugin.broadcaster = registrar->GetPlugin();
    if (!plugin.broadcaster)
        throw LoadError("the plug-in factory gave no broadcaster for \"vantoro\"", 1);
    if (seam && !seam(plugin.broadcaster, configDir.c_str())) {
        delete plugin.broadcaster;
        throw LoadError("the testing plug-in refused the configuration directory " + configDir, 1);
    }
    return plugin;
}

} // namespace nmoshost
