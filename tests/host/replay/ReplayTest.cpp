// nmos-host --record and --replay end to end: every example recorded and
// replayed matches; a recording cut mid-line replays up to its last
// complete line; a changed recording is found and named.

#include "tests/host/HostProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using hosttest::HostRun;
using hosttest::RunNmosHost;
using Json = nlohmann::ordered_json;

std::vector<Json> Events(const std::string& out, const std::string& kind)
{
    std::vector<Json> events;
    for (const std::string& line : hosttest::Lines(out)) {
        Json event = Json::parse(line);
        if (event.at("event") == kind)
            events.push_back(event);
    }
    return events;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Records a run of nmos-host with extra arguments into a fresh folder.
std::string Record(const testsupport::TempDir& dir, const std::vector<std::string>& args)
{
    testsupport::TempDir config;
    const std::string path = dir.File("recording.jsonl");
    const HostRun run = RunNmosHost(With(hosttest::TestingArgs(config.Path()), With({"--record", path}, args)));
    EXPECT_NE(-1, run.exitCode) << run.err;
    return path;
}

// Replays into another fresh folder, as on a workstation.
HostRun Replay(const std::string& path)
{
    testsupport::TempDir config;
    return RunNmosHost(With(hosttest::TestingArgs(config.Path()), {"--replay", path}));
}

struct Example {
    const char* name;
    const char* device;   // empty: the built-in one
    const char* scenario; // empty: the built-in one
};

class RoundTrip : public ::testing::TestWithParam<Example> {};

TEST_P(RoundTrip, ARecordedRunReplaysWithoutADifference)
{
    const Example& example = GetParam();
    std::vector<std::string> args;
    if (*example.device)
        args = With(args, {"--device", hosttest::ExamplePath(example.device)});
    if (*example.scenario)
        args = With(args, {"--scenario", hosttest::ExamplePath(example.scenario)});
    testsupport::TempDir dir;
    const std::string recording = Record(dir, args);
    const HostRun run = Replay(recording);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // The run's own diagnostics (a deliberate mistake of the example) are the
    // same in both runs; only the replay's are differences.
    for (const Json& diagnostic : Events(run.out, "diagnostic"))
        EXPECT_NE("replay", diagnostic.value("source", "")) << diagnostic;
    const std::vector<Json> summary = Events(run.out, "replay_summary");
    ASSERT_EQ(1u, summary.size()) << run.out;
    EXPECT_EQ(true, summary[0]["match"]);
    EXPECT_GT(summary[0]["calls"].get<int>(), 10);
    EXPECT_NE(std::string::npos, run.err.find("matches")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RoundTrip,
    ::testing::Values(Example{"builtin", "", ""}, Example{"walkthrough", "", "walkthrough-scenario.json"},
                      Example{"single_leg", "single-leg-device.json", "single-leg-scenario.json"},
                      Example{"out_of_range", "out-of-range-device.json", ""},
                      Example{"empty", "", "empty-scenario.json"}),
    [](const ::testing::TestParamInfo<Example>& param) { return std::string(param.param.name); });

std::vector<std::string> LinesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Replay, ARecordingCutInTheMiddleOfALineReplaysUpToItsLastCompleteLine)
{
    testsupport::TempDir dir;
    const std::vector<std::string> lines = LinesOf(Record(dir, {}));
    // Cut inside the line of the first call after the start: as if the host
    // was killed while the line was being written.
    std::size_t cut = 0;
    for (std::size_t i = 0; i < lines.size() && !cut; ++i)
        cut = lines[i].find("\"op\":\"start\"") != std::string::npos ? i + 2 : 0;
    ASSERT_GT(cut, 2u);
    std::string text;
    for (std::size_t i = 0; i + 1 < cut; ++i)
        text += lines[i] + "\n";
    text += lines[cut - 1].substr(0, lines[cut - 1].size() / 2);
    const std::string path = dir.File("cut.jsonl");
    WriteFile(path, text);

    const HostRun run = Replay(path);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<Json> diagnostics = Events(run.out, "diagnostic");
    ASSERT_EQ(1u, diagnostics.size()) << run.out;
    EXPECT_EQ("recording_cut", diagnostics[0]["code"]);
    EXPECT_EQ("replay", diagnostics[0]["source"]);
    EXPECT_EQ("the recording ends in the middle of line " + std::to_string(cut) +
                  "; it is replayed up to its last complete line, " + std::to_string(cut - 1),
              diagnostics[0]["text"]);
    EXPECT_EQ(true, Events(run.out, "replay_summary").at(0)["cut"]);
    EXPECT_NE(std::string::npos, run.err.find("replayed up to its last complete line")) << run.err;
}

// Changes the first recorded line for which change returns true.
std::string Changed(const std::string& path, const std::function<bool(Json&)>& change)
{
    std::string text;
    bool done = false;
    for (const std::string& line : LinesOf(path)) {
        Json json = Json::parse(line);
        if (!done && change(json)) {
            done = true;
            text += json.dump() + "\n";
            continue;
        }
        text += line + "\n";
    }
    EXPECT_TRUE(done);
    const std::string changed = path + ".changed";
    WriteFile(changed, text);
    return changed;
}

TEST(Replay, AChangedRecordIsFoundAndNamed)
{
    testsupport::TempDir dir;
    const std::string recording = Record(dir, {});
    struct Case {
        const char* what;
        std::function<bool(Json&)> change;
        std::string named; // in the difference's text
    };
    const Case cases[] = {
        // The device reported another result than the simulated node gives.
        {"result",
         [](Json& line) {
             if (line.value("op", "") != "set_general_config")
                 return false;
             line["result"] = false;
             return true;
         },
         "(set_general_config): its result differs: recorded false"},
        // The host added its sender with another frame rate: the replay
        // writes another listing than the recorded hash shows.
        {"files",
         [](Json& line) {
             if (line.value("op", "") != "update_video_sender" || line["args"]["op"] != "add")
                 return false;
             line["args"]["record"]["frame_rate"] = "25";
             return true;
         },
         "product.json differs from the recorded file"},
        // A deactivation whose status still carried connection records: the
        // plug-in reports none for one.
        {"status",
         [](Json& line) {
             if (line.value("event", "") != "status" || line["list"] != "info")
                 return false;
             line["status"]["active"] = false;
             return true;
         },
         "status 1 differs"},
        {"message",
         [](Json& line) {
             if (line.value("event", "") != "message")
                 return false;
             line["text"] = "a message the plug-in never printed";
             return true;
         },
         "message 1 differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRun run = Replay(Changed(recording, c.change));
        EXPECT_EQ(4, run.exitCode) << run.err;
        const std::vector<Json> diagnostics = Events(run.out, "diagnostic");
        ASSERT_FALSE(diagnostics.empty()) << run.out;
        bool named = false;
        for (const Json& d : diagnostics) {
            EXPECT_EQ("replay", d["source"]);
            EXPECT_EQ("replay_difference", d["code"]);
            EXPECT_EQ("error", d["severity"]);
            if (d["what"] == c.what && d["text"].get<std::string>().find(c.named) != std::string::npos)
                named = true;
        }
        EXPECT_TRUE(named) << run.out;
        EXPECT_EQ(false, Events(run.out, "replay_summary").at(0)["match"]);
    }
}

TEST(Replay, ActivityThatCannotBeRebuiltIsReportedAsNotReplayable)
{
    testsupport::TempDir dir;
    // A status for a name the recording never added.
    const std::string recording = Changed(Record(dir, {}), [](Json& line) {
        if (line.value("event", "") != "status" || line["list"] != "info")
            return false;
        line["status"]["name"] = "ghost";
        return true;
    });
    const HostRun run = Replay(recording);
    EXPECT_EQ(0, run.exitCode) << run.out;
    const std::vector<Json> diagnostics = Events(run.out, "diagnostic");
    ASSERT_EQ(1u, diagnostics.size()) << run.out;
    EXPECT_EQ("not_replayable", diagnostics[0]["code"]);
    EXPECT_EQ("warning", diagnostics[0]["severity"]);
    EXPECT_NE(std::string::npos, diagnostics[0]["text"].get<std::string>().find("\"ghost\"")) << diagnostics[0];
    EXPECT_EQ(1, Events(run.out, "replay_summary").at(0)["not_replayable"]);
}

TEST(Replay, AFileBegunAtTheSizeLimitReplaysFromTheRepeatedSetUp)
{
    testsupport::TempDir dir;
    Json steps = Json::array();
    for (int i = 0; i < 500; ++i)
        steps.push_back(Json::parse(R"({"get_nmos_status": {}})"));
    const std::string scenario = dir.File("many.json");
    WriteFile(scenario, steps.dump());
    setenv("VANTORO_RECORD_SIZE", "65536", 1);
    const std::string recording = Record(dir, {"--scenario", scenario});
    unsetenv("VANTORO_RECORD_SIZE");
    ASSERT_TRUE(testsupport::FileExists(recording + ".1"));

    const HostRun run = Replay(recording);
    EXPECT_EQ(0, run.exitCode) << run.out;
    const std::vector<Json> diagnostics = Events(run.out, "diagnostic");
    ASSERT_EQ(1u, diagnostics.size()) << run.out;
    EXPECT_EQ("recording_continued", diagnostics[0]["code"]);
    EXPECT_NE(std::string::npos, diagnostics[0]["text"].get<std::string>().find(recording + ".1"));
    // The set-up (subscriptions, records, start) came along into the new file.
    const std::vector<Json> calls = Events(run.out, "call");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("subscribe_info", calls.front()["op"]);
    EXPECT_EQ(true, Events(run.out, "replay_summary").at(0)["match"]);
}

TEST(Replay, TheDevicesLogFileIsNotWrittenOnTheWorkstation)
{
    testsupport::TempDir dir;
    const std::string log = dir.File("node.log");
    const std::string recording = Record(dir, {"--log", log, "--log-level", "DEBUG"});
    ASSERT_TRUE(testsupport::FileExists(log));
    std::remove(log.c_str());
    const HostRun run = Replay(recording);
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_FALSE(testsupport::FileExists(log)) << "the replay routes the log into a folder of its own";
}

TEST(Replay, OptionsThatCannotGoWithAReplayExitWithTwo)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--replay", "x.jsonl", "--record", "y.jsonl"},
          std::vector<std::string>{"--replay", "x.jsonl", "--scenario", "s.json"},
          std::vector<std::string>{"--replay"}}) {
        const HostRun run = RunNmosHost(args);
        EXPECT_EQ(2, run.exitCode) << args.back();
        EXPECT_TRUE(run.out.empty());
    }
    const HostRun missing = RunNmosHost({"--replay", "/nonexistent/recording.jsonl"});
    EXPECT_EQ(2, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.err.find("/nonexistent/recording.jsonl")) << missing.err;
}

} // namespace
