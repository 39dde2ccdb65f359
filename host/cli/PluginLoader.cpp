// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

#include "host/cli/PluginLoader.h"

#include "Nmos/PluginFactory.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>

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

std::vector<std::string> PluginCandidates(const std::string& programDir)
{
    const std::filesystem::path dir(programDir);
    return {(dir / "../lib/libvantoro_plugin.so").lexically_normal().string(),
            (dir / ".." / NMOSHOST_INSTALL_LIBDIR / "vantoro/libvantoro_plugin.so").lexically_normal().string()};
}

std::string FindPlugin(const std::vector<std::string>& candidates, std::string& problem)
{
    std::string tried;
    for (const std::string& path : candidates) {
        if (access(path.c_str(), R_OK) == 0)
            return path;
        tried += (tried.empty() ? "" : ", ") + path;
    }
    problem = "cannot load the plug-in: there is none where nmos-host looks for it (" + tried +
              "); install the package " NMOSHOST_PLUGIN_PACKAGE ", or name the plug-in with --plugin PATH";
    return std::string();
}

bool PluginToLoad(const std::string& chosen, std::string& path)
{
    if (!chosen.empty()) {
        path = chosen;
        return true;
    }
    std::string problem;
    path = FindPlugin(PluginCandidates(ProgramDir()), problem);
    if (path.empty())
        std::fprintf(stderr, "nmos-host: %s\n", problem.c_str());
    return !path.empty();
}

std::string DefaultTestingPluginPath()
{
    const std::filesystem::path dir(ProgramDir());
    for (const std::filesystem::path& path :
         {dir / "../lib/libvantoro_plugin_testing.so",
          dir / ".." / NMOSHOST_INSTALL_LIBDIR / "vantoro-platform/libvantoro_plugin_testing.so"}) {
        const std::string normal = path.lexically_normal().string();
        if (access(normal.c_str(), R_OK) == 0)
            return normal;
    }
    return std::string();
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
