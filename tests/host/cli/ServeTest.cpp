// nmos-host --serve: the node's APIs answer a real client on every example
// device, each changing request is an "http" event followed by what it
// caused, and SIGTERM ends the run cleanly.

#include "tests/host/HostProcess.h"
#include "tests/platform/vantoro_nmos/ResourceShapes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpClient.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>

namespace hosttest {
namespace {

using nlohmann::json;
using testsupport::Http;
using testsupport::HttpResponse;

// Runs nmos-host as a child process and talks to it over HTTP as a client would. The test reads
// the port from the child's output, fetches the resource lists, activates the receivers one by
// one, sends one broken request and then stops the child with SIGTERM. Only after the child has
// ended is its output judged: the events on stdout must match the requests in number and order,
// and stderr must end with the expected summary. A second test covers a node that fails to start,
// where no port is ever announced.
const std::string kNode = "/x-nmos/node/v1.3/";
const std::string kConnection = "/x-nmos/connection/v1.1/";

// The counts have to agree with the summary: a device with 3 receivers gets 3 activations and 1
// refused request, hence "4 requests to change something, 3 accepted" and "info 3".
struct Example {
    const char* device;
    size_t senders;
    size_t receivers;
    const char* summary; // the run's last line
};

TEST(Serve, EveryExampleDeviceAnswersARealClientAndStopsOnSigterm)
{
    const Example examples[] = {
        {"sample-device.json", 3, 3,
         "nmos-host: 0 steps ran; statuses: info 3, p2p 0, private_ctl 0, is11_constraints 0; 2 messages; "
         "0 exceptions; diagnostics: 0 errors, 0 warnings; http: 4 requests to change something, 3 accepted\n"},
        {"single-leg-device.json", 1, 1,
         "nmos-host: 0 steps ran; statuses: info 1, p2p 0, private_ctl 0, is11_constraints 0; 1 message; "
         "0 exceptions; diagnostics: 0 errors, 0 warnings; http: 2 requests to change something, 1 accepted\n"},
        {"shared-names-device.json", 2, 2,
         "nmos-host: 0 steps ran; statuses: info 2, p2p 0, private_ctl 0, is11_constraints 0; 3 messages; "
         "0 exceptions; diagnostics: 0 errors, 2 warnings; http: 3 requests to change something, 2 accepted\n"},
        {"left-out-device.json", 3, 3,
         "nmos-host: 0 steps ran; statuses: info 3, p2p 0, private_ctl 0, is11_constraints 0; 3 messages; "
         "0 exceptions; diagnostics: 1 error, 1 warning; http: 4 requests to change something, 3 accepted\n"}};
    // The ASSERT lines in this loop leave the whole test, so a device that fails one keeps those
    // after it from being run.
    for (const Example& example : examples) {
        SCOPED_TRACE(example.device);
        testsupport::TempDir dir;
        std::vector<std::string> command{NmosHostPath()};
        for (const std::string& arg : TestingArgs(dir.Path()))
            command.push_back(arg);
        // The option --device stands last because its value is a std::string and is appended on
        // its own after the loop.
        for (const char* arg : {"--serve", "0", "--serve-for", "60", "--device"})
            command.push_back(arg);
        command.push_back(ExamplePath(example.device));
        testsupport::ChildProcess child(command, testsupport::ChildProcess::Capture::OutAndErr);
        std::string out, err;
        // Port 0 leaves the choice to the system, so the real number is known only once the child
        // has announced it.
        const int port = ServedPort(child, out, err);
        ASSERT_GT(port, 0) << err;

        // Every resource fits its schema.
        struct Kind {
            const char* path;
            shapes::Faults (*check)(const json&);
        };
        const Kind kinds[] = {{"devices", shapes::Device}, {"sources", shapes::Source}, {"flows", shapes::Flow},
                              {"senders", shapes::Sender}, {"receivers", shapes::Receiver}};
        std::map<std::string, json> lists;
        EXPECT_EQ("", shapes::Joined(shapes::Node(Http("GET", port, kNode + "self/").Json())));
        for (const Kind& kind : kinds) {
            const json list = Http("GET", port, kNode + kind.path + "/").Json();
            ASSERT_TRUE(list.is_array()) << kind.path;
            for (const json& item : list)
                EXPECT_EQ("", shapes::Joined(kind.check(item))) << item.dump();
            lists[kind.path] = list;
        }
        // A wrong number of receivers ends the test here, as the steps below take the first
        // receiver and count the requests from this number.
        EXPECT_EQ(example.senders, lists["senders"].size());
        ASSERT_EQ(example.receivers, lists["receivers"].size());

        // Each receiver activated through the Connection API.
        for (const json& receiver : lists["receivers"]) {
            const std::string staged = kConnection + "single/receivers/" + receiver["id"].get<std::string>() + "/staged";
            const HttpResponse response =
                Http("PATCH", port, staged, R"({"master_enable": true, "activation": {"mode": "activate_immediate"}})");
            EXPECT_EQ(200, response.status) << response.body;
        }
        // One the node refuses: it changes nothing.
        const std::string first = kConnection + "single/receivers/" + lists["receivers"][0]["id"].get<std::string>() + "/staged";
        // The body is not valid JSON, so it must be turned down with 400 whatever state the
        // receiver is in. It is sent last, which makes it the final "http" event.
        EXPECT_EQ(400, Http("PATCH", port, first, "{not json").status);

        ASSERT_TRUE(child.Signal(SIGTERM));
        // The pipes are read to their end before the wait; a child blocked on a full pipe would
        // never exit. The same two strings were given to ServedPort, and the checks below need the
        // output from the start of the run.
        ASSERT_TRUE(child.ReadAll(out, err, std::chrono::seconds(30))) << err;
        const int status = child.Wait();
        // A child killed by the signal would fail here: SIGTERM has to be handled and lead to a
        // normal exit with code 0.
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(0, WEXITSTATUS(status)) << err;
        EXPECT_NE(std::string::npos, err.find("SIGTERM: stopping the node")) << err;

        // Each PATCH is a step of its own: its "http" event, then the
        // status it caused; the refused one causes none.
        const std::vector<std::string> lines = Lines(out);
        size_t requests = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const json event = json::parse(lines[i]);
            if (event["event"] != "http")
                continue;
            ++requests;
            EXPECT_EQ("PATCH", event["method"]);
            // Steps count from 1, and requests has just been raised, so the first PATCH is step 1.
            // With 3 receivers, steps 1 to 3 are the activations and step 4 is the refused
            // request.
            EXPECT_EQ(json(requests), event["step"]);
            if (requests > example.receivers) {
                EXPECT_EQ(400, event["status"]);
                continue;
            }
            EXPECT_EQ(200, event["status"]);
            // The line after an accepted request is read next, so it has to exist.
            ASSERT_LT(i + 1, lines.size());
            const json next = json::parse(lines[i + 1]);
            EXPECT_EQ("status", next["event"]) << lines[i + 1];
            EXPECT_EQ(event["step"], next["step"]);
        }
        EXPECT_EQ(example.receivers + 1, requests);
        EXPECT_EQ(1u, Events(out, "serving").size());

        // The summary counts them (the reads are not reported to the host)
        // and ends the run's account.
        ASSERT_GE(err.size(), std::string(example.summary).size());
        EXPECT_EQ(example.summary, err.substr(err.size() - std::string(example.summary).size())) << err;
    }
}

// The run must end by itself with exit code 1 and say why on stderr. No "serving" event may
// appear, since a client waiting for the port would take it as the sign that the node can be
// reached.
TEST(Serve, ANodeThatDoesNotStartHasNothingToServe)
{
    testsupport::TempDir dir;
    std::vector<std::string> args = TestingArgs(dir.Path());
    // The words are wrapped in std::string because a braced list needs a single element type and
    // ExamplePath does not give a plain literal.
    for (const std::string& arg : {std::string("--serve"), std::string("0"), std::string("--serve-for"),
                                   std::string("30"), std::string("--device"), ExamplePath("out-of-range-device.json")})
        args.push_back(arg);
    const HostRun run = RunNmosHost(args);
    EXPECT_EQ(1, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("--serve: the node does not serve HTTP")) << run.err;
    EXPECT_TRUE(Events(run.out, "serving").empty());
}

} // namespace
} // namespace hosttest
