// nmos-host, replay: a recording run again against the simulated node, and compared (--replay).

#include "host/replay/Replay.h"

#include "XP/Printf.h"
#include "host/cli/ConfigDir.h"
#include "host/cli/RecordLoader.h"
#include "host/replay/ReplayCompare.h"
#include "host/replay/ReplayPlan.h"
#include "host/report/Report.h"
#include "host/steps/Diagnostics.h"
#include "host/steps/EventWriter.h"
#include "host/steps/Runner.h"
#include "host/steps/Subscriber.h"
#include "host/watch/FileWatch.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <cstdio>

namespace nmoshost {

namespace {

// Beyond this many differences only the summary counts them.
constexpr std::size_t kDifferencesShown = 100;
// Unreadable lines named on standard error; the events name up to 100.
constexpr std::size_t kUnreadableOnStderr = 10;

// A diagnostic of the replay itself, in the step it concerns.
void ReplayDiagnostic(EventWriter& writer, std::size_t step, const std::string& severity, const std::string& code,
                      const std::string& text, const Json& extra = Json::object())
{
    Json members = Json::object();
    members["step"] = step;
    members["severity"] = severity;
    members["source"] = "replay";
    members["code"] = code;
    members["text"] = text;
    // Copied last, so a member of extra replaces one of the same name set above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        members[it.key()] = it.value();
    writer.Diagnostic(members);
}

std::string TempRecordingPath()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nmos-host-replay-XXXXXX";
    // mkstemp writes the name it chose over the six X and creates the file, which keeps the name
    // taken after the descriptor is closed. pattern therefore has to be a string of our own that
    // can be written to.
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0)
        return std::string();
    close(fd);
    return pattern;
}

// Removes the replay's temporary files however the replay ends.
struct TempFiles {
    std::string recording;
    std::string logDir;
    // An empty path means that nothing was created. Errors are ignored, since a destructor must
    // not throw and the replay's result does not depend on the clean-up.
    ~TempFiles()
    {
        if (!recording.empty())
            unlink(recording.c_str());
        if (logDir.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(logDir, ignored);
    }
};

// An empty result means that the directory could not be made; a TMPDIR that is set but empty
// counts as unset.
std::string TempLogDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nmos-host-replay-log-XXXXXX";
    return mkdtemp(&pattern[0]) ? pattern : std::string();
}

} // namespace

// Plans the steps from the recording, runs them against a freshly loaded plug-in that records
// itself, and compares that second recording with the plan. Returns 0 for a match, 4 for
// differences, 5 when none were found but lines were unreadable or lost, 2 when the report's path
// cannot be written, and 1 when the replay cannot be set up or the report not finished. A
// FileError from reading the recording goes to the caller.
int Replay(const Options& options)
{
    const RecordingLines recording = ReadRecording(options.replayPath);
    TempFiles temp;
    temp.logDir = TempLogDir();
    // Without a directory of its own the plan falls back to /tmp, but temp.logDir stays empty, so
    // the destructor does not remove /tmp.
    const ReplayPlan plan = PlanReplay(recording, options.replayPath, temp.logDir.empty() ? "/tmp" : temp.logDir);

    std::string pluginPath;
    if (!PluginToLoad(options.pluginPath, pluginPath))
        return 1;
    std::string configDir;
    if (!UsableConfigDir(options.configDir, DefaultTestingPluginPath(), configDir))
        return 1;
    temp.recording = TempRecordingPath();
    const std::string replayedPath = temp.recording;
    if (replayedPath.empty()) {
        std::fprintf(stderr, "nmos-host: cannot create a temporary file for the replay's own recording\n");
        return 1;
    }

    // Null with --quiet, which silences the progress and the summary; the errors that end the
    // replay early in this function are still written to stderr.
    std::FILE* err = options.quiet ? nullptr : stderr;
    std::string reportError;
    // Tried before any step runs, so that a whole replay is not spent on a report that cannot be
    // written.
    if (!options.reportPath.empty() && !CanWriteReport(options.reportPath, reportError)) {
        std::fprintf(stderr, "nmos-host: cannot write the report %s: %s\n", options.reportPath.c_str(),
                     reportError.c_str());
        return 2;
    }
    EventWriter writer(stdout);
    // Has to come before the first diagnostic, or the report would lack the warnings about the
    // recording itself.
    if (!options.reportPath.empty())
        writer.KeepEvents();
    if (recording.cutLine)
        ReplayDiagnostic(writer, 0, "warning", "recording_cut",
                          "the recording ends in the middle of line " + std::to_string(recording.cutLine) +
                              "; it is replayed up to its last complete line, " +
                              std::to_string(recording.cutLine - 1),
                          Json::object({{"file", options.replayPath}}));
    // Tied to the last planned step, after which these messages and statuses came.
    if (plan.tailMessages + plan.tailStatuses)
        ReplayDiagnostic(writer, plan.steps.empty() ? 0 : plan.steps.back().index, "warning",
                         "recording_ends_inside_call",
                         "the recording ends inside a call whose line it does not hold (a start or a re-registration "
                         "cut short): the " + Counted(plan.tailMessages, "message", "messages") + " and " +
                             Counted(plan.tailStatuses, "status", "statuses") +
                             " after its last complete call are not replayed or compared",
                         Json::object({{"file", options.replayPath}}));
    for (const PlanNote& note : plan.notes)
        ReplayDiagnostic(writer, note.step, note.severity, note.code, note.text,
                         Json::object({{"file", options.replayPath}}));

    StatusSink sink(writer);
    // Runs on whichever thread printed (host or node library), with no XP
    // lock held; does not throw.
    XP::PrintHandler previous = XP::SetPrintHandler([&writer](const std::string& text) { writer.Message(text); });
    // 0 leaves the interval as it is. Set before the plug-in is loaded, so that it already holds
    // when the node starts.
    if (options.heartbeatMs)
        vantoro::nmos::sim::setHeartbeatInterval(options.heartbeatMs);
    LoadedPlugin plugin;
    try {
        plugin = LoadRecordingPlugin(pluginPath, options.configDir, replayedPath);
    } catch (const std::exception& e) {
        XP::SetPrintHandler(previous);
        std::fprintf(stderr, "nmos-host: %s\n", e.what());
        return 1;
    }
    if (err)
        std::fprintf(err, "nmos-host: replaying %s: %zu steps (%zu of them the set-up); plug-in %s\n",
                     options.replayPath.c_str(), plan.steps.size(), plan.setupSteps, plugin.path.c_str());

    Runner runner(*plugin.broadcaster, writer, sink, err, options.state);
    // The report shows what each step changed in the files and in the node.
    std::unique_ptr<FileWatch> files;
    // Watching is set up before the first step and only for a report; without one the steps run
    // with neither.
    if (!options.reportPath.empty()) {
        files = std::make_unique<FileWatch>(configDir, kDiffCap);
        runner.SetFileWatch(files.get(), EventWriter::FilesShown::KeptOnly);
        runner.KeepNodeChanges();
    }
    for (const Step& step : plan.steps)
        runner.Run(step);
    // The recording's own unsubscriptions were among its calls.
    delete plugin.broadcaster;
    XP::SetPrintHandler(previous);

    // The replay's own recording goes through the same checks as the one given.
    const RecordingLines replayed = ReadRecording(replayedPath);
    const std::vector<ReplayDifference> differences = CompareReplay(plan, replayed);
    // With 250 differences, 100 become diagnostics and the summary still says 250.
    for (std::size_t i = 0; i < differences.size() && i < kDifferencesShown; ++i) {
        const ReplayDifference& d = differences[i];
        ReplayDiagnostic(writer, d.step, "error", "replay_difference", d.text,
                         Json::object({{"what", d.what}, {"expected", d.expected}, {"actual", d.actual}}));
    }
    std::size_t notReplayable = 0;
    // Counted for the summary only; these notes do not prevent a match.
    for (const PlanNote& note : plan.notes)
        notReplayable += note.code == "not_replayable" ? 1 : 0;
    // Lines that could not be read, or that the recorder lost, may hold
    // what would differ: no match.
    const bool match = differences.empty() && plan.unreadable == 0 && plan.lost == 0;
    Json summary = Json::object();
    summary["file"] = options.replayPath;
    // A cut last line or a recording that ends inside a call does not by itself prevent a match:
    // they have the members "cut" and "ends_inside_call".
    summary["match"] = match;
    summary["differences"] = differences.size();
    summary["unreadable"] = plan.unreadable;
    summary["lost"] = plan.lost;
    summary["calls"] = plan.calls.size();
    summary["statuses"] = plan.statuses.size();
    summary["messages"] = plan.messages.size();
    summary["not_replayable"] = notReplayable;
    summary["cut"] = recording.cutLine != 0;
    summary["ends_inside_call"] = plan.tailMessages + plan.tailStatuses > 0;
    summary["ends_early"] = plan.openEnd;
    summary["step"] = plan.steps.empty() ? 0 : plan.steps.back().index;
    writer.Event("replay_summary", summary);
    if (err) {
        // Names the first ten; the count in the summary line below covers them all.
        for (std::size_t i = 0; i < recording.unreadable.size() && i < kUnreadableOnStderr; ++i)
            std::fprintf(err, "nmos-host: warning: %s: line %zu skipped: %s\n", options.replayPath.c_str(),
                         recording.unreadable[i].number, recording.unreadable[i].why.c_str());
        std::string unreadable;
        if (plan.unreadable)
            unreadable = "; " + Counted(plan.unreadable, "line", "lines") +
                         (plan.unreadable == 1 ? " could not be read and was skipped"
                                               : " could not be read and were skipped");
        if (plan.lost)
            unreadable += "; the recorder lost " + Counted(plan.lost, "line", "lines");
        std::string tail;
        // At most one of the two endings is told, and the one inside a call goes first as it says
        // more.
        if (plan.tailMessages + plan.tailStatuses)
            tail = "; the recording ends inside a call: " + Counted(plan.tailMessages, "message", "messages") +
                   " and " + Counted(plan.tailStatuses, "status", "statuses") +
                   " after its last complete call are not compared";
        else if (plan.openEnd)
            tail = "; the recording ends before the broadcaster's destruction, compared as far as it goes";
        // The verdict is chosen in the order of the exit status: differences win over unreadable
        // or lost lines, and "is incomplete" is left for no difference but no match either.
        std::fprintf(err, "nmos-host: replay of %s %s: %zu calls, %zu statuses, %zu messages compared; "
                          "%zu difference%s; %zu not replayable%s%s%s\n",
                     options.replayPath.c_str(),
                     !differences.empty() ? "differs" : match ? "matches" : "is incomplete",
                     plan.calls.size(), plan.statuses.size(), plan.messages.size(), differences.size(),
                     differences.size() == 1 ? "" : "s", notReplayable, unreadable.c_str(),
                     recording.cutLine ? "; the recording was cut, replayed up to its last complete line" : "",
                     tail.c_str());
    }
    if (!options.reportPath.empty()) {
        // Comes after the summary event, so that the kept events include it. A report that fails
        // gives 1, even if the replay found differences.
        if (!FinishReport(options.reportPath, "nmos-host: replay of " + options.replayPath, writer.KeptEvents(),
                          configDir, err))
            return 1;
    }
    // Differences are certain even when some lines could not be read, so 4 goes before 5.
    if (!differences.empty())
        return 4;
    return match ? 0 : 5;
}

} // namespace nmoshost
