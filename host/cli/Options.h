#pragma once

// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

// The simulator's command line.

#include "Nmos/Enums.h"

#include <stdexcept>
#include <string>

namespace nmoshost {

struct Options {
    std::string devicePath;   // empty: the built-in sample device
    std::string scenarioPath; // empty: the built-in scenario
    std::string pluginPath;   // empty: the plug-in built beside the simulator
    std::string configDir;    // empty: the plug-in's own directory
    std::string logPath;      // EnableLibNmosPrintFunc before the start
    std::string recordPath;   // record through the recorder into this file
    std::string replayPath;   // replay this recording instead of a scenario
    std::string reportPath;   // --report: the run as an HTML page
    long logSize = 0;
    bool hasLogLevel = false;
    Nmos::NmosLogLevel logLevel = Nmos::LOG_ERROR;
    unsigned int heartbeatMs = 0; // 0: the node library's default
    // --serve [ADDR:]PORT: the node's HTTP APIs there (port 0: a free one),
    // kept running after the last step until SIGINT, SIGTERM or serveFor.
    bool serve = false;
    std::string serveAddress = "127.0.0.1";
    int servePort = 0;
    unsigned int serveForSeconds = 0; // 0: until a signal
    // --register: the node registers as config.json's "dns-sd" says; DNS
    // questions go to dnsPort of "dns_ip".
    bool registerNode = false;
    unsigned int dnsPort = 53;
    bool noStart = false;
    bool state = false;
    bool journal = false; // "journal" events: the node calls of each step
    bool files = false;   // "files" events after each step
    bool diff = false;    // with a unified diff per changed file (implies files)
    bool check = false;   // only check the files, start nothing
    bool quiet = false;
    bool help = false;
    bool printDevice = false;
    bool printScenario = false;
};

// A command line that cannot be used; what() says what to fix.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Options ParseOptions(int argc, const char* const* argv);

std::string HelpText();

} // namespace nmoshost
