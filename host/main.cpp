// nmos-host: a command-line host that loads the NMOS broadcaster plug-in the
// way the device's host does and drives it against the simulated node.

#include "XP/Printf.h"
#include "host/ConfigDir.h"
#include "host/DeviceFile.h"
#include "host/EventWriter.h"
#include "host/Options.h"
#include "host/PluginLoader.h"
#include "host/Report.h"
#include "host/Runner.h"
#include "host/Samples.h"
#include "host/Scenario.h"
#include "host/Setup.h"
#include "host/Subscriber.h"
#include "vantoro/simulation.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace nmoshost;

int Fail(int status, const std::string& text)
{
    std::fprintf(stderr, "nmos-host: %s\n", text.c_str());
    if (status == 2)
        std::fprintf(stderr, "Try 'nmos-host --help' for the options and the file formats.\n");
    return status;
}

void Summary(std::FILE* err, const EventCounts& counts, std::size_t steps, std::size_t failed)
{
    std::fprintf(err,
                 "nmos-host: %zu step%s ran; statuses: info %zu, p2p %zu, private_ctl %zu, is11_constraints %zu; "
                 "%zu messages; %zu exception%s\n",
                 steps, steps == 1 ? "" : "s", counts.info, counts.p2p, counts.privateCtl, counts.is11Constraints,
                 counts.messages, failed, failed == 1 ? "" : "s");
}

int Simulate(const Options& options)
{
    // Every file is read completely before anything is loaded or written.
    const DeviceDescription device = options.devicePath.empty()
                                         ? ParseDeviceText(SampleDeviceText(), kSampleDeviceName)
                                         : ReadDeviceFile(options.devicePath);
    const std::vector<Step> scenario = options.scenarioPath.empty()
                                           ? ParseScenarioText(SampleScenarioText(), kSampleScenarioName)
                                           : ReadScenarioFile(options.scenarioPath);
    const std::vector<Step> setup = SetupSteps(device, options);

    const std::string pluginPath = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
    const std::string configDir = options.configDir.empty() ? kProductionConfigDir : options.configDir;
    const std::string problem = ConfigDirProblem(configDir);
    if (!problem.empty()) {
        std::fputs(ConfigDirAdvice(configDir, problem, options.configDir.empty(), DefaultTestingPluginPath()).c_str(),
                   stderr);
        return 1;
    }

    std::FILE* err = options.quiet ? nullptr : stderr;
    std::string reportError;
    if (!options.reportPath.empty() && !CanWriteReport(options.reportPath, reportError))
        return Fail(2, "cannot write the report " + options.reportPath + ": " + reportError);
    EventWriter writer(stdout);
    if (!options.reportPath.empty())
        writer.KeepEvents();
    StatusSink sink(writer);
    // Runs on whichever thread printed (host or node library), with no XP
    // lock held; does not throw.
    XP::PrintHandler previous = XP::SetPrintHandler([&writer](const std::string& text) { writer.Message(text); });
    if (options.heartbeatMs)
        vantoro::nmos::sim::setHeartbeatInterval(options.heartbeatMs);

    LoadedPlugin plugin;
    try {
        plugin = LoadPlugin(pluginPath, options.configDir);
    } catch (const LoadError& e) {
        XP::SetPrintHandler(previous);
        return Fail(e.ExitCode(), e.what());
    } catch (const std::exception& e) {
        XP::SetPrintHandler(previous);
        return Fail(1, std::string("the plug-in failed while creating the broadcaster: ") + e.what());
    }
    if (err)
        std::fprintf(err, "nmos-host: plug-in %s, configuration files in %s\n", plugin.path.c_str(),
                     configDir.c_str());

    Runner runner(*plugin.broadcaster, writer, sink, err, options.state);
    std::size_t failed = 0;
    // The node's state is shown once the set-up is complete.
    for (std::size_t i = 0; i < setup.size(); ++i)
        failed += runner.Run(setup[i], i + 1 == setup.size()) ? 0 : 1;
    if (err)
        std::fprintf(err, "nmos-host: set-up: %zu calls%s\n", setup.size(),
                     options.noStart ? "; the node is not started (--no-start)" : "");
    for (const Step& step : scenario)
        failed += runner.Run(step) ? 0 : 1;

    // As a host leaves: unsubscribe, then destroy the broadcaster (which
    // stops a running node). The plug-in stays loaded: the factory keeps
    // its registrar.
    Nmos::NmosBroadcaster& b = *plugin.broadcaster;
    b.UnsubscribeInfo(sink.Info());
    b.UnsubscribeP2pUpdate(sink.P2p());
    b.UnsubscribePrivateCtl(sink.PrivateCtl());
    b.UnsubscribeIs11Constraints(sink.Is11Constraints());
    delete plugin.broadcaster;
    XP::SetPrintHandler(previous);

    if (err)
        Summary(err, writer.Counts(), scenario.size(), failed);
    if (!options.reportPath.empty()) {
        ReportInput report;
        report.title = "nmos-host: " + (options.devicePath.empty() ? std::string("built-in sample device")
                                                                   : options.devicePath) +
                       ", " + (options.scenarioPath.empty() ? std::string("built-in scenario") : options.scenarioPath);
        report.events = writer.KeptEvents();
        report.files = ReadConfigFiles(configDir);
        if (!WriteReport(options.reportPath, RenderReport(report), reportError))
            return Fail(1, "cannot write the report " + options.reportPath + ": " + reportError);
        if (err)
            std::fprintf(err, "nmos-host: report written to %s\n", options.reportPath.c_str());
    }
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (nmos-host | head) ends the output, not the run.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const UsageError& e) {
        return Fail(2, e.what());
    }
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (options.printDevice || options.printScenario) {
        std::fputs(options.printDevice ? SampleDeviceText() : SampleScenarioText(), stdout);
        return 0;
    }
    try {
        return Simulate(options);
    } catch (const FileError& e) {
        return Fail(2, e.what());
    }
}
