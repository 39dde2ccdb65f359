// The halt_node step: the node stops on its own, the host is told so by
// GetNmosStatus, and a stop and start or a re-registration bring it back.

#include "tests/host/HostProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using Json = nlohmann::ordered_json;

// Halts the node twice in one run so that both ways back are tried: re_register after the first
// halt, stop and start after the second. A status request after each change shows what the host
// sees.
TEST(HaltNodeStep, TheHostSeesTheNodeDeadUntilItIsStartedAgain)
{
    testsupport::TempDir config;
    testsupport::TempDir files;
    const std::string scenario = files.File("halt.json");
    std::ofstream(scenario) << R"([
        {"halt_node": {}}, {"get_nmos_status": {}}, {"activate": {"resource": "video_receiver_vr1"}},
        {"re_register": {}}, {"get_nmos_status": {}},
        {"halt_node": {}}, {"get_nmos_status": {}}, {"stop": {}}, {"start": {}}, {"get_nmos_status": {}}
    ])";
    std::vector<std::string> args = hosttest::TestingArgs(config.Path());
    args.insert(args.end(), {"--scenario", scenario});
    const hosttest::HostRun run = hosttest::RunNmosHost(args);
    // The activation that fails on the halted node does not change the exit status.
    ASSERT_EQ(0, run.exitCode) << run.err;

    std::vector<std::string> seen;
    // Every line of standard output has to be JSON here, since parse throws on anything else.
    for (const std::string& line : hosttest::Lines(run.out)) {
        const Json event = Json::parse(line);
        // Step 0 marks calls made outside the scenario's steps; they are left out so that the list
        // below holds one entry for each of the ten steps.
        if (event.at("event") != "call" || event.at("step") == 0)
            continue;
        // dump() gives the result as JSON text, so an operation without a result reads
        // "halt_node=null". With an "out" member the line becomes, for example,
        // get_nmos_status=false {"heartbeat":false}.
        std::string text = event.at("op").get<std::string>() + "=" + event.at("result").dump();
        if (event.contains("out"))
            text += " " + event.at("out").dump();
        seen.push_back(text);
    }
    // The extra parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"halt_node=null", "get_nmos_status=false {\"heartbeat\":false}",
                                        "activate=false", "re_register=true",
                                        "get_nmos_status=true {\"heartbeat\":true}", "halt_node=null",
                                        "get_nmos_status=false {\"heartbeat\":false}", "stop=true", "start=true",
                                        "get_nmos_status=true {\"heartbeat\":true}"}),
              seen);
}

// A member the step does not know is refused with exit status 2, unlike a step that runs and
// fails, which leaves it at 0. The message must name the member and say that none are accepted.
TEST(HaltNodeStep, TakesNoMembers)
{
    testsupport::TempDir config;
    testsupport::TempDir files;
    const std::string scenario = files.File("halt.json");
    std::ofstream(scenario) << R"([{"halt_node": {"now": true}}])";
    std::vector<std::string> args = hosttest::TestingArgs(config.Path());
    args.insert(args.end(), {"--scenario", scenario});
    const hosttest::HostRun run = hosttest::RunNmosHost(args);
    EXPECT_EQ(2, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("unknown member \"now\"; accepted members: none")) << run.err;
}

} // namespace
