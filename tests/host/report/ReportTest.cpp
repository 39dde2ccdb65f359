/*
 * Checks the HTML report that nmos-host writes with --report, mostly as a real browser shows it. A
 * browser test runs nmos-host (or calls RenderReport with events made by hand), then hands the
 * page to InBrowser, which loads it in headless Chromium through report-check.html and reads back
 * a JSON summary of what was rendered. The assertions compare that summary with the run's own
 * stdout, with product.json or with fixed values. The Report fixture guards those tests, so they
 * need a browser and a native build; the ReportText and ReportCommand tests look at strings, files
 * and exit codes alone and run without either. Every run works in a temporary directory of its
 * own, and so does each browser profile.
 */
#include "host/report/Report.h"

#include "host/report/Html.h"
#include "tests/host/HostProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpClient.h"
#include "host/registry/RegistryStandIn.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using nmoshost::Json;

// Debian's headless Chromium (or the one VANTORO_CHROMIUM names).
std::string Chromium()
{
    // Taken as it stands, with no check that it exists or can be run. A variable that is set but
    // empty gives an empty path, which SetUp reports as no browser.
    if (const char* chosen = std::getenv("VANTORO_CHROMIUM"))
        return chosen;
    // The names form the outer loop, so chromium-headless-shell in the last PATH directory still
    // wins over chromium in the first.
    for (const char* name : {"chromium-headless-shell", "chromium"}) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin";
        // Splits PATH at the colons; find gives npos after the last one, which min cuts to the
        // length. For "/usr/bin:/bin" (13 characters) the entries are 0 to 8 and 9 to 13, then
        // start becomes 14 and the loop ends.
        for (std::size_t start = 0; start <= dirs.size();) {
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
    }
    // An empty string means that no browser was found; SetUp tests for it before a test body can
    // start one.
    return "";
}

// Builds the part of the command line that InBrowser and Screenshot share, with the program itself
// first; callers append their own switches and put the address last. Only the path of the profile
// goes into the list, so the caller must keep the TempDir alive until the browser has exited.
std::vector<std::string> BrowserArgs(const testsupport::TempDir& profile)
{
    // --enable-logging=stderr is what brings the pages' console messages into the stderr that
    // InBrowser searches. Without it the checks for an empty console would pass whatever the page
    // wrote.
    std::vector<std::string> args = {Chromium(), "--headless", "--disable-gpu", "--disable-background-networking",
                                     "--disable-component-update", "--disable-sync", "--no-first-run",
                                     "--user-data-dir=" + profile.Path(), "--enable-logging=stderr", "--v=0"};
    // Chromium refuses to start as root with its sandbox.
    if (::geteuid() == 0)
        args.push_back("--no-sandbox");
    return args;
}

// What InBrowser hands back. The result stays null when the browser failed and is a discarded
// value when its text was not JSON, so tests assert is_object() before they read a key.
struct Rendered {
    Json result;
    std::vector<std::string> console; // what the pages wrote to the console
};

// Loads the page in Chromium through the checking page and returns what the
// browser rendered of it.
// filters: typed into the page's filter one after the other, before the
// rest is checked (see report-check.html).
Rendered InBrowser(const std::string& page, const std::vector<std::string>& resources,
                   const std::vector<std::size_t>& steps, const std::vector<std::string>& filters = {})
{
    // A new profile for each call keeps settings and caches of one load out of the next. It is
    // declared first and lives until the function returns, after the browser has ended.
    testsupport::TempDir profile;
    std::vector<std::string> args = BrowserArgs(profile);
    args.push_back("--allow-file-access-from-files");
    // Virtual time lets the page's timers run ahead without real waiting, for up to 20,000 ms,
    // before the DOM is dumped. The limit of 120,000 ms given to RunProgram is real time and
    // covers the whole browser process.
    args.push_back("--virtual-time-budget=20000");
    args.push_back("--dump-dom");
    // The parameters travel after the '#', so they reach the script of the checking page and are
    // not part of the file name. The lists are written as JSON: steps {0, 1, 2} becomes
    // "&steps=[0,1,2]".
    args.push_back("file://" + std::string(VANTORO_SOURCE_DIR) + "/tests/host/report-check.html#report=file://" +
                   page + "&resources=" + Json(resources).dump() + "&steps=" + Json(steps).dump() +
                   "&filters=" + Json(filters).dump());
    const hosttest::HostRun run = hosttest::RunProgram(args, std::chrono::milliseconds(120000));
    Rendered rendered;
    const std::string open = "<pre id=\"result\">", close = "</pre>";
    const std::size_t at = run.out.find(open);
    // When the opening tag is missing, at is npos and this search yields npos as well, so the
    // check below covers both.
    const std::size_t end = run.out.find(close, at);
    // The function returns a value, so a fatal ASSERT cannot be used in it. The failure is
    // recorded with the browser's stderr, and the null result then stops the caller at its
    // is_object() check.
    if (run.exitCode != 0 || at == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "Chromium exited " << run.exitCode << "\n" << run.err;
        return rendered;
    }
    // The text between the tags: the opening tag has 17 characters, so with at 100 and end 150 it
    // starts at 117 and is 33 long.
    std::string text = run.out.substr(at + open.size(), end - at - open.size());
    // The dumped DOM has its text escaped, which would break the JSON. The ampersand entity is
    // decoded last: decoded first, it could turn escaped text into a new entity that a later pass
    // would decode once more.
    for (const auto& entity : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"},
                               {"&amp;", "&"}})
        for (std::size_t p = text.find(entity.first); p != std::string::npos; p = text.find(entity.first, p))
            text.replace(p, entity.first.size(), entity.second);
    // The last argument turns exceptions off. Text that does not parse gives a discarded value,
    // for which is_object() is false, so the test fails with a message instead of being ended by
    // an exception.
    rendered.result = Json::parse(text, nullptr, false);
    // Chromium mixes console messages with its own log lines on stderr; the ":CONSOLE" mark tells
    // them apart. Messages of the checking page count as well as those of the report.
    for (const std::string& line : hosttest::Lines(run.err))
        if (line.find(":CONSOLE") != std::string::npos)
            rendered.console.push_back(line);
    return rendered;
}

// Opens the report directly, without the checking page, so it needs no access to other files. Only
// the exit code is checked; the picture is there for people to look at and is compared with
// nothing.
void Screenshot(const std::string& page, const std::string& png)
{
    testsupport::TempDir profile;
    std::vector<std::string> args = BrowserArgs(profile);
    args.push_back("--window-size=1280,1600");
    args.push_back("--screenshot=" + png);
    args.push_back("file://" + page);
    const hosttest::HostRun run = hosttest::RunProgram(args, std::chrono::milliseconds(120000));
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// Fixture for the tests that start Chromium. Skipping or failing in SetUp keeps googletest from
// running the test body, so InBrowser can count on a browser being there.
class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page is the workstation's; a cross build's tests run emulated.
        if (VANTORO_CROSSCOMPILING)
            GTEST_SKIP() << "the browser checks run in the native build";
        // A missing browser is a failure and not a skip, so a native build cannot pass with these
        // checks silently left out.
        if (Chromium().empty())
            FAIL() << "no headless Chromium: apt-get install chromium-headless-shell (scripts/deps.sh does)";
    }
};

TEST_F(Report, TheBuiltInRunShowsEveryNodeResourceAndEveryStep)
{
    testsupport::TempDir dir;
    // The slash at the end matters: the file name is simply appended to this string when
    // product.json is read.
    const std::string config = dir.File("config/");
    const std::string page = dir.File("run.html");
    std::vector<std::string> args = hosttest::TestingArgs(config);
    args.insert(args.end(), {"--report", page});
    const hosttest::HostRun run = hosttest::RunNmosHost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::vector<std::string> resources;
    const Json product = Json::parse(testsupport::ReadFile(config + "product.json"));
    for (const auto& resource : product.at("node").at("resources").items())
        resources.push_back(resource.key());
    // The fixed sizes here and for the steps keep the later checks from passing on nothing: with
    // an empty list, no resource could be reported missing.
    ASSERT_EQ(resources.size(), 15u);
    std::vector<std::size_t> steps;
    for (const std::string& line : hosttest::Lines(run.out)) {
        const Json event = Json::parse(line);
        // Several calls can share a step, and only a repeat of the last number is dropped. Calls
        // at steps 0, 0, 1 leave 0, 1; this relies on the calls of one step following each other
        // in the output.
        if (event.at("event") == "call" && (steps.empty() || steps.back() != event.at("step")))
            steps.push_back(event.at("step"));
    }
    ASSERT_EQ(steps.size(), 9u);

    const Rendered rendered = InBrowser(page, resources, steps);
    const Json& r = rendered.result;
    ASSERT_TRUE(r.is_object()) << r;
    // The defaults are the failing values: a missing "ready" reads as false and a missing
    // "scriptError" as true, so a summary without them cannot pass.
    EXPECT_EQ(r.value("ready", false), true);
    EXPECT_EQ(r.value("scriptError", true), false);
    EXPECT_EQ(r.at("missingResources"), Json::array());
    EXPECT_EQ(r.at("missingSteps"), Json::array());
    EXPECT_EQ(r.at("hostNames").value("video_receiver_vr1", ""), "vr1");
    EXPECT_EQ(r.at("axisSteps"), steps.size());
    EXPECT_EQ(r.at("diagramBoxes"), 14); // every resource but the device itself
    EXPECT_EQ(r.at("leftOut"), Json::array());
    ASSERT_EQ(r.at("files").size(), 13u);
    // rfind with position 0 can match only at the start, so this is a test for a prefix. What
    // follows the name and the space is left open.
    EXPECT_EQ(r.at("files")[11].get<std::string>().rfind("product.json ", 0), 0u);
    // googletest evaluates the streamed part only when the check fails, so front() is not called
    // on an empty vector. The other console checks rely on this too.
    EXPECT_TRUE(rendered.console.empty()) << rendered.console.front();
    // The heading names the device by its node name, host name and label.
    EXPECT_EQ(r.at("deviceHeadings"),
              Json::array({"device_dev1 host name dev1 label Vantoro sample device 3 senders, 3 receivers, 1 input, "
                           "1 output"}));
    // Every colour on the page is in the legend, drawn the same.
    EXPECT_EQ(r.at("legendMismatches"), Json::array());
    // Only the presence of each key is checked; the legend may hold others, in any order.
    for (const char* key : {"box-source", "box-flow", "box-sender", "box-receiver", "box-input", "span-ok",
                            "span-false", "span-exception", "mark-error", "mark-warning", "mark-info", "row-left-out",
                            "row-warning", "row-error", "row-difference", "diff-add", "diff-del", "diff-hunk"})
        EXPECT_NE(std::find(r.at("legend").begin(), r.at("legend").end(), key), r.at("legend").end()) << key;
    // Step 5 pushes the new format; nmos-host tells it from the node's state
    // before and after, without --state.
    EXPECT_EQ(r.at("changes").at("step-5"), Json::parse(R"(["video_flow_vs1 attributes.frame_rate 59.94 to 50",
        "video_flow_vs1 notifications 1 to 2", "video_sender_vs1 notifications 1 to 2"])"));
    EXPECT_EQ(r.at("changes").at("step-8"), Json::array({"the node is gone"}));
    EXPECT_FALSE(r.at("changes").contains("step-1")) << "an activation changes nothing in the node";
    // The page has a raw state for every step although stdout has no "state" event, as the next
    // check shows.
    EXPECT_EQ(r.at("rawStates"), steps.size());
    EXPECT_TRUE(hosttest::Events(run.out, "state").empty()) << "stdout carries no state without --state";

    // Written to the build directory and not to the temporary one, so that the picture is still
    // there after the test.
    Screenshot(page, std::string(VANTORO_BINARY_DIR) + "/report-sample.png");
}

TEST_F(Report, TheFilterFindsAnAddressInTheSampleAndClearsBack)
{
    testsupport::TempDir dir;
    const std::string page = dir.File("run.html");
    std::vector<std::string> args = hosttest::TestingArgs(dir.File("config/"));
    args.insert(args.end(), {"--report", page});
    ASSERT_EQ(hosttest::RunNmosHost(args).exitCode, 0);

    // No resources or steps are asked for, so the missing lists would say nothing here; the test
    // looks only at what the filter did.
    const Rendered rendered = InBrowser(page, {}, {}, {"239.10.1.1"});
    const Json& r = rendered.result;
    ASSERT_TRUE(r.is_object()) << r;
    const Json& f = r.at("filters").at(0);
    // The count is the sum over the lists: one resource and one leg, with no event, make 2.
    EXPECT_EQ(f.at("count"), "2 matches");
    EXPECT_EQ(f.at("resources"), Json::array({"video_sender_vs1"}));
    EXPECT_EQ(f.at("legs"), Json::array({"video_sender_vs1 leg 0: 239.10.1.1:5004"}));
    EXPECT_EQ(f.at("events"), 0);
    EXPECT_EQ(f.at("countAfterNext"), "1 of 2 matches");
    EXPECT_EQ(f.at("current").get<std::string>().rfind("video_sender_vs1\tvs1", 0), 0u) << f.at("current");
    // Clearing must undo the whole filter: no device left folded, no row hidden and the count text
    // empty.
    EXPECT_EQ(f.at("cleared"), Json::parse(R"({"closedDevices": [], "hiddenRows": 0, "count": ""})"));
    EXPECT_TRUE(rendered.console.empty()) << rendered.console.front();
}

// 1,000 video senders and 1,000 receivers on one device, two legs each: the
// device starts folded, and each interface lists 2,000 legs.
TEST_F(Report, TheFilterOpensAFoldedMatchInALargeDevice)
{
    testsupport::TempDir dir;
    Json device;
    // The number of braces decides the type: nlohmann reads a list of pairs that each begin with a
    // string as an object, and any other list as an array. The extra pair around a single clock or
    // device therefore makes an array of one record.
    device["general"] = {{"label", "large"},
                         {"redundant_interfaces", true},
                         {"interfaces", {{{"name", "eth0"}}, {{"name", "eth1"}}}},
                         {"clocks", {{{"name", "clk0"}, {"ref_type", "ptp"}}}}};
    device["devices"] = {{{"name", "dev1"}, {"label", "Large device"}}};
    for (int i = 0; i < 1000; ++i) {
        // Four digits and the terminating null fit the 8 bytes for every i below 1000. The padding
        // also makes each sender's label begin with "vs1_0", which the second filter needs to
        // match all 1,000.
        char n[8];
        std::snprintf(n, sizeof n, "%04d", i);
        // Dividing by 250 keeps both octets in range and gives each i an address of its own: 42
        // becomes 0.42 and 999 becomes 3.249.
        const std::string octets = std::to_string(i / 250) + "." + std::to_string(i % 250);
        const Json legs = {{{"destination_ip", "239.10." + octets}, {"destination_port", 5004}},
                           {{"destination_ip", "239.20." + octets}, {"destination_port", 5004}}};
        device["video_senders"].push_back({{"device", "dev1"}, {"label", std::string("vs1_") + n}, {"legs", legs},
                                           {"interface_bindings", {"eth0", "eth1"}}});
        device["video_receivers"].push_back({{"device", "dev1"}, {"label", std::string("vr1_") + n}, {"legs", legs},
                                             {"interface_bindings", {"eth0", "eth1"}}});
    }
    Json modified = device["video_senders"][42];
    modified["legs"][0]["destination_ip"] = "239.10.9.42";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before nmos-host opens it.
    std::ofstream(dir.File("device.json")) << device.dump();
    std::ofstream(dir.File("scenario.json"))
        << Json::array({{{"update_video_sender", {{"op", "modify"}, {"record", modified}}}}}).dump();
    const std::string page = dir.File("run.html");
    std::vector<std::string> args = hosttest::TestingArgs(dir.File("config/"));
    args.insert(args.end(), {"--device", dir.File("device.json"), "--scenario", dir.File("scenario.json"), "--report",
                             page});
    const hosttest::HostRun run = hosttest::RunNmosHost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // The two filters are typed in this order, and their findings come back in the same order as
    // elements 0 and 1 of "filters".
    const Rendered rendered = InBrowser(page, {}, {}, {"vs1_0042", "vs1_0"});
    const Json& r = rendered.result;
    ASSERT_TRUE(r.is_object()) << r;
    EXPECT_EQ(r.at("closedDevices"), 1) << "the device starts folded";
    const Json& f = r.at("filters").at(0);
    EXPECT_EQ(f.at("openDevices"), Json::array({"dev-device_dev1"}));
    EXPECT_EQ(f.at("resources"), Json::array({"video_sender_vs1_0042"}));
    // The legs as product.json lists them; the step's push is in its changes.
    EXPECT_EQ(f.at("legs"), Json::parse(R"(["video_sender_vs1_0042 leg 0: 239.10.0.42:5004",
                                            "video_sender_vs1_0042 leg 1: 239.20.0.42:5004"])"));
    EXPECT_EQ(f.at("events"), 2); // its set-up call and step 1's
    EXPECT_EQ(f.at("changes"), Json::parse(R"(["video_sender_vs1_0042 leg 0 destination_ip 239.10.0.42 to 239.10.9.42",
                                               "video_sender_vs1_0042 notifications 1 to 2"])"));
    // One resource, two legs, two events and two changes.
    EXPECT_EQ(f.at("count"), "7 matches");
    EXPECT_EQ(f.at("countAfterNext"), "1 of 7 matches");
    EXPECT_EQ(f.at("cleared").at("closedDevices"), Json::array({"dev-device_dev1"})) << "the filter folds it again";
    EXPECT_EQ(f.at("cleared").at("hiddenRows"), 0);

    // A filter that matches nearly everything shows the first hundred of each list.
    const Json& broad = r.at("filters").at(1);
    // 1,000 senders match, so this list shows 100 and its entry in "more" speaks of the other 900.
    EXPECT_EQ(broad.at("resources").size(), 100u);
    // The page shows 300 matches in all: the other lists say what they hold,
    // in the heading of a fold that stays folded when they show none.
    EXPECT_EQ(broad.at("more"), Json::parse(R"([
        "900 more matches here; type more to narrow, or step to them",
        "900 more matches here; type more to narrow, or step to them",
        "900 more matches here; type more to narrow, or step to them",
        "1003 matches here; type more to narrow, or step to them",
        "3 matches here; type more to narrow, or step to them"])"));
    // Stepping back lands on the last match. The total agrees with the lists: three with 100 shown
    // and 900 more make 3,000, and 1,003 and 3 bring it to 4,006.
    EXPECT_EQ(broad.at("countAfterPrevious"), "4006 of 4006 matches");
    // (its time first, then the event)
    const std::string last = broad.at("last").is_string() ? broad.at("last").get<std::string>() : "";
    // The time before the tab differs from run to run and is cut off. Without a tab, npos + 1
    // wraps to 0 and the whole string is compared, which then fails with its text shown.
    EXPECT_EQ(last.substr(last.find('\t') + 1), "call\tupdate_video_sender modify vs1_0042 result true")
        << "stepping shows a match beyond them, in a folded step";
    EXPECT_EQ(r.at("legendMismatches"), Json::array());
    EXPECT_TRUE(rendered.console.empty()) << rendered.console.front();
}

// A sender on a device that is not registered, then a sender added and
// re_register: the page shows the left-out sender with the reason, and the
// step's diff of product.json with the new sender in it.
TEST_F(Report, ALeftOutSenderAndAStepsFileDiffShowOnThePage)
{
    testsupport::TempDir dir;
    const std::string config = dir.File("config/");
    const std::string page = dir.File("run.html");
    const std::string scenario = dir.File("scenario.json");
    std::ofstream(scenario) << R"([{"update_video_sender": {"op": "add", "record": {"device": "dev1", "label": "vs2"}}},
                                  {"re_register": {}}])";
    std::vector<std::string> args = hosttest::TestingArgs(config);
    args.insert(args.end(), {"--device", hosttest::ExamplePath("left-out-device.json"), "--scenario", scenario,
                             "--report", page});
    const hosttest::HostRun run = hosttest::RunNmosHost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Without --files stdout carries no "files" event; the page still has the diffs.
    EXPECT_TRUE(hosttest::Events(run.out, "files").empty());

    // Step 0 is the set-up, step 1 adds the sender and step 2 is re_register. vs2 must be among
    // the resources although it came only with the scenario.
    const Rendered rendered = InBrowser(page, {"video_sender_vs2", "video_sender_vs1"}, {0, 1, 2});
    const Json& r = rendered.result;
    ASSERT_TRUE(r.is_object()) << r;
    EXPECT_EQ(r.at("missingResources"), Json::array());
    EXPECT_EQ(r.at("leftOut"), Json::parse(R"([["video_sender","vs9","device cam9 is not registered"]])"));
    ASSERT_TRUE(r.at("diffs").contains("step-2")) << r.at("diffs");
    bool listed = false;
    // A step can have diffs of several files. Those of other files are passed over, and listed
    // becomes true once any added line of a product.json diff names the new sender.
    for (const Json& diff : r.at("diffs").at("step-2")) {
        if (diff.at("summary").get<std::string>().rfind("diff of product.json", 0) != 0)
            continue;
        // The quotes are part of the search, so only the complete name matches and not a longer
        // one that begins with it.
        for (const Json& line : diff.at("added"))
            listed = listed || line.get<std::string>().find("\"video_sender_vs2\"") != std::string::npos;
    }
    EXPECT_TRUE(listed) << r.at("diffs");
    EXPECT_FALSE(r.at("diffs").contains("step-1")) << "adding a record writes no file";
    EXPECT_TRUE(rendered.console.empty()) << rendered.console.front();
}

// --serve: a PATCH from a real client is a step of its own on the page,
// titled by the request, with its row and the status it caused.
TEST_F(Report, ARequestToTheServedNodeIsAStepOnThePage)
{
    testsupport::TempDir dir;
    const std::string page = dir.File("run.html");
    // The node has to be running while the test sends requests, so the program is started as a
    // child with its path as the first argument, instead of through RunNmosHost, which returns the
    // exit code of a finished run.
    std::vector<std::string> command{hosttest::NmosHostPath()};
    for (const std::string& arg : hosttest::TestingArgs(dir.File("config/")))
        command.push_back(arg);
    for (const std::string& arg : {std::string("--serve"), std::string("0"), std::string("--serve-for"),
                                   std::string("60"), std::string("--report"), page})
        command.push_back(arg);
    testsupport::ChildProcess child(command, testsupport::ChildProcess::Capture::OutAndErr);
    std::string out, err;
    // The test does not know the port beforehand, since the command line says 0. ServedPort gets
    // it from the running child, and a result that is not positive ends the test before any
    // request is sent.
    const int port = hosttest::ServedPort(child, out, err);
    ASSERT_GT(port, 0) << err;
    // The resource ids are not fixed in the test, so the path of the PATCH is built from the first
    // receiver that the node itself lists.
    const Json receivers = testsupport::Http("GET", port, "/x-nmos/node/v1.3/receivers/").Json();
    ASSERT_TRUE(receivers.is_array() && !receivers.empty()) << receivers;
    const std::string path =
        "/x-nmos/connection/v1.1/single/receivers/" + receivers[0].at("id").get<std::string>() + "/staged";
    EXPECT_EQ(200, testsupport::Http("PATCH", port, path,
                                     R"({"master_enable": true, "activation": {"mode": "activate_immediate"}})")
                       .status);
    // SIGINT asks the node to end in order, and the exit status below proves that it did so
    // instead of dying from the signal. The output is read to its end before Wait: a child blocked
    // on a full pipe would never exit. The report is read only after that.
    ASSERT_TRUE(child.Signal(SIGINT));
    ASSERT_TRUE(child.ReadAll(out, err, std::chrono::seconds(30))) << err;
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    // Searches the file as written, without the browser. The GET above is not counted, because it
    // changes nothing.
    EXPECT_NE(std::string::npos,
              testsupport::ReadFile(page).find(", http: 1 request to change something, 1 accepted</p>"));

    const Rendered rendered = InBrowser(page, {}, {0, 1});
    const Json& r = rendered.result;
    ASSERT_TRUE(r.is_object()) << r;
    EXPECT_EQ(r.at("missingSteps"), Json::array());
    const std::string title = r.at("stepTitles").value("step-1", "");
    EXPECT_EQ(0u, title.rfind("step 1 HTTP PATCH " + path + ": 200", 0)) << title;
    EXPECT_NE(std::string::npos, title.find("1 status")) << title;
    ASSERT_EQ(1u, r.at("httpRows").size()) << r.at("httpRows");
    EXPECT_EQ("PATCH " + path + " answered 200", r.at("httpRows")[0].at(2)) << r.at("httpRows");
    EXPECT_TRUE(rendered.console.empty()) << rendered.console.front();
}

TEST_F(Report, EachRegistrationStepIsOnThePage)
{
    // Declared before the run and destroyed at the end of the test, so the registry answers for as
    // long as nmos-host needs it.
    nmoshost::RegistryStandIn registry;
    testsupport::TempDir dir;
    Json device = Json::parse(testsupport::ReadFile(hosttest::ExamplePath("registry-device.json")));
    // The example file cannot know which port the registry got, so the device is written again
    // with the port put in.
    device["general"]["port"] = registry.Port();
    std::ofstream(dir.File("device.json")) << device.dump();
    const std::string page = dir.File("run.html");
    std::vector<std::string> args = hosttest::TestingArgs(dir.File("config/"));
    for (const std::string& arg : {std::string("--register"), std::string("--device"), dir.File("device.json"),
                                   std::string("--scenario"), hosttest::ExamplePath("registry-scenario.json"),
                                   std::string("--report"), page})
        args.push_back(arg);
    const hosttest::HostRun run = hosttest::RunNmosHost(args, std::chrono::milliseconds(20000));
    ASSERT_EQ(0, run.exitCode) << run.err;

    const Rendered rendered = InBrowser(page, {}, {});
    const Json& r = rendered.result;
    ASSERT_TRUE(r.is_object()) << r;
    const std::string url = "http://127.0.0.1:" + std::to_string(registry.Port()) + "/x-nmos/registration/v1.3";
    std::vector<std::string> kinds;
    for (const Json& row : r.at("registryRows")) {
        const std::string text = row.at(2);
        // The first word of the third cell is the kind of the row: a text that starts with
        // "registered " gives "registered". A text without a space is taken whole.
        kinds.push_back(text.substr(0, text.find(' ')));
        if (kinds.back() == "registered") {
            EXPECT_NE(std::string::npos, text.find(url)) << text;
        }
    }
    // front() and back() below need at least one element, so an empty list has to end the test
    // here.
    ASSERT_FALSE(kinds.empty()) << r.at("registryRows");
    // The order matters only at the ends: finding the registry comes first and deleting last.
    // "registered" and "updated" may stand anywhere in the list.
    EXPECT_EQ("found", kinds.front());
    EXPECT_NE(kinds.end(), std::find(kinds.begin(), kinds.end(), "registered"));
    EXPECT_NE(kinds.end(), std::find(kinds.begin(), kinds.end(), "updated"));
    EXPECT_EQ("deleted", kinds.back());
    EXPECT_TRUE(rendered.console.empty()) << rendered.console.front();
}

// A replay whose recording was changed: each difference is listed on the
// page, at its step.
TEST_F(Report, AReplaysDifferencesFromTheRecordingShowOnThePage)
{
    testsupport::TempDir dir;
    const std::string recording = dir.File("run.jsonl");
    // Recording and replay get separate configuration directories, so files left by the first run
    // cannot influence the second.
    std::vector<std::string> record = hosttest::TestingArgs(dir.File("recorded/"));
    record.insert(record.end(), {"--record", recording});
    ASSERT_EQ(hosttest::RunNmosHost(record).exitCode, 0);
    // The recorded get_nmos_status said true; make it say false.
    std::string text = testsupport::ReadFile(recording);
    const std::size_t at = text.find("\"op\":\"get_nmos_status\"");
    ASSERT_NE(at, std::string::npos);
    // Searching from the operation's position finds the first true result after it. This relies on
    // "op" standing before "result" in the record and on JSON without spaces.
    const std::size_t result = text.find("\"result\":true", at);
    ASSERT_NE(result, std::string::npos);
    // 13 is the length of the text searched for, quotes and colon included. The new text is one
    // character longer, which does no harm as the recording is read line by line by its JSON.
    text.replace(result, 13, "\"result\":false");
    std::ofstream(recording, std::ios::binary | std::ios::trunc) << text;

    const std::string page = dir.File("replay.html");
    std::vector<std::string> replay = hosttest::TestingArgs(dir.File("replayed/"));
    replay.insert(replay.end(), {"--replay", recording, "--report", page});
    const hosttest::HostRun run = hosttest::RunNmosHost(replay);
    // A replay that ran to its end but differed from the recording exits with 4, not 0.
    ASSERT_EQ(run.exitCode, 4) << run.err;
    // The number is taken from stdout instead of being fixed here, because one changed result may
    // lead to more than one diagnostic. The page must then show the same number.
    std::size_t differences = 0;
    for (const Json& d : hosttest::Events(run.out, "diagnostic"))
        differences += d.value("code", "") == "replay_difference" ? 1 : 0;
    ASSERT_GT(differences, 0u);

    const Rendered rendered = InBrowser(page, {}, {});
    const Json& r = rendered.result;
    ASSERT_TRUE(r.is_object()) << r;
    EXPECT_EQ(r.at("differences"), differences);
    // What each step changed in the node, as in a run of its own.
    EXPECT_EQ(r.at("changes").at("step-5"), Json::parse(R"(["video_flow_vs1 attributes.frame_rate 59.94 to 50",
        "video_flow_vs1 notifications 1 to 2", "video_sender_vs1 notifications 1 to 2"])"));
    EXPECT_EQ(r.at("changes").at("step-8"), Json::array({"the node is gone"}));
    EXPECT_TRUE(rendered.console.empty()) << rendered.console.front();
}

// A product.json with one small device and one too large to show unfolded.
std::string ProductWith(std::size_t largeSenders)
{
    Json resources = Json::object();
    resources["device_cam"] = {{"type", "device"}};
    resources["device_big"] = {{"type", "device"}};
    // The name contains markup on purpose, to show that it reaches the page as text. Each parent
    // must repeat the key above it exactly, as the chain from sender over flow and source to the
    // device is made of these names.
    resources["video_source_<b>x</b>"] = {{"type", "source"}, {"parent", "device_cam"}};
    resources["video_flow_<b>x</b>"] = {{"type", "flow"}, {"parent", "video_source_<b>x</b>"}};
    resources["video_sender_<b>x</b>"] = {{"type", "sender"},
                                          {"parent", "video_flow_<b>x</b>"},
                                          {"interface_bindings", {"eth0"}},
                                          {"destination_ip", {"239.1.1.1"}},
                                          {"destination_port", {5004}},
                                          {"source_port", {5004}}};
    // Each round adds a source, a flow and a sender below device_big, so 120 senders make 360
    // resources.
    for (std::size_t i = 0; i < largeSenders; ++i) {
        const std::string n = std::to_string(i);
        resources["audio_source_a" + n] = {{"type", "source"}, {"parent", "device_big"}};
        resources["audio_flow_a" + n] = {{"type", "flow"}, {"parent", "audio_source_a" + n}};
        resources["audio_sender_a" + n] = {{"type", "sender"}, {"parent", "audio_flow_a" + n}};
    }
    return Json({{"node", {{"resources", resources}}}}).dump(4);
}

// Builds the report's input by hand and calls RenderReport and WriteReport directly, which allows
// left-out records, differences and a large device on one page without a run of nmos-host.
TEST_F(Report, LeftOutResourcesDifferencesAndLargeDevicesRenderAsTheEventsSay)
{
    nmoshost::ReportInput input;
    input.title = "check";
    input.events = {
        Json::parse(R"({"event":"diagnostic","t_ms":0,"step":0,"severity":"warning","source":"check",
                        "code":"left_out","kind":"video_sender","name":"vs9",
                        "reason":"device cam9 is not registered","text":"video sender vs9 is left out"})"),
        Json::parse(R"({"event":"call","t_ms":1,"step":0,"op":"start","result":true})"),
        // No "step": it belongs to the step whose call follows.
        Json::parse(R"({"event":"status","t_ms":2,"list":"info","status":{"name":"vr1"}})"),
        Json::parse(R"({"event":"call","t_ms":3,"step":1,"op":"activate","by":"controller","result":true})"),
        Json::parse(R"({"event":"diagnostic","t_ms":4,"step":2,"severity":"error","source":"replay",
                        "code":"replay_difference","what":"result","expected":true,"actual":false,
                        "text":"step 2 returned false, recorded true"})"),
        Json::parse(R"({"event":"call","t_ms":4,"step":2,"op":"stop","result":false})"),
    };
    // The second field tells whether the file was written: node.json has false and no content, and
    // the page says "not written" for it.
    input.files = {{"product.json", true, ProductWith(120)}, {"node.json", false, ""}};

    testsupport::TempDir dir;
    const std::string page = dir.File("check.html");
    std::string error;
    ASSERT_TRUE(nmoshost::WriteReport(page, nmoshost::RenderReport(input), error)) << error;

    // Senders are numbered from 0, so audio_sender_a119 is the last of 120. It must be found even
    // though its device starts folded.
    const Rendered rendered = InBrowser(page, {"video_sender_<b>x</b>", "audio_sender_a119"}, {0, 1, 2});
    const Json& r = rendered.result;
    ASSERT_TRUE(r.is_object()) << r;
    EXPECT_EQ(r.value("scriptError", true), false);
    EXPECT_EQ(r.at("leftOut"), Json::parse(R"([["video_sender","vs9","device cam9 is not registered"]])"));
    EXPECT_EQ(r.at("missingResources"), Json::array());
    EXPECT_EQ(r.at("missingSteps"), Json::array());
    // Host names are text on the page, never markup.
    EXPECT_EQ(r.at("hostNames").value("video_sender_<b>x</b>", ""), "<b>x</b>");
    EXPECT_EQ(r.at("differences"), 1);
    EXPECT_EQ(r.at("closedDevices"), 1); // the 360-resource device starts folded
    // The source, the flow and the sender below device_cam; the device itself gets no box.
    EXPECT_EQ(r.at("diagramBoxes"), 3);  // only the small device is drawn
    ASSERT_EQ(r.at("files").size(), 2u);
    EXPECT_EQ(r.at("files")[0].get<std::string>().rfind("product.json ", 0), 0u);
    EXPECT_EQ(r.at("files")[1], "node.json: not written");
    EXPECT_TRUE(rendered.console.empty()) << rendered.console.front();
}

// The page's counts say what the summary line says; the http part only
// when the node served.
TEST(ReportText, TheCountsNameTheServedRequestsOnlyWhenServing)
{
    const Json serving = Json::parse(R"({"event":"serving","t_ms":0,"step":0,"url":"http://127.0.0.1:1/"})");
    const Json accepted = Json::parse(R"({"event":"http","t_ms":1,"step":1,"method":"PATCH","path":"/a","status":202})");
    const Json refused = Json::parse(R"({"event":"http","t_ms":2,"step":2,"method":"PATCH","path":"/a","status":400})");
    const Json call = Json::parse(R"({"event":"call","t_ms":3,"step":1,"op":"start","result":true})");
    struct Case {
        std::vector<Json> events;
        const char* counts;
    };
    // The "serving" event alone brings in the http part, even with no request. In the last case
    // the statuses 202 and 400 give two requests, of which only the first counts as accepted.
    const Case cases[] = {
        {{call}, "1 call, 0 statuses, 0 messages, 0 diagnostics, 0 exceptions</p>"},
        {{serving}, "0 calls, 0 statuses, 0 messages, 0 diagnostics, 0 exceptions, "
                    "http: 0 requests to change something, 0 accepted</p>"},
        {{serving, accepted, refused}, "0 calls, 0 statuses, 0 messages, 0 diagnostics, 0 exceptions, "
                                       "http: 2 requests to change something, 1 accepted</p>"},
    };
    for (const Case& c : cases) {
        nmoshost::ReportInput input;
        input.title = "counts";
        input.events = c.events;
        const std::string html = nmoshost::RenderReport(input);
        // The search takes in the opening and the closing tag, so the counts must fill the
        // paragraph exactly. For the first case this also proves that no http part follows.
        EXPECT_NE(std::string::npos, html.find(std::string("<p class=\"counts\">") + c.counts)) << c.counts;
    }
}

// Valid UTF-8 passes unchanged, and both kinds of quote are escaped along with the markup
// characters. In the invalid cases each byte gets a replacement character of its own: the cut
// sequence of two bytes gives two, the surrogate of three bytes gives three.
TEST(ReportText, HtmlEscapesMarkupAndReplacesBytesThatAreNotUtf8)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&#39;"},
        {"Studio Node \xc3\xbc", "Studio Node \xc3\xbc"},
        {"vs\xff", "vs\xef\xbf\xbd"},
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},         // cut sequence
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},         // overlong
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // surrogate
        {"\xf0\x9f\x8e\xa5", "\xf0\x9f\x8e\xa5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nmoshost::Html(c.first), c.second) << c.first;
}

// The empty stdout and the absent product.json together show that the path of the report is tried
// before the node starts or any file is written; the exit code for this is 2.
TEST(ReportCommand, AReportThatCannotBeWrittenStopsBeforeAnythingRuns)
{
    testsupport::TempDir dir;
    const std::string config = dir.File("config/");
    std::vector<std::string> args = hosttest::TestingArgs(config);
    args.insert(args.end(), {"--report", dir.File("no/such/dir/run.html")});
    const hosttest::HostRun run = hosttest::RunNmosHost(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("cannot write the report " + dir.File("no/such/dir/run.html") +
                           ": No such file or directory"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(testsupport::FileExists(config + "product.json"));
}

} // namespace
