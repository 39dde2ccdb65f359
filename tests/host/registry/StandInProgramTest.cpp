// nmos-registry-standin as users run it: nmos-host --register finds it by
// unicast DNS-SD and registers, it prints what it answers, and a signal
// stops it.

#include "tests/host/HostProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManPage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace {

using Json = nlohmann::ordered_json;
using testsupport::ChildProcess;

// The path prefix shared by the expected registry address and the expected request paths, so that
// both are held to the same API version.
const std::string kApi = "/x-nmos/registration/v1.3";

std::string StandInPath()
{
    return std::string(VANTORO_BINARY_DIR) + "/bin/nmos-registry-standin";
}

// The child's first line of output, within the timeout ("" when none).
std::string FirstLine(ChildProcess& child, std::string& rest)
{
    // The deadline uses the steady clock, which a change of the system time does not move. Each
    // poll waits at most 50 ms, so a silent child cannot hold the loop much beyond the 20 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rest.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd fd{child.Out(), POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0)
            continue;
        char buffer[4096];
        // One read may bring part of a line or several lines, so the bytes are gathered in rest
        // until a newline shows up. End of output or a read error ends the loop early.
        const ssize_t n = ::read(child.Out(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        rest.append(buffer, static_cast<size_t>(n));
    }
    const size_t end = rest.find('\n');
    if (end == std::string::npos)
        return std::string();
    const std::string line = rest.substr(0, end);
    // Only the first line and its newline are taken out. What was read beyond it stays in rest,
    // and the caller must put it in front of later output or those lines are lost.
    rest.erase(0, end + 1);
    return line;
}

TEST(RegistryStandInProgram, TheExampleDeviceFindsItByDnsSdRegistersAndIsDeletedThenASignalStopsIt)
{
    // Port 0 lets the system choose free ports, so parallel runs do not collide. The numbers
    // really used are known only from the "listening" line, which therefore has to be read before
    // nmos-host is started.
    ChildProcess standIn({StandInPath(), "--port", "0", "--dns-port", "0", "--domain", "studio.test"},
                         ChildProcess::Capture::OutAndErr);
    std::string rest;
    // With exceptions switched off, an empty or broken line gives a discarded value instead of a
    // throw, and the next check fails with the output shown.
    const Json listening = Json::parse(FirstLine(standIn, rest), nullptr, false);
    ASSERT_TRUE(listening.is_object()) << rest;
    ASSERT_EQ(listening.value("event", ""), "listening");
    const int port = listening.at("port");
    const int dnsPort = listening.at("dns_port");
    ASSERT_GT(port, 0);
    ASSERT_GT(dnsPort, 0);
    EXPECT_EQ(listening.at("registry"), "http://127.0.0.1:" + std::to_string(port) + kApi);
    EXPECT_EQ(listening.at("domain"), "studio.test");

    testsupport::TempDir dir;
    std::vector<std::string> args = hosttest::TestingArgs(dir.Path() + "/config");
    for (const std::string& arg :
         {std::string("--register"), std::string("--heartbeat-ms"), std::string("100"), std::string("--dns-port"),
          std::to_string(dnsPort), std::string("--device"), hosttest::ExamplePath("dns-sd-device.json"),
          std::string("--scenario"), hosttest::ExamplePath("registry-scenario.json")})
        args.push_back(arg);
    const hosttest::HostRun run = hosttest::RunNmosHost(args, std::chrono::milliseconds(20000));
    ASSERT_EQ(0, run.exitCode) << run.err;
    std::vector<std::string> kinds;
    for (const Json& event : hosttest::Events(run.out, "registry")) {
        kinds.push_back(event.at("kind"));
        EXPECT_EQ(event.at("registry"), "http://127.0.0.1:" + std::to_string(port) + kApi) << event.dump();
    }
    ASSERT_FALSE(kinds.empty()) << run.out;
    // "found" must open the list and "deleted" must close it, so a "registered" found anywhere has
    // to lie between them.
    EXPECT_EQ(kinds.front(), "found");
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "registered"), kinds.end()) << run.out;
    EXPECT_EQ(kinds.back(), "deleted") << run.out;

    ASSERT_TRUE(standIn.Signal(SIGTERM));
    std::string out;
    std::string err;
    // The output is drained to its end before Wait: a child blocked on writing to a full pipe
    // would never exit.
    ASSERT_TRUE(standIn.ReadAll(out, err, std::chrono::seconds(20)));
    const int status = standIn.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    std::vector<Json> lines;
    for (const std::string& line : hosttest::Lines(rest + out))
        lines.push_back(Json::parse(line));
    // The checks below use the first, the last and the last but one line, so a short list must
    // stop the test first.
    ASSERT_GE(lines.size(), 3u) << out;
    // The node first, answered 201; a heartbeat; the node deleted last.
    EXPECT_EQ(lines.front().value("event", ""), "request");
    EXPECT_EQ(lines.front().value("method", "") + " " + lines.front().value("path", ""), "POST " + kApi + "/resource");
    EXPECT_EQ(lines.front().value("status", 0), 201);
    EXPECT_EQ(lines.front().value("resource", "").rfind("node/", 0), 0u) << lines.front().dump();
    bool beat = false;
    for (const Json& line : lines)
        beat = beat || (line.value("path", "").rfind(kApi + "/health/nodes/", 0) == 0 && line.value("status", 0) == 200);
    EXPECT_TRUE(beat) << out;
    EXPECT_EQ(lines[lines.size() - 2].value("path", "").rfind(kApi + "/resource/nodes/", 0), 0u) << out;
    // No resources left at the stop shows that the deletion of the node took everything registered
    // with it. An ordered_json object is compared member by member in order, so the order of the
    // three members counts too.
    EXPECT_EQ(lines.back(), Json({{"event", "stopped"}, {"signal", "SIGTERM"}, {"resources", 0}}));
}

TEST(RegistryStandInProgram, ABadCommandLineOrATakenPortEndsWithItsStatus)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Each command line must be refused before anything is served, with status 2. 70000 lies above
    // 65535, the highest port number, and the empty domain leaves nothing between the space and
    // the colon of its message.
    const std::vector<Case> cases = {
        {{"--port", "70000"}, 2, "--port 70000: not a usable value"},
        {{"--port", "x"}, 2, "--port x: not a usable value"},
        {{"--dns-port"}, 2, "--dns-port needs a value"},
        {{"--address", "0.0.0.0"}, 2, "unknown option --address"},
        {{"--domain", ""}, 2, "--domain : not a usable value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command{StandInPath()};
        command.insert(command.end(), c.args.begin(), c.args.end());
        const hosttest::HostRun run = hosttest::RunProgram(command, std::chrono::milliseconds(10000));
        EXPECT_EQ(run.exitCode, c.status) << c.message;
        EXPECT_NE(run.err.find("nmos-registry-standin: " + c.message + "\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage: nmos-registry-standin"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }

    // A DNS port another process holds.
    ChildProcess first({StandInPath(), "--port", "0", "--dns-port", "0"});
    std::string rest;
    const Json listening = Json::parse(FirstLine(first, rest), nullptr, false);
    ASSERT_TRUE(listening.is_object());
    const std::string dnsPort = std::to_string(listening.at("dns_port").get<int>());
    // The first process is still alive in this scope and holds the DNS port. The second asks for
    // any free HTTP port, so the DNS port is the only one in conflict. This gives status 1 and a
    // single line without the usage text, unlike a bad command line.
    const hosttest::HostRun taken =
        hosttest::RunProgram({StandInPath(), "--port", "0", "--dns-port", dnsPort}, std::chrono::milliseconds(10000));
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_EQ(taken.err, "nmos-registry-standin: UDP port " + dnsPort + " on 127.0.0.1 is taken\n");
}

// The page's options (the first long option of each .TP tag) are the
// usage's, in order, and it carries the project's version.
TEST(RegistryStandInProgram, ItsManualPageListsTheOptionsOfItsHelp)
{
    const hosttest::HostRun run = hosttest::RunProgram({StandInPath(), "--help"}, std::chrono::milliseconds(10000));
    ASSERT_EQ(run.exitCode, 0);
    std::vector<std::string> help;
    const std::string usage = run.out.substr(0, run.out.find('\n'));
    // Captures an option's name right after an opening bracket, so a piece such as "[--port N]"
    // yields "--port". Only the first line of the help is searched.
    const std::regex bracketed(R"(\[(--[a-z-]+))");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), bracketed); it != std::sregex_iterator(); ++it)
        help.push_back((*it)[1]);
    // Added by hand at the end, because the manual page is expected to list it last. With it the
    // total must be five, so the usage line has to bracket four options.
    help.push_back("--help");

    const std::string page = testsupport::ReadFile(VANTORO_SOURCE_DIR "/docs/nmos-registry-standin.1");
    const std::vector<std::string> listed = testsupport::ManPageOptions(page);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(help, listed);
    EXPECT_EQ(help.size(), 5u) << usage;
    EXPECT_EQ(0u, page.find(".TH NMOS-REGISTRY-STANDIN 1 \"")) << page.substr(0, 80);
    EXPECT_NE(std::string::npos,
              page.substr(0, page.find('\n')).find("\"nmos-registry-standin " VANTORO_VERSION "\""));
}

} // namespace
