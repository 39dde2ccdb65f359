// nmos-host --register on the example devices that register: one with a
// configured registry (registry_mode 1), one found by unicast DNS-SD, each
// against a registry stand-in (and a DNS responder) in this test, on
// loopback ports of their own.

#include "tests/host/HostProcess.h"
#include "host/registry/RegistryStandIn.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <algorithm>
#include <fstream>

namespace {

using hosttest::HostRun;
using Json = nlohmann::ordered_json;
using nmoshost::DnsResponder;
using nmoshost::RegistryStandIn;

const std::string kApi = "/x-nmos/registration/v1.3";

struct RegistryExample {
    const char* name;
    const char* device;
    bool dnsSd;
};

void PrintTo(const RegistryExample& example, std::ostream* os) { *os << example.name; }

// What of the "registry" events does not vary from run to run: the kinds
// in order, a run of one kind as one line, with its statuses (how many
// passes an update takes, and whether the start's own pushes come before
// or after the registration, varies).
std::string RegistryLines(const std::string& out)
{
    std::vector<Json> lines;
    for (const Json& event : hosttest::Events(out, "registry")) {
        if (lines.empty() || lines.back()["kind"] != event.at("kind"))
            lines.push_back(Json{{"kind", event.at("kind")}, {"status", Json::array()}});
        Json& status = lines.back()["status"];
        if (std::find(status.begin(), status.end(), event.at("status")) == status.end())
            status.push_back(event.at("status"));
    }
    std::string text;
    for (const Json& line : lines)
        text += line.dump() + "\n";
    return text;
}

class RegistryExamples : public ::testing::TestWithParam<RegistryExample> {};

TEST_P(RegistryExamples, RegisterUpdateAndDeleteAsTheCheckedInEventsSay)
{
    const RegistryExample& example = GetParam();
    RegistryStandIn registry;
    DnsResponder dns;
    testsupport::TempDir dir;
    Json device = Json::parse(testsupport::ReadFile(hosttest::ExamplePath(example.device)));
    if (example.dnsSd)
        dns.AddRegistry(device["general"]["domain_name"], "registry", registry.Port(), "10");
    else
        device["general"]["port"] = registry.Port();
    const std::string devicePath = dir.Path() + "/device.json";
    std::ofstream(devicePath) << device.dump(4);

    std::vector<std::string> args = hosttest::TestingArgs(dir.Path() + "/config");
    for (const std::string& arg : {std::string("--register"), std::string("--heartbeat-ms"), std::string("100"),
                                   std::string("--device"), devicePath, std::string("--scenario"),
                                   hosttest::ExamplePath("registry-scenario.json")})
        args.push_back(arg);
    if (example.dnsSd) {
        args.push_back("--dns-port");
        args.push_back(std::to_string(dns.Port()));
    }
    const HostRun run = hosttest::RunNmosHost(args, std::chrono::milliseconds(20000));
    ASSERT_EQ(0, run.exitCode) << run.err;

    // The registry got the node and what it holds, and has none of it left.
    EXPECT_FALSE(registry.Matching("POST", kApi + "/resource").empty());
    EXPECT_FALSE(registry.Matching("DELETE", kApi + "/resource/nodes/").empty());
    EXPECT_TRUE(registry.Resources().empty());
    // The scenario's tag push reached the registry as a newer device.
    bool pushed = false;
    for (const auto& post : registry.Matching("POST", kApi + "/resource"))
        pushed = pushed || (post.body["type"] == "device" &&
                            post.body["data"]["tags"].value("location", nlohmann::json()) == nlohmann::json({"studio 2"}));
    EXPECT_TRUE(pushed);
    for (const Json& event : hosttest::Events(run.out, "registry")) {
        if (event.at("registry").is_string()) {
            EXPECT_EQ(event["registry"], "http://127.0.0.1:" + std::to_string(registry.Port()) + kApi);
        }
    }

    const std::string actual = RegistryLines(run.out);
    const std::string path = std::string(VANTORO_SOURCE_DIR) + "/tests/host/expected/" + example.name + ".jsonl";
    if (std::getenv("VANTORO_UPDATE_EXPECTED")) {
        std::ofstream(path, std::ios::binary) << actual;
        GTEST_SKIP() << "rewrote " << path;
    }
    EXPECT_EQ(testsupport::ReadFile(path), actual) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Examples, RegistryExamples,
                         ::testing::Values(RegistryExample{"registry", "registry-device.json", false},
                                           RegistryExample{"dns-sd", "dns-sd-device.json", true}));

} // namespace
