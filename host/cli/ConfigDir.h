#pragma once

// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

// Whether the plug-in will be able to write its configuration files, asked
// before anything starts so that the answer is a clear message rather than
// a node that fails to configure.

#include <string>

namespace nmoshost {

// The directory the production plug-in writes into.
constexpr const char* kProductionConfigDir = "/var/opt/vantoro/config/json/";

// Empty when dir exists and can be written, or can be created; otherwise
// why not ("/var/opt: Permission denied").
std::string ConfigDirProblem(const std::string& dir);

// The whole message for a directory that cannot be written, with how to
// make it writable. testingPlugin is the testing plug-in's path, if known.
std::string ConfigDirAdvice(const std::string& dir, const std::string& problem, bool productionDir,
                            const std::string& testingPlugin);

// The directory a run writes into: chosen, or the production one when
// chosen is empty. False, after the advice on stderr, when it cannot be
// written. testingPlugin as for ConfigDirAdvice.
bool UsableConfigDir(const std::string& chosen, const std::string& testingPlugin, std::string& dir);

} // namespace nmoshost
