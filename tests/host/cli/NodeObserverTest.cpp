// The simulated node's own account in the stream: its journal of the
// plug-in's calls (--journal), each in the step that made it, and its
// reasons as "diagnostic" events.

#include "tests/host/HostProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using hosttest::Events;
using hosttest::HostRun;
using hosttest::RunNmosHost;
using Json = nlohmann::ordered_json;

// The built-in scenario: the node calls of a start (create, configure,
// handlers, resource events, format and input pushes), of a format push
// (step 5), a PTP status (step 6) and of a stop (step 8), one "step entry"
// per line. VANTORO_UPDATE_EXPECTED=1 rewrites the file.
TEST(NodeObserver, JournalOfTheBuiltInScenarioMatchesTheCheckedInCalls)
{
    testsupport::TempDir config;
    std::vector<std::string> args = hosttest::TestingArgs(config.Path());
    args.push_back("--journal");
    const HostRun run = RunNmosHost(args);
    ASSERT_EQ(0, run.exitCode) << run.err;
    std::string actual;
    for (const Json& event : Events(hosttest::Normalized(run.out, config.Path()), "journal"))
        actual += std::to_string(event.at("step").get<int>()) + " " + event.at("entry").get<std::string>() + "\n";
    const std::string path = std::string(VANTORO_SOURCE_DIR) + "/tests/host/expected/sample-journal.txt";
    if (std::getenv("VANTORO_UPDATE_EXPECTED")) {
        std::ofstream(path, std::ios::binary) << actual;
        GTEST_SKIP() << "rewrote " << path;
    }
    EXPECT_EQ(testsupport::ReadFile(path), actual);
}

TEST(NodeObserver, WithoutJournalThereAreNoJournalEvents)
{
    testsupport::TempDir config;
    const HostRun run = RunNmosHost(hosttest::TestingArgs(config.Path()));
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Events(run.out, "journal").empty());
}

// A directory where product.json belongs (after a run that wrote the whole
// set, which then stays): the plug-in's message names only config.json; the
// node's reason names the file and what is wrong.
TEST(NodeObserver, TheNodesReasonForNotConfiguringIsADiagnostic)
{
    testsupport::TempDir config;
    std::vector<std::string> args = hosttest::TestingArgs(config.Path());
    args.insert(args.end(), {"--scenario", hosttest::ExamplePath("empty-scenario.json")});
    ASSERT_EQ(0, RunNmosHost(args).exitCode);
    std::filesystem::remove(config.File("product.json"));
    std::filesystem::create_directories(config.File("product.json/inner"));
    const HostRun run = RunNmosHost(args);
    const std::vector<Json> diagnostics = Events(hosttest::Normalized(run.out, config.Path()), "diagnostic");
    ASSERT_FALSE(diagnostics.empty()) << run.out;
    const Json& d = diagnostics[0];
    EXPECT_EQ("node", d.at("source"));
    EXPECT_EQ("configuration_failed", d.at("code"));
    EXPECT_EQ("<config-dir>/product.json", d.at("file"));
    EXPECT_EQ("the node: configuration from <config-dir>/config.json failed: <config-dir>/product.json: a "
              "directory stands where the file belongs",
              d.at("text"));
    EXPECT_EQ(0, d.at("step"));
    // The node's own log line stays as it was.
    EXPECT_NE(std::string::npos, run.err.find("nmos node: configuration from " + config.Path() +
                                              "config.json failed: " + config.Path() +
                                              "product.json is not valid JSON"))
        << run.err;
}

TEST(NodeObserver, AnInjectedStartFailureIsTheNodesReasonInItsStep)
{
    testsupport::TempDir config;
    testsupport::TempDir dir;
    std::ofstream(dir.File("scenario.json")) << R"([{"stop": {}}, {"fail_next": {"step": "start"}}, {"start": {}}])";
    std::vector<std::string> args = hosttest::TestingArgs(config.Path());
    args.insert(args.end(), {"--scenario", dir.File("scenario.json"), "-q"});
    const HostRun run = RunNmosHost(args);
    std::vector<Json> node;
    for (const Json& d : Events(run.out, "diagnostic")) {
        if (d.at("source") == "node")
            node.push_back(d);
    }
    ASSERT_EQ(1u, node.size()) << run.out;
    EXPECT_EQ(3, node[0].at("step"));
    EXPECT_EQ("start_failed", node[0].at("code"));
    EXPECT_EQ("the node: the start failed (injected by fail_next)", node[0].at("text"));
}

} // namespace
