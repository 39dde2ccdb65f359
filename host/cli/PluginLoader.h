#pragma once

// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

// Loading the plug-in as the device's host does: dlopen, InitializePlugin,
// and the broadcaster registered as "vantoro" in the plug-in factory.

#include "Nmos/NmosBroadcaster.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace nmoshost {

// Exported only by the testing plug-in (libvantoro_plugin_testing.so):
// bool vantoro_testing_set_config_dir(Nmos::NmosBroadcaster*, const char* dir)
constexpr const char* kConfigDirSeam = "vantoro_testing_set_config_dir";

// exitCode: 2 for a combination of arguments that cannot work, 1 for a
// plug-in that cannot be loaded.
class LoadError : public std::runtime_error {
public:
    LoadError(const std::string& what, int exitCode) : std::runtime_error(what), m_exitCode(exitCode) {}
    int ExitCode() const { return m_exitCode; }

private:
    int m_exitCode;
};

struct LoadedPlugin {
    std::string path;
    void* handle = nullptr; // never closed: the factory keeps its registrar
    Nmos::NmosBroadcaster* broadcaster = nullptr; // from GetPlugin(); the caller deletes it
};

// Where the plug-in is looked for when --plugin is not given, in order:
// built beside the program in a build tree (<dir>/../lib), installed by
// the plug-in package (<dir>/../<libdir>/vantoro). Normalised paths.
std::vector<std::string> PluginCandidates(const std::string& programDir);

// The first candidate that can be read. When none can, empty, and problem
// names every path tried and the package that provides the plug-in.
std::string FindPlugin(const std::vector<std::string>& candidates, std::string& problem);

// chosen (--plugin) or the first candidate beside this program into path;
// false, after the message on stderr, when there is no plug-in to load.
bool PluginToLoad(const std::string& chosen, std::string& path);

// The testing plug-in in the build tree or where the workstation package
// installs it (beside the stand-ins), or empty when there is none.
std::string DefaultTestingPluginPath();

// configDir non-empty: hand it to the testing plug-in's seam (before any
// other call); a plug-in without the seam is refused.
LoadedPlugin LoadPlugin(const std::string& path, const std::string& configDir);

} // namespace nmoshost
