// nmos-host end to end: the built-in run, the example scenarios against
// their expected output, and the exits that are not about a file.

#include "tests/host/HostProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using hosttest::Events;
using hosttest::HostRun;
using hosttest::RunNmosHost;
using Json = nlohmann::ordered_json;

// Directory iteration has no defined order, so the names are sorted to be compared with a fixed
// list.
std::vector<std::string> Files(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// args is taken by value: the caller's list stays as it was, and the extended copy is returned.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Checks one run without a scenario or device file from three sides: the events on standard
// output, the files left in the configuration directory, and the closing account on standard
// error.
TEST(NmosHost, BuiltInRunDeliversEveryKindOfStatusAndChangesTheFormatAtRunTime)
{
    testsupport::TempDir config;
    const HostRun run = RunNmosHost(With(hosttest::TestingArgs(config.Path()), {"--state"}));
    ASSERT_EQ(0, run.exitCode) << run.err;

    std::map<std::string, int> lists;
    // A list seen for the first time starts at 0. Comparing whole maps below therefore catches a
    // missing kind, a second delivery and an unexpected kind alike.
    for (const Json& status : Events(run.out, "status"))
        ++lists[status.at("list").get<std::string>()];
    EXPECT_EQ((std::map<std::string, int>{{"info", 1}, {"is11_constraints", 1}, {"p2p", 1}, {"private_ctl", 1}}),
              lists);
    EXPECT_TRUE(Events(run.out, "exception").empty());

    // The flow of vs1 runs at 59.94 after the start and at 50 once the
    // modify step has pushed the new format into the running node.
    std::map<std::string, std::string> rateAfter;
    for (const Json& state : Events(run.out, "state")) {
        // A state event may carry null instead of a state, and that has no flows to look at.
        if (state.at("state").is_null())
            continue;
        for (const Json& flow : state.at("state").at("flows")) {
            if (flow.at("name") == "video_flow_vs1")
                rateAfter[state.at("op").get<std::string>()] = flow.at("attributes").at("frame_rate");
        }
    }
    // operator[] yields an empty string for an operation that left no entry, so a missing state or
    // flow fails here as a mismatch.
    EXPECT_EQ("59.94", rateAfter["start"]);
    EXPECT_EQ("50", rateAfter["update_video_sender"]);

    // The exact list of thirteen names also fails on an extra file, such as a temporary one left
    // in the directory.
    EXPECT_EQ((std::vector<std::string>{"config.json", "device.json", "flow.json", "input.json", "node.json",
                                        "output.json", "product.json", "receiver.json", "receiver_staged.json",
                                        "sender.json", "sender_staged.json", "source.json", "system.json"}),
              Files(config.Path()));
    EXPECT_NE(std::string::npos, run.err.find("nmos-host: 8 steps ran; statuses: info 1, p2p 1, private_ctl 1, "
                                              "is11_constraints 1"))
        << run.err;
}

// Checked-in expected output; VANTORO_UPDATE_EXPECTED=1 rewrites it.
struct ExpectedRun {
    // Serves twice: as the file name under tests/host/expected, with .jsonl added, and, with
    // dashes changed, as the test's name.
    const char* name;
    // Added after the arguments for the testing plug-in and its temporary configuration directory.
    std::vector<std::string> args;
    int exitCode = 0; // 1 where an exception reaches the host on purpose
};

// GoogleTest finds this by argument-dependent lookup and shows the name where it would otherwise
// print the bytes of the struct.
void PrintTo(const ExpectedRun& run, std::ostream* os) { *os << run.name; }

class NmosHostExpected : public ::testing::TestWithParam<ExpectedRun> {};

// Runs one example and compares its normalized events line by line with the stored ones. Temporary
// paths, times and addresses are taken out first, as they differ between runs.
TEST_P(NmosHostExpected, OutputMatchesTheCheckedInEvents)
{
    testsupport::TempDir config;
    const HostRun run = RunNmosHost(With(hosttest::TestingArgs(config.Path()), GetParam().args));
    // Comes before the rewriting below, so a run that ended with the wrong exit code cannot
    // replace the expected file.
    ASSERT_EQ(GetParam().exitCode, run.exitCode) << run.err;
    const std::string actual = hosttest::Normalized(run.out, config.Path());
    const std::string path = std::string(VANTORO_SOURCE_DIR) + "/tests/host/expected/" + GetParam().name + ".jsonl";
    // Just the presence of the variable counts: an empty value or 0 rewrites the files as well.
    if (std::getenv("VANTORO_UPDATE_EXPECTED")) {
        std::ofstream(path, std::ios::binary) << actual;
        // Skipping makes an updating run visible in the results, as nothing was compared in it.
        GTEST_SKIP() << "rewrote " << path;
    }
    const std::vector<std::string> want = hosttest::Lines(testsupport::ReadFile(path));
    const std::vector<std::string> got = hosttest::Lines(actual);
    // Without this, an empty expectation would skip the loop and report no more than a difference
    // in length.
    ASSERT_FALSE(want.empty()) << "missing " << path;
    // The loop covers the lines both sides have and stops at the first difference, because one
    // extra event would shift all lines after it. The sizes are compared afterwards to catch
    // output that merely ends early or goes on longer.
    for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i)
        ASSERT_EQ(want[i], got[i]) << "line " << i + 1 << " of " << path;
    EXPECT_EQ(want.size(), got.size()) << path;
}

// To add an example, add an entry here and create its expected file by running with
// VANTORO_UPDATE_EXPECTED set. Names must differ even after dashes become underscores, since
// GoogleTest needs unique test names.
INSTANTIATE_TEST_SUITE_P(
    Examples, NmosHostExpected,
    ::testing::Values(ExpectedRun{"sample", {}},
                      ExpectedRun{"walkthrough", {"--scenario", hosttest::ExamplePath("walkthrough-scenario.json")}},
                      ExpectedRun{"single-leg", {"--device", hosttest::ExamplePath("single-leg-device.json"),
                                                 "--scenario", hosttest::ExamplePath("single-leg-scenario.json")}},
                      // A push that fails changes nothing in the node; the old record is a no-op.
                      ExpectedRun{"failed-push", {"--state", "--scenario", hosttest::ExamplePath("failed-push-scenario.json")},
                                  1},
                      // One name in two kinds: each kind keeps its own node resource.
                      ExpectedRun{"shared-names", {"--state", "--device", hosttest::ExamplePath("shared-names-device.json"),
                                                   "--scenario", hosttest::ExamplePath("shared-names-scenario.json")}},
                      // A node that stops on its own is reported dead until re_register.
                      ExpectedRun{"halt-node", {"--scenario", hosttest::ExamplePath("halt-node-scenario.json")}},
                      // A start that raised leaves the broadcaster stopped; the fixed record starts.
                      ExpectedRun{"start-retry", {"--device", hosttest::ExamplePath("out-of-range-device.json"),
                                                  "--scenario", hosttest::ExamplePath("start-retry-scenario.json")},
                                  1},
                      // A sender on a device that is not registered is told before the start.
                      ExpectedRun{"left-out", {"--device", hosttest::ExamplePath("left-out-device.json"),
                                               "--scenario", hosttest::ExamplePath("empty-scenario.json")}},
                      // Files that cannot be replaced: re_register says false, the status too, until a start
                      // applies the host's records.
                      ExpectedRun{"stale-files", {"--scenario", hosttest::ExamplePath("stale-files-scenario.json")}},
                      // A name with a NUL byte is refused where it is added; the rest of the device runs.
                      ExpectedRun{"unreadable-name",
                                  {"--device", hosttest::ExamplePath("unreadable-name-device.json"), "--scenario",
                                   hosttest::ExamplePath("unreadable-name-scenario.json")}},
                      // A name that changes kind between two starts is not shared; the operations by
                      // name alone reach its new kind.
                      ExpectedRun{"kind-change", {"--journal", "--device", hosttest::ExamplePath("kind-change-device.json"),
                                                  "--scenario", hosttest::ExamplePath("kind-change-scenario.json")}}),
    [](const ::testing::TestParamInfo<ExpectedRun>& param) {
        // GoogleTest accepts letters, digits and underscores in parameter names, so "single-leg"
        // becomes "single_leg".
        std::string name = param.param.name;
        for (char& c : name)
            c = c == '-' ? '_' : c;
        return name;
    });

// The scenario is empty, so the exception has to come from the start itself. The host must survive
// it, write it as an event with its type and text, and exit with 1.
TEST(NmosHost, AnEnumerationValueWithoutTextReachesTheHostAsAnException)
{
    testsupport::TempDir config;
    const HostRun run = RunNmosHost(With(hosttest::TestingArgs(config.Path()),
                                         {"--device", hosttest::ExamplePath("out-of-range-device.json"),
                                          "--scenario", hosttest::ExamplePath("empty-scenario.json")}));
    EXPECT_EQ(1, run.exitCode) << run.err;
    const std::vector<Json> exceptions = Events(run.out, "exception");
    // Asserted, not just expected, because the lines below index the first element.
    ASSERT_EQ(1u, exceptions.size()) << run.out;
    EXPECT_EQ("start", exceptions[0].at("op"));
    EXPECT_EQ("std::out_of_range", exceptions[0].at("type"));
    EXPECT_EQ("map::at", exceptions[0].at("what"));
}

// The account must say "1 message" but "0 exceptions" and "0 errors". The newline at the end of
// the expected text also makes sure that nothing follows the warnings on that line.
TEST(NmosHost, TheAccountCountsWithCorrectGrammar)
{
    testsupport::TempDir config;
    const HostRun run = RunNmosHost(With(hosttest::TestingArgs(config.Path()),
                                         {"--no-start", "--scenario", hosttest::ExamplePath("empty-scenario.json")}));
    ASSERT_EQ(0, run.exitCode) << run.err;
    // The set-up's one message: the input status pushed to no node.
    EXPECT_NE(std::string::npos,
              run.err.find("nmos-host: 0 steps ran; statuses: info 0, p2p 0, private_ctl 0, is11_constraints 0; "
                           "1 message; 0 exceptions; diagnostics: 0 errors, 0 warnings\n"))
        << run.err;
}

// With --no-start and an empty scenario the calls are the set-up alone, which pins their order:
// subscriptions first, then the general configuration, then the device and its records.
TEST(NmosHost, NoStartOnlyAddsTheRecords)
{
    testsupport::TempDir config;
    const HostRun run = RunNmosHost(With(hosttest::TestingArgs(config.Path()),
                                         {"--no-start", "--scenario", hosttest::ExamplePath("empty-scenario.json")}));
    ASSERT_EQ(0, run.exitCode) << run.err;
    std::vector<std::string> ops;
    for (const Json& call : Events(run.out, "call"))
        ops.push_back(call.at("op"));
    EXPECT_EQ((std::vector<std::string>{"subscribe_info", "subscribe_p2p_update", "subscribe_private_ctl",
                                        "subscribe_is11_constraints", "set_general_config", "update_device",
                                        "update_video_sender", "update_audio_sender", "update_anc_sender",
                                        "update_video_receiver", "update_audio_receiver", "update_anc_receiver",
                                        "update_is11_input", "update_is11_output"}),
              ops);
    // Adding records must not write configuration files; the directory is still empty after the
    // run.
    EXPECT_TRUE(Files(config.Path()).empty());
}

// The log goes into a directory of its own, apart from the configuration files. The level is set
// before the printing is enabled, and both calls must appear in that order.
TEST(NmosHost, LogOptionsRouteTheNodeLibraryLogIntoAFile)
{
    testsupport::TempDir config;
    testsupport::TempDir logs;
    const std::string log = logs.File("node.log");
    const HostRun run = RunNmosHost(With(hosttest::TestingArgs(config.Path()),
                                         {"--log", log, "--log-level", "DEBUG", "--scenario",
                                          hosttest::ExamplePath("empty-scenario.json")}));
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::vector<Json> calls = Events(run.out, "call");
    // Guards the two indexes below. Calls 0 to 3 are the four subscriptions, so the log calls come
    // at 4 and 5, ahead of the general configuration.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ("set_nmos_log_level", calls[4].at("op"));
    EXPECT_EQ("enable_lib_nmos_print_func", calls[5].at("op"));
    // Finding a DEBUG entry shows that the level took effect as well as the path.
    EXPECT_NE(std::string::npos, testsupport::ReadFile(log).find("DEBUG ")) << testsupport::ReadFile(log);
}

// The production plug-in must be turned down with exit code 2 before any event is written and
// without touching the given directory.
TEST(NmosHost, ConfigDirNeedsTheTestingPlugin)
{
    testsupport::TempDir config;
    const HostRun run = RunNmosHost({"--plugin", hosttest::ProductionPluginPath(), "--config-dir", config.Path()});
    EXPECT_EQ(2, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("--config-dir needs the testing plug-in")) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(Files(config.Path()).empty());
}

// Puts a plain file where a parent directory is needed. Unlike missing permissions, this stops
// root too, so the test gives the same result for any user.
TEST(NmosHost, AConfigDirThatCannotBeWrittenIsToldBeforeAnythingStarts)
{
    testsupport::TempDir scratch;
    std::ofstream(scratch.File("plain-file")) << "x";
    const std::string dir = scratch.File("plain-file") + "/json/";
    const HostRun run = RunNmosHost(hosttest::TestingArgs(dir));
    EXPECT_EQ(1, run.exitCode);
    // The message names both the directory asked for and the part of its path that is in the way.
    EXPECT_NE(std::string::npos,
              run.err.find("nmos-host: the configuration directory " + dir + " cannot be written (" +
                           scratch.File("plain-file") + ": not a directory)"))
        << run.err;
    // Empty output shows that the check ran before the first call was reported.
    EXPECT_TRUE(run.out.empty());
}

// The path lies in a fresh temporary directory, so no such file exists. This failure exits with 1,
// while wrong arguments exit with 2.
TEST(NmosHost, APluginThatCannotBeLoadedExitsWithOne)
{
    testsupport::TempDir config;
    const HostRun run = RunNmosHost({"--plugin", config.File("missing.so"), "--scenario",
                                     hosttest::ExamplePath("empty-scenario.json")});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("nmos-host: cannot load the plug-in: ")) << run.err;
}

// Looks for fragments, not the whole text, so the help can be reworded as long as these options,
// operations, event names and exit codes stay in it. Each missing fragment is reported by itself.
TEST(NmosHost, HelpDocumentsEveryOperationAndExitsWithZero)
{
    const HostRun run = RunNmosHost({"--help"});
    EXPECT_EQ(0, run.exitCode);
    for (const char* text : {"Usage: nmos-host", "--device FILE", "--scenario FILE", "--no-start", "--state",
                             "--plugin PATH", "--config-dir DIR", "Exit status", "sudo mkdir -p /var/opt/vantoro",
                             "update_video_sender", "set_sender_ipmx_connection_status", "is11_constraints",
                             "wait_ms", "\"video_senders\": [{", "--journal", "--files", "--diff", "--check",
                             "\"event\":\"diagnostic\"", "left_out", "naming_failed", "configuration_failed",
                             "3 for --check with warnings only", "5 with --replay",
                             "were lost, 2 for a file that is no recording", "Examples:", "--check\n"})
        EXPECT_NE(std::string::npos, run.out.find(text)) << text;
}

// Compares the full output with the example file, so whitespace and the final newline count: a
// change to one has to be made in the other.
TEST(NmosHost, PrintDeviceShowsTheExampleFile)
{
    const HostRun run = RunNmosHost({"--print-device"});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(testsupport::ReadFile(hosttest::ExamplePath("sample-device.json")), run.out);
}

TEST(NmosHost, BadArgumentsExitWithTwo)
{
    // Each case pairs the arguments with a text that standard error must contain. Where the text
    // ends in a newline, it also fixes the end of the message: "--devcie" must get no suggestion,
    // while "--repor" must get one. Texts without it may be followed by more.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        // Nothing near by the rule of every suggestion: the usage line follows.
        {{"--devcie", "x.json"}, "nmos-host: unknown argument \"--devcie\"\n"},
        {{"--repor", "x.html"}, "nmos-host: unknown argument \"--repor\"; did you mean --report?\n"},
        {{"--config_dir=/tmp/x"}, "nmos-host: unknown argument \"--config_dir=/tmp/x\"; did you mean --config-dir?\n"},
        {{"--log-level", "debug"},
         "nmos-host: --log-level takes DEBUG, INFO, WARNING, ERROR, NONE or a number, not \"debug\"; did you mean "
         "DEBUG?\n"},
        {{"--device"}, "nmos-host: --device needs a value"},
        {{"--scenario="}, "nmos-host: --scenario needs a non-empty value"},
        {{"--state=yes"}, "nmos-host: --state takes no value"},
        {{"--log-level", "LOUD"}, "nmos-host: --log-level takes DEBUG, INFO, WARNING, ERROR, NONE or a number"},
        {{"--heartbeat-ms", "0"},
         "nmos-host: --heartbeat-ms 0 would make the simulated node beat without pause: give 1 to 60000 "
         "milliseconds, or leave it out for the node's 1000"},
        {{"--heartbeat-ms", "60001"}, "nmos-host: --heartbeat-ms takes a whole number from 1 to 60000, not \"60001\""},
        {{"--log-size", "5000000"}, "nmos-host: --log-size needs --log FILE"},
        // The plug-in would keep its old limit without a word.
        {{"--log", "/tmp/nmos-host-test.log", "--log-size", "5"},
         "nmos-host: --log-size 5 is outside what the plug-in accepts: give a size from 4194304 to 16777216 bytes "
         "(4 MiB to 16 MiB), or leave it out for 4194304"},
        {{"--log", "/tmp/nmos-host-test.log", "--log-size", "4M"},
         "nmos-host: --log-size takes a byte count from 4194304 to 16777216, not \"4M\""},
        {{"--log", "/tmp/nmos-host-test.log", "--log-size", "16777217"},
         "nmos-host: --log-size 16777217 is outside what the plug-in accepts"},
        // The plug-in would only say "Open log file failed.".
        {{"--log", "/no/such/dir/x.log"},
         "nmos-host: --log /no/such/dir/x.log: the directory /no/such/dir does not exist; create it (mkdir -p "
         "/no/such/dir) or choose another path"},
        {{"--log", "/tmp"}, "nmos-host: --log /tmp is a directory: give the path of a file in it, e.g. /tmp/node.log"},
        {{"--check=yes"}, "nmos-host: --check takes no value"},
    };
    // Beyond its own message, each case must exit with 2, point to --help and leave standard
    // output empty, so that a consumer of the events sees none from a run that never began.
    for (const auto& c : cases) {
        const HostRun run = RunNmosHost(c.first);
        // The expected text serves as the label, since the cases share one test and the exit code
        // alone would not tell which one failed.
        EXPECT_EQ(2, run.exitCode) << c.second;
        EXPECT_NE(std::string::npos, run.err.find(c.second)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("Try 'nmos-host --help'")) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

} // namespace
