// nmos-host: a command-line host that loads the NMOS broadcaster plug-in the
// way the device's host does and drives it against the simulated node.

#include "XP/Printf.h"
#include "host/cli/ConfigDir.h"
#include "host/files/DeviceCheck.h"
#include "host/files/DeviceFile.h"
#include "host/steps/Diagnostics.h"
#include "host/steps/EventWriter.h"
#include "host/watch/FileWatch.h"
#include "host/cli/NodeObserver.h"
#include "host/cli/Options.h"
#include "host/cli/PluginLoader.h"
#include "host/cli/RecordLoader.h"
#include "host/replay/Replay.h"
#include "host/report/Report.h"
#include "host/steps/Runner.h"
#include "host/cli/Samples.h"
#include "host/cli/Registering.h"
#include "host/cli/Serving.h"
#include "host/steps/Scenario.h"
#include "host/cli/Setup.h"
#include "host/steps/Subscriber.h"
#include "vantoro/simulation.h"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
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


std::string DiagnosticCounts(const EventCounts& counts)
{
    return Counted(counts.errors, "error", "errors") + ", " + Counted(counts.warnings, "warning", "warnings");
}

// http: with --serve, what the node's clients asked.
void Summary(std::FILE* err, const EventCounts& counts, std::size_t steps, std::size_t failed,
             const HttpSteps* http)
{
    std::fprintf(err,
                 "nmos-host: %s ran; statuses: info %zu, p2p %zu, private_ctl %zu, is11_constraints %zu; "
                 "%s; %s; diagnostics: %s%s\n",
                 Counted(steps, "step", "steps").c_str(), counts.info, counts.p2p, counts.privateCtl,
                 counts.is11Constraints, Counted(counts.messages, "message", "messages").c_str(),
                 Counted(failed, "exception", "exceptions").c_str(), DiagnosticCounts(counts).c_str(),
                 http ? ("; " + http->SummaryText()).c_str() : "");
}

// --check: the diagnostics alone; 2 with errors, 3 with warnings only.
int Check(const std::vector<Json>& diagnostics, std::FILE* err)
{
    EventWriter writer(stdout);
    for (const Json& d : diagnostics)
        Report(writer, err, d);
    const EventCounts counts = writer.Counts();
    if (err)
        std::fprintf(err, "nmos-host: check: %s\n", DiagnosticCounts(counts).c_str());
    return counts.errors ? 2 : counts.warnings ? 3 : 0;
}

int Simulate(const Options& options)
{
    // Every file is read completely before anything is loaded or written.
    const std::string deviceFile = options.devicePath.empty() ? kSampleDeviceName : options.devicePath;
    const std::string scenarioFile = options.scenarioPath.empty() ? kSampleScenarioName : options.scenarioPath;
    // The built-in scenario ends by stopping the node: --serve alone serves
    // the node as the set-up leaves it.
    const std::vector<Step> scenario = !options.scenarioPath.empty() ? ReadScenarioFile(options.scenarioPath)
                                       : options.serve                ? std::vector<Step>()
                                                     : ParseScenarioText(SampleScenarioText(), kSampleScenarioName);
    // The device is read once, into records that move into the set-up
    // steps: a large device is not kept twice while the node runs.
    std::vector<Step> setup;
    std::vector<Json> checks;
    {
        DeviceDescription device = options.devicePath.empty() ? ParseDeviceText(SampleDeviceText(), kSampleDeviceName)
                                                              : ReadDeviceFile(options.devicePath);
        // The built-in scenario is written for the built-in device: against
        // a device of one's own it is only checked when named.
        const bool checkScenario = !options.scenarioPath.empty() || options.devicePath.empty();
        checks = CheckDevice(device, deviceFile, checkScenario ? scenario : std::vector<Step>(), scenarioFile);
        setup = SetupSteps(std::move(device), options);
    }
    std::FILE* err = options.quiet ? nullptr : stderr;
    if (options.check)
        return Check(checks, err);

    std::string pluginPath;
    if (!PluginToLoad(options.pluginPath, pluginPath))
        return 1;
    std::string configDir;
    if (!UsableConfigDir(options.configDir, DefaultTestingPluginPath(), configDir))
        return 1;

    std::string reportError;
    if (!options.reportPath.empty() && !CanWriteReport(options.reportPath, reportError))
        return Fail(2, "cannot write the report " + options.reportPath + ": " + reportError);
    // The recorder on a device passes calls through unrecorded; here the
    // user asked for the file.
    std::string recordError;
    if (!options.recordPath.empty() && !CanWriteRecording(options.recordPath, &recordError))
        return Fail(2, "cannot write the recording " + options.recordPath + ": " + recordError);
    EventWriter writer(stdout);
    if (!options.reportPath.empty())
        writer.KeepEvents();
    StatusSink sink(writer);
    // The file's mistakes come first; the run goes on as the plug-in takes it.
    std::vector<LeftOutResource> leftOut;
    for (const Json& d : checks) {
        Report(writer, err, d);
        if (d.value("code", std::string()) == "left_out")
            leftOut.push_back({d.value("kind", std::string()), d.value("name", std::string())});
    }
    std::vector<Json>().swap(checks);
    // What reading the device took goes back to the system before the
    // plug-in and the node need theirs.
    ::malloc_trim(0);
    // Destroyed after the broadcaster, so the node is gone when the hooks are.
    NodeObserver observer(writer, err, options.journal);
    std::unique_ptr<HttpSteps> http;
    if (options.serve) {
        // Before the plug-in starts a thread: the signals wait for the end.
        HoldStopSignals();
        http = std::make_unique<HttpSteps>(writer, options);
    }
    std::unique_ptr<RegistrySteps> registering;
    if (options.registerNode)
        registering = std::make_unique<RegistrySteps>(writer, options);
    // Runs on whichever thread printed (host or node library), with no XP
    // lock held; does not throw.
    XP::PrintHandler previous = XP::SetPrintHandler([&writer](const std::string& text) { writer.Message(text); });
    if (options.heartbeatMs)
        vantoro::nmos::sim::setHeartbeatInterval(options.heartbeatMs);

    LoadedPlugin plugin;
    try {
        plugin = options.recordPath.empty() ? LoadPlugin(pluginPath, options.configDir)
                                            : LoadRecordingPlugin(pluginPath, options.configDir, options.recordPath);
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
    runner.SetLeftOut(std::move(leftOut));
    if (!options.reportPath.empty())
        runner.KeepNodeChanges();
    SimulationNotes notes(options.recordPath, options.scenarioPath);
    std::unique_ptr<FileWatch> files;
    // The report shows each step's diffs whether or not stdout carries them.
    const bool reportFiles = !options.reportPath.empty();
    if (options.files || reportFiles) {
        files = std::make_unique<FileWatch>(configDir, options.diff || reportFiles ? kDiffCap : 0);
        runner.SetFileWatch(files.get(), !options.files ? EventWriter::FilesShown::KeptOnly
                                         : options.diff ? EventWriter::FilesShown::All
                                                        : EventWriter::FilesShown::WithoutDiffs);
    }
    std::size_t failed = 0;
    // The node's state is shown once the set-up is complete.
    for (std::size_t i = 0; i < setup.size(); ++i) {
        notes.CountCall();
        failed += runner.Run(setup[i], i + 1 == setup.size()) ? 0 : 1;
        // The plug-in holds the record now.
        setup[i] = Step();
    }
    if (err)
        std::fprintf(err, "nmos-host: set-up: %s%s\n", Counted(setup.size(), "call", "calls").c_str(),
                     options.noStart ? "; the node is not started (--no-start)" : "");
    const bool serving = http && http->Announce(err);
    if (http && !serving)
        ++failed;
    for (const Step& step : scenario) {
        notes.BeforeStep(step);
        failed += runner.Run(step) ? 0 : 1;
    }
    if (serving && vantoro::nmos::sim::httpPort() <= 0) {
        if (err)
            std::fprintf(err, "nmos-host: --serve: the scenario left the node stopped; there is nothing to serve\n");
        ++failed;
    } else if (serving) {
        http->StepsFrom(scenario.size());
        if (err)
            std::fprintf(err, "nmos-host: the scenario is done; serving until SIGINT or SIGTERM%s\n",
                         options.serveForSeconds
                             ? (" or for " + std::to_string(options.serveForSeconds) + " s").c_str()
                             : "");
        const int signal = WaitForStop(options.serveForSeconds);
        if (err)
            std::fprintf(err, "nmos-host: %s: stopping the node\n",
                         signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "--serve-for ended");
    }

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
        Summary(err, writer.Counts(), scenario.size(), failed, http.get());
    if (!options.reportPath.empty()) {
        const std::string title =
            "nmos-host: " + (options.devicePath.empty() ? std::string("built-in sample device") : options.devicePath) +
            ", " + (options.scenarioPath.empty() ? std::string("built-in scenario") : options.scenarioPath);
        if (!FinishReport(options.reportPath, title, writer.KeptEvents(), configDir, err))
            return 1;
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
        if (!options.replayPath.empty())
            return Replay(options);
        return Simulate(options);
    } catch (const FileError& e) {
        return Fail(2, e.what());
    }
}
