// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

#include "host/cli/ConfigDir.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nmoshost {

std::string ConfigDirProblem(const std::string& dir)
{
    // The deepest part of the path that exists decides: the plug-in
    // creates whatever is missing below it.
    std::string path = dir;
    // Without this, the first cut below would only take off the trailing slash and look at the
    // same directory again.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Each pass that finds nothing moves one level up: "out/json" becomes "out", then ".". An
    // absolute path ends at "/".
    for (;;) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return path + ": not a directory";
            // Creating an entry in a directory needs both write and search permission on it.
            if (access(path.c_str(), W_OK | X_OK) != 0)
                return path + ": " + std::strerror(errno);
            return std::string();
        }
        // ENOTDIR means that a parent is no directory. Moving up finds it: for "/tmp/f/x" with a
        // plain file f, the answer is "/tmp/f: not a directory".
        if (errno != ENOENT && errno != ENOTDIR)
            return path + ": " + std::strerror(errno);
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            path = ".";
        else if (slash == 0)
            path = "/";
        else
            path.erase(slash);
    }
}

// Only builds the text; UsableConfigDir prints it. The commands for changing the owner and the
// hint at the testing plug-in appear for the production directory alone.
std::string ConfigDirAdvice(const std::string& dir, const std::string& problem, bool productionDir,
                            const std::string& testingPlugin)
{
    std::string text = "nmos-host: the configuration directory " + dir + " cannot be written (" + problem +
                       ").\nThe plug-in writes the node's configuration files there before it starts the node.\n";
    if (!productionDir)
        return text + "Create it, make it writable, or give another --config-dir.\n";
    std::string trimmed = dir;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    text += "To make it writable for your user, run:\n"
            "    sudo mkdir -p " + trimmed + "\n"
            "    sudo chown -R \"$USER\" /var/opt/vantoro\n"
            "or run nmos-host as root. To try the plug-in without touching /var/opt, use the testing plug-in:\n"
            "    nmos-host --plugin " +
            (testingPlugin.empty() ? std::string("<build>/lib/libvantoro_plugin_testing.so") : testingPlugin) +
            " --config-dir /tmp/vantoro-config\n";
    return text;
}

bool UsableConfigDir(const std::string& chosen, const std::string& testingPlugin, std::string& dir)
{
    // dir is set even when the result is false. Passing the production path explicitly counts as
    // chosen, so its advice is the short one.
    dir = chosen.empty() ? kProductionConfigDir : chosen;
    const std::string problem = ConfigDirProblem(dir);
    if (problem.empty())
        return true;
    std::fputs(ConfigDirAdvice(dir, problem, chosen.empty(), testingPlugin).c_str(), stderr);
    return false;
}

} // namespace nmoshost
