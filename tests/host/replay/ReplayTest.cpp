// nmos-host --record and --replay end to end: every example recorded and
// replayed matches; a recording cut mid-line replays up to its last
// complete line; a changed recording is found and named.

#include "tests/host/HostProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace {

using hosttest::HostRun;
using hosttest::RunNmosHost;
using Json = nlohmann::ordered_json;

// Reads the whole output of a run as one JSON object per line and keeps those of one kind, in
// order. A line that is not JSON, or has no "event", throws and fails the test, so each caller
// also checks the output's form.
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

// Takes the first list by value, so the caller's list stays as it was and calls can be nested to
// build a command line from several parts.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void WriteFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps the bytes as given, which the damaged recordings rely on. The stream
    // closes when the function returns, so the text is on disk before a caller starts nmos-host on
    // it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Records a run of nmos-host with extra arguments into a fresh folder.
std::string Record(const testsupport::TempDir& dir, const std::vector<std::string>& args)
{
    // The configuration folder lasts only as long as this function, while the recording lies in
    // the caller's folder and survives. The file name is fixed, so two recordings in one test need
    // two folders.
    testsupport::TempDir config;
    const std::string path = dir.File("recording.jsonl");
    const HostRun run = RunNmosHost(With(hosttest::TestingArgs(config.Path()), With({"--record", path}, args)));
    // Only -1 is refused, so a run that ends with some other status still hands back its
    // recording. Tests that need more look at the result of the replay.
    EXPECT_NE(-1, run.exitCode) << run.err;
    return path;
}

// Replays into another fresh folder, as on a workstation.
HostRun Replay(const std::string& path)
{
    testsupport::TempDir config;
    return RunNmosHost(With(hosttest::TestingArgs(config.Path()), {"--replay", path}));
}

// One example for the round trip. The two file names are tested by their first character, so they
// must be empty strings and never null.
struct Example {
    const char* name;
    const char* device;   // empty: the built-in one
    const char* scenario; // empty: the built-in one
};

class RoundTrip : public ::testing::TestWithParam<Example> {};

// Records with the example's files, but replays from the recording alone: neither the device file
// nor the scenario is passed again, so what the replay needs has to be in the recording.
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
    // A replay that compared nothing would match as well. More than ten calls are demanded even of
    // the empty scenario, so the start and end of a run have to be among the recorded calls.
    EXPECT_GT(summary[0]["calls"].get<int>(), 10);
    EXPECT_NE(std::string::npos, run.err.find("matches")) << run.err;
}

// The last argument turns the example's name into the test's name. GoogleTest allows only letters,
// digits and underscores there, hence "single_leg" beside the file names with hyphens.
INSTANTIATE_TEST_SUITE_P(
    Examples, RoundTrip,
    ::testing::Values(Example{"builtin", "", ""}, Example{"walkthrough", "", "walkthrough-scenario.json"},
                      Example{"single_leg", "single-leg-device.json", "single-leg-scenario.json"},
                      Example{"out_of_range", "out-of-range-device.json", ""},
                      Example{"empty", "", "empty-scenario.json"}),
    [](const ::testing::TestParamInfo<Example>& param) { return std::string(param.param.name); });

// getline takes the newline off and gives an unfinished last line like any other, so a caller that
// writes lines back must add the newlines and cannot tell from here whether the last one had its
// own.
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
    // Fails when no start was found, as cut is then 0, and also when the start is the very first
    // line, where a header belongs.
    ASSERT_GT(cut, 2u);
    std::string text;
    for (std::size_t i = 0; i + 1 < cut; ++i)
        text += lines[i] + "\n";
    // Half of line number cut and no newline: the missing newline and the broken JSON are what
    // mark the recording as cut.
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
    // Unchanged lines are copied as they were read, and only the changed one is written anew. A
    // change function may therefore alter its argument and still return false, since that copy is
    // thrown away.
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
    // Without this check, a change function that no longer fits any line would leave the recording
    // as it was, and the test would be judging a plain replay.
    EXPECT_TRUE(done);
    // The result goes into a file beside the original, so one recording can serve several changes,
    // each starting from the untouched lines. A second change of the same recording overwrites the
    // first result.
    const std::string changed = path + ".changed";
    WriteFile(changed, text);
    return changed;
}

TEST(Replay, AChangedRecordIsFoundAndNamed)
{
    testsupport::TempDir dir;
    const std::string recording = Record(dir, {});
    // One change to a recording, with the kind of difference it must cause and a piece of the text
    // that must describe it.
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
             // The kind of call is tested first, so "args" is looked up only in a line known to be
             // such a call. The non-const index operator would otherwise add empty members to
             // other lines.
             if (line.value("op", "") != "update_video_sender" || line["args"]["op"] != "add")
                 return false;
             // This changes an input of the replay and not a recorded outcome. The replay follows
             // the new rate, and the difference shows only in the file it writes.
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
        // Status 4 means that the replay ran and found differences. It is kept apart from 2 for a
        // file that is no usable recording and 5 for an incomplete one.
        EXPECT_EQ(4, run.exitCode) << run.err;
        const std::vector<Json> diagnostics = Events(run.out, "diagnostic");
        ASSERT_FALSE(diagnostics.empty()) << run.out;
        bool named = false;
        // One change may lead to several differences. Each has to be an error reported by the
        // replay, but only one needs to carry both the expected kind and the expected words.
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
        // Only the name is changed, so the status stays well formed but belongs to no record that
        // the replay has added. It cannot be produced again, which is a gap in the replay and no
        // difference: one warning, and the exit status stays 0.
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
    // The steps only have to make the recording long enough to pass the limit of 65536 bytes. The
    // check for the ".1" file below shows whether they did.
    for (int i = 0; i < 500; ++i)
        steps.push_back(Json::parse(R"({"get_nmos_status": {}})"));
    const std::string scenario = dir.File("many.json");
    WriteFile(scenario, steps.dump());
    // The variable reaches nmos-host through the inherited environment. It is removed right after
    // the recording, so that neither the replay nor later tests run under the small limit.
    setenv("VANTORO_RECORD_SIZE", "65536", 1);
    const std::string recording = Record(dir, {"--scenario", scenario});
    unsetenv("VANTORO_RECORD_SIZE");
    ASSERT_TRUE(testsupport::FileExists(recording + ".1"));

    // The replay is given only the newer file and not the ".1" file. It can match only because the
    // recorder repeats the set-up at the head of a file it begins at the limit.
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
    // The recorded run has really written the log, so it has to be removed first. Only then does a
    // log found after the replay prove that the replay wrote to the recorded path.
    std::remove(log.c_str());
    const HostRun run = Replay(recording);
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_FALSE(testsupport::FileExists(log)) << "the replay routes the log into a folder of its own";
}

// The text of a recording cut in the middle of the first line for which
// cutHere returns true: as a host killed while that call was in flight.
std::string CutInside(const std::vector<std::string>& lines, const std::function<bool(const std::string&)>& cutHere)
{
    std::string text;
    for (const std::string& line : lines) {
        // Keeps every line before the match whole and then the first half of the matching one,
        // without a newline. A call of 80 characters leaves 40, which no longer parse as JSON.
        if (cutHere(line))
            return text + line.substr(0, line.size() / 2);
        text += line + "\n";
    }
    // A function that returns a value cannot use FAIL, which returns nothing. The failure is noted
    // here, and the whole text is handed back so that the caller can go on.
    ADD_FAILURE() << "no line to cut";
    return text;
}

// One damaged recording with the exit status and the words it must lead to. The name also becomes
// the file's name and the trace of a failure.
struct Damaged {
    const char* name;
    std::string text;
    int exitCode;
    std::string said; // on standard error
};

// Small recordings as a damaged disk, a wrong file or a hostile sender
// could leave them: each is told apart, none crashes the replay.
std::vector<Damaged> DamagedRecordings()
{
    const std::string header = R"({"event":"recording","t_ms":0,"version":1})"
                               "\n";
    std::string random(65536, '\0');
    // The fixed seed gives the same 65536 bytes in each run, so a failure can be repeated. The
    // cast keeps the low eight bits of each number.
    std::mt19937 bytes(26);
    for (char& c : random)
        c = static_cast<char>(bytes());
    // The brackets are balanced, so only their depth is at fault: 200000 levels against the 64
    // accepted. A parser that recursed for each level could run out of stack before it reported
    // anything.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The columns can be counted from the texts. In the message line with "n", the members before
    // the number take 34 characters, so 1e999 is reported at column 35. The cut header keeps 20
    // characters, which end right after the word "recording" and its quote, before any newline.
    return {
        // Not recordings at all: exit 2, saying which.
        {"empty", "", 2, "is empty: it is no recording"},
        {"not_json", "not json at all\n", 2, "is no recording: its first line is no \"recording\" header"},
        {"random_bytes", random, 2, "is no recording"},
        {"scenario", testsupport::ReadFile(hosttest::ExamplePath("sample-scenario.json")), 2, "is no recording"},
        {"header_only", header, 2, "is an empty recording: it holds its header and nothing else"},
        {"header_number_beyond_a_double", R"({"event":"recording","t_ms":-1e999,"version":1})" "\n", 2,
         "its first line is no \"recording\" header (not valid JSON at column 29: number overflow parsing "
         "'-1e999')"},
        {"cut_header", header.substr(0, 20), 2, "it ends inside its first line"},
        {"header_of_another_kind", R"({"event":"recording","version":1,"continues":5})"
                                   "\n{\"event\":\"message\",\"text\":\"x\"}\n",
         2, "(\"continues\" is an integer, expected a string)"},
        // A readable header, then lines the replay must skip: exit 5.
        {"event_a_number", header + R"({"event":7})" "\n", 5,
         "line 2 skipped: \"event\" is an integer, expected a string"},
        {"op_null", header + R"({"event":"call","op":null})" "\n", 5,
         "line 2 skipped: \"op\" is null, expected a string"},
        {"list_a_number", header + R"({"event":"status","list":5})" "\n", 5,
         "line 2 skipped: \"list\" is an integer, expected a string"},
        {"status_a_list", header + R"({"event":"status","list":"info","status":[]})" "\n", 5,
         "line 2 skipped: \"status\" is a list, expected an object"},
        {"senders_a_string", header + R"({"event":"status","list":"info","status":{"senders":"x"}})" "\n", 5,
         "line 2 skipped: \"status.senders\" is a string, expected a list"},
        {"active_a_string", header + R"({"event":"status","list":"info","status":{"name":"a","active":"yes"}})" "\n",
         5, "line 2 skipped: \"status.active\" is a string, expected a boolean"},
        {"peer_leg_a_number",
         header + R"({"event":"status","list":"p2p","status":{"devices":{"d":{"senders":[{"transport_params":[1]}]}}}})"
                  "\n",
         5, "line 2 skipped: \"status.devices.d.senders[0].transport_params[0]\" is an integer, expected an object"},
        {"file_name_a_number", header + R"({"event":"call","op":"stop","args":{},"files":[{"name":3}]})" "\n", 5,
         "line 2 skipped: \"files[0].name\" is an integer, expected a string"},
        {"message_text_a_number", header + R"({"event":"message","text":5})" "\n", 5,
         "line 2 skipped: \"text\" is an integer, expected a string"},
        {"broadcaster_a_string", header + R"({"event":"call","op":"stop","broadcaster":"one"})" "\n", 5,
         "line 2 skipped: \"broadcaster\" is a string, expected an integer from 0"},
        {"simulation_without_count", header + R"({"event":"simulation","step":{"wait_ms":1}})" "\n", 5,
         "line 2 skipped: \"after_calls\" is missing"},
        {"unknown_event", header + R"({"event":"bogus"})" "\n", 5,
         "line 2 skipped: the event \"bogus\" is none a recording holds"},
        {"garbage", header + "\x01\xff garbage\n", 5, "line 2 skipped: not valid JSON at column 1"},
        {"number_beyond_a_double", header + R"({"event":"message","text":"x","n":1e999})" "\n", 5,
         "line 2 skipped: not valid JSON at column 35: number overflow parsing '1e999'"},
        {"nested_200000_deep", header + R"({"event":"call","op":"stop","args":{"x":)" + deep + "}}\n", 5,
         "line 2 skipped: nested deeper than 64 levels"},
        // Readable, but nothing the replay gives: a difference (exit 4).
        {"address_of_200000_digits", header + R"({"event":"message","text":"at 0x)" + std::string(200000, 'a') +
                                         R"( and 0xg"})" "\n",
         4, "differs: 0 calls, 0 statuses, 1 messages compared; 1 difference"},
    };
}

TEST(Replay, DamagedAndHostileRecordingsAreToldApartAndNeverCrashIt)
{
    testsupport::TempDir dir;
    for (const Damaged& c : DamagedRecordings()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".jsonl");
        WriteFile(path, c.text);
        const HostRun run = Replay(path);
        EXPECT_EQ(c.exitCode, run.exitCode) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.said)) << run.err;
        // For a file that is no usable recording nothing may reach standard output, and the
        // message has to name the file. There are no events to look at, so the loop goes on with
        // the next recording.
        if (c.exitCode == 2) {
            EXPECT_NE(std::string::npos, run.err.find("nmos-host: " + path + ": ")) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out;
            continue;
        }
        if (c.exitCode == 4) {
            const std::vector<Json> differences = Events(run.out, "diagnostic");
            ASSERT_EQ(1u, differences.size()) << run.out;
            // An address differs from run to run, so its digits are replaced by a question mark
            // before texts are compared, here all 200000 of them. The letter g is no hexadecimal
            // digit, so "0xg" is no address and stays.
            EXPECT_EQ("at 0x? and 0xg", differences[0]["expected"]);
            continue;
        }
        // The diagnostic names the line; the verdict counts it.
        const std::vector<Json> diagnostics = Events(run.out, "diagnostic");
        const std::vector<Json> summaries = Events(run.out, "replay_summary");
        // The counts are tested by hand because an ASSERT would leave the whole test. This way one
        // bad recording is reported and the others are still tried.
        if (diagnostics.size() != 1 || summaries.size() != 1) {
            ADD_FAILURE() << run.out;
            continue;
        }
        EXPECT_EQ("recording_line_unreadable", diagnostics[0]["code"]);
        EXPECT_EQ(0u, diagnostics[0]["text"].get<std::string>().find("line 2 of the recording is skipped: "));
        // A skipped line must deny the match even when nothing that could be read differs, as
        // nobody can say what the lost line held.
        const Json& summary = summaries[0];
        EXPECT_EQ(false, summary["match"]);
        EXPECT_EQ(1, summary["unreadable"]);
        EXPECT_NE(std::string::npos, run.err.find("is incomplete: ")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("; 1 line could not be read and was skipped")) << run.err;
    }
}

TEST(Replay, AnUnreadableLineInARealRecordingIsNoMatch)
{
    testsupport::TempDir dir;
    const std::vector<std::string> lines = LinesOf(Record(dir, {}));
    ASSERT_GT(lines.size(), 10u);
    // A line torn by a full disk, between two whole ones.
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 5 ? std::string("{\"event\":\"call\",\"op\":\"upd\n") : std::string()) + lines[i] + "\n";
    const std::string path = dir.File("garbled.jsonl");
    WriteFile(path, text);
    const HostRun run = Replay(path);
    EXPECT_EQ(5, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("warning: " + path + ": line 6 skipped: not valid JSON")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("replay of " + path + " is incomplete: ")) << run.err;
    EXPECT_EQ(1, Events(run.out, "replay_summary").at(0)["unreadable"]);
}

TEST(Replay, LinesTheRecorderLostAreNoMatch)
{
    testsupport::TempDir dir;
    const std::vector<std::string> lines = LinesOf(Record(dir, {}));
    ASSERT_GT(lines.size(), 10u);
    std::string text;
    // The added line is valid JSON and readable, unlike a torn one. It stands for two lines that
    // the recorder could not write, so "lost" has to be 2, though only a single line was put in.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 5 ? std::string("{\"event\":\"recording_gap\",\"t_ms\":1,\"lost\":2}\n") : std::string()) +
                lines[i] + "\n";
    const std::string path = dir.File("gap.jsonl");
    WriteFile(path, text);
    const HostRun run = Replay(path);
    EXPECT_EQ(5, run.exitCode) << run.err;
    const std::vector<Json> diagnostics = Events(run.out, "diagnostic");
    ASSERT_EQ(1u, diagnostics.size()) << run.out;
    EXPECT_EQ("recording_gap", diagnostics[0]["code"]);
    EXPECT_NE(std::string::npos, diagnostics[0]["text"].get<std::string>().find("the recorder lost 2 lines here"));
    // Counts the lines that the gap stands for and not the gaps themselves.
    EXPECT_EQ(2, Events(run.out, "replay_summary").at(0)["lost"]);
    EXPECT_NE(std::string::npos, run.err.find("is incomplete: ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("; the recorder lost 2 lines")) << run.err;
}

TEST(Replay, ARecordingCutInsideAStartOrAReRegistrationReplaysAsFarAsItIsComplete)
{
    // Both calls print a message before their own line is written, so a host killed in between
    // leaves a message without its call. An empty scenario selects the built-in run.
    const struct {
        const char* op;
        const char* scenario;
    } cases[] = {{"start", ""}, {"re_register", "single-leg-scenario.json"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        testsupport::TempDir dir;
        std::vector<std::string> args;
        if (*c.scenario)
            args = {"--device", hosttest::ExamplePath("single-leg-device.json"), "--scenario",
                    hosttest::ExamplePath(c.scenario)};
        const std::vector<std::string> lines = LinesOf(Record(dir, args));
        const std::string path = dir.File(std::string("cut-") + c.op + ".jsonl");
        // The call's message ("Nmos is Runing") is in; its own line is not.
        const std::string op = std::string("\"op\":\"") + c.op + "\"";
        // The cut falls in the first line that holds the call's name. The lambda refers to op,
        // which lives until the end of the loop's body and so outlasts this call.
        WriteFile(path,
                  CutInside(lines, [&op](const std::string& line) { return line.find(op) != std::string::npos; }));

        const HostRun run = Replay(path);
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        bool told = false;
        for (const Json& d : Events(run.out, "diagnostic")) {
            // The message left over from the unfinished call must not be held against the replay
            // as a difference. It is told by a diagnostic of its own.
            EXPECT_NE("replay_difference", d["code"]) << d;
            told = told || d["code"] == "recording_ends_inside_call";
        }
        EXPECT_TRUE(told) << run.out;
        const Json summary = Events(run.out, "replay_summary").at(0);
        // The match covers only what came up to the last complete call. The second flag and the
        // line on standard error say that something after it was left uncompared.
        EXPECT_EQ(true, summary["match"]);
        EXPECT_EQ(true, summary["ends_inside_call"]);
        EXPECT_NE(std::string::npos, run.err.find("the recording ends inside a call: 1 message and 0 statuses after "
                                                  "its last complete call are not compared"))
            << run.err;
    }
}

TEST(Replay, AHostKilledWhileIdleHasTheControllersStatusesComparedToTheEnd)
{
    testsupport::TempDir dir;
    const std::vector<std::string> lines = LinesOf(Record(dir, {}));
    // Killed after the controllers' four statuses, before its next call.
    std::string text;
    for (const std::string& line : lines) {
        // The search is for exact text, so it depends on how the recorder writes a line: "op",
        // then "args" with its own "op" first. The copy stops before this line, so the recording
        // ends with a whole line and not inside a call.
        if (line.find("\"op\":\"update_video_sender\",\"args\":{\"op\":\"modify\"") != std::string::npos)
            break;
        text += line + "\n";
    }
    const std::string path = dir.File("killed.jsonl");
    WriteFile(path, text);
    HostRun run = Replay(path);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    Json summary = Events(run.out, "replay_summary").at(0);
    // Statuses that came after the last recorded call are compared as well. Had the replay stopped
    // at that call, fewer than four would be counted.
    EXPECT_EQ(4, summary["statuses"]);
    EXPECT_EQ(false, summary["ends_inside_call"]);
    EXPECT_EQ(true, summary["ends_early"]);
    EXPECT_NE(std::string::npos, run.err.find("; the recording ends before the broadcaster's destruction")) << run.err;

    // What the node library's threads printed after the last call is held
    // to the recording too.
    WriteFile(path, text + R"({"event":"message","t_ms":50,"thread":2,"text":"not from this plug-in"})" "\n");
    run = Replay(path);
    EXPECT_EQ(4, run.exitCode) << run.out << run.err;
    const std::vector<Json> diagnostics = Events(run.out, "diagnostic");
    ASSERT_EQ(1u, diagnostics.size()) << run.out;
    EXPECT_EQ("message 3 did not come in the replay: recorded \"not from this plug-in\"", diagnostics[0]["text"]);
}

// The host's own view of a run: its calls with their results, and the
// statuses it was given.
std::vector<Json> HostView(const std::string& out)
{
    std::vector<Json> view;
    for (const std::string& line : hosttest::Lines(out)) {
        Json event = Json::parse(line);
        // Messages are left out because the recorder's own complaint about a full disk is one and
        // would differ between runs. The time stamps are removed for the same reason: no two runs
        // have equal ones.
        if (event.at("event") == "call" || event.at("event") == "status") {
            event.erase("t_ms");
            view.push_back(event);
        }
    }
    return view;
}

TEST(Replay, ADiskThatFillsUpLeavesWholeLinesOnlyAndTheHostUnharmed)
{
    testsupport::TempDir dir;
    testsupport::TempDir config;
    // The built-in run with a hundred more calls, each followed by a
    // simulation note that nmos-host appends to the recording itself.
    Json steps = Json::parse(testsupport::ReadFile(hosttest::ExamplePath("sample-scenario.json")));
    // The closing step is taken off and put back after the added steps, so the longer run still
    // ends the way the sample does.
    const Json stop = steps.back();
    steps.erase(steps.size() - 1);
    for (int i = 0; i < 100; ++i) {
        // The lock state alternates, true for even numbers and false for odd ones, so each call
        // differs from the one before it.
        steps.push_back({{"set_ptp_status", {{"locked", i % 2 == 0}, {"gmid", "ac-de-48-ff-fe-00-11-22"}}}});
        steps.push_back({{"wait_ms", 1}});
    }
    steps.push_back(stop);
    const std::string scenario = dir.File("long-scenario.json");
    WriteFile(scenario, steps.dump());
    const std::vector<std::string> run = With(hosttest::TestingArgs(config.Path()), {"--scenario", scenario});
    const std::string whole = dir.File("whole.jsonl");
    // This run has no limit. It gives both the full size of the recording and the host's view that
    // the limited runs are compared with.
    const HostRun plain = RunNmosHost(With(run, {"--record", whole}));
    ASSERT_EQ(0, plain.exitCode) << plain.err;
    const std::size_t size = testsupport::ReadFile(whole).size();
    // The limit holds for every file: the configuration files must fit.
    const std::size_t product = testsupport::ReadFile(config.File("product.json")).size();
    // The room between the two sizes is divided by six below, so more than 6000 bytes here keep
    // the five limits about 1000 bytes or more apart.
    ASSERT_GT(size, product + 6000);

    // The disk fills at five places: the recorder's lines and the
    // simulation notes each meet it part-way.
    for (int sixth = 1; sixth <= 5; ++sixth) {
        SCOPED_TRACE(sixth);
        const std::string path = dir.File("full-" + std::to_string(sixth) + ".jsonl");
        HostRun recorded;
        {
            // The limit object lives only inside this block, so the checks and the replay below
            // come after its end.
            testsupport::FileSizeLimit full;
            // Puts the limit between the two sizes, so the configuration fits and the recording
            // does not. With 4000 bytes for product.json and 16000 for the recording, the limits
            // are 6000, 8000, 10000, 12000 and 14000. Multiplying before dividing keeps the
            // rounding small.
            ASSERT_TRUE(full.Set(product + (size - product) * sixth / 6));
            recorded = RunNmosHost(With(run, {"--record", path}));
        }
        EXPECT_EQ(0, recorded.exitCode) << recorded.err;
        // The host must get the same results and statuses in the same order as with room on the
        // disk. A failed recording may not change what the plug-in does for it.
        EXPECT_EQ(HostView(plain.out), HostView(recorded.out));
        // Reported once, though shorter lines still fit now and then.
        std::size_t reports = 0;
        // Each comparison gives true or false, which adds 1 or 0 to the count.
        for (const Json& message : Events(recorded.out, "message"))
            reports += message["text"].get<std::string>().rfind("vantoro recorder: cannot write the recording ", 0) == 0;
        EXPECT_EQ(1u, reports);

        const std::string text = testsupport::ReadFile(path);
        ASSERT_FALSE(text.empty());
        // A line that did not fit must leave no part behind. A torn end would lack this newline,
        // and the next line to fit would be joined to it.
        EXPECT_EQ('\n', text.back());
        bool gaps = false;
        for (const std::string& line : LinesOf(path)) {
            // accept tells whether the line parses without throwing, so the parse in the next
            // statement can rely on it.
            ASSERT_TRUE(Json::accept(line)) << line;
            gaps = gaps || Json::parse(line).at("event") == "recording_gap";
        }
        // Whatever went missing is counted, and no difference is made up.
        const HostRun replayed = Replay(path);
        // A gap line means that something was lost between recorded lines, which makes the replay
        // incomplete. A recording that just stops early has no such line, and its replay ends with
        // 0. Neither case may end with 4, the status for a difference.
        EXPECT_EQ(gaps ? 5 : 0, replayed.exitCode) << replayed.err;
        EXPECT_EQ(true, Events(replayed.out, "replay_summary").at(0)["ends_early"]);
    }
}

TEST(Replay, RecordingToAPathThatCannotBeWrittenExitsWithTwoBeforeRunning)
{
    testsupport::TempDir dir;
    testsupport::TempDir config;
    const std::string plain = dir.File("plain");
    WriteFile(plain, "x");
    // Two ways a path can be unusable: it is a folder itself, or it leads through "plain", which
    // is a file. The words expected are the system's own for each.
    const struct {
        std::string path;
        std::string said;
    } cases[] = {{dir.Path(), "Is a directory"}, {plain + "/host.jsonl", "Not a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const HostRun run = RunNmosHost(With(hosttest::TestingArgs(config.Path()), {"--record", c.path}));
        EXPECT_EQ(2, run.exitCode) << run.err;
        // No events at all: the recording is opened before the first call, so a bad path costs the
        // host nothing.
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(std::string::npos, run.err.find("nmos-host: cannot write the recording " + c.path + ": " + c.said))
            << run.err;
    }
}

TEST(Replay, OptionsThatCannotGoWithAReplayExitWithTwo)
{
    // The first two lists join a replay with an option that would record or steer a run, and the
    // last leaves --replay without its value. Each must be refused with nothing on standard
    // output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--replay", "x.jsonl", "--record", "y.jsonl"},
          std::vector<std::string>{"--replay", "x.jsonl", "--scenario", "s.json"},
          std::vector<std::string>{"--replay"}}) {
        const HostRun run = RunNmosHost(args);
        EXPECT_EQ(2, run.exitCode) << args.back();
        EXPECT_TRUE(run.out.empty());
    }
    // Here the options are fine and only the file is missing. It ends with the same status 2, so
    // the message has to name the path for the user to tell the cases apart.
    const HostRun missing = RunNmosHost({"--replay", "/nonexistent/recording.jsonl"});
    EXPECT_EQ(2, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.err.find("/nonexistent/recording.jsonl")) << missing.err;
}

} // namespace
