// The listing rules without a node (--check) and the same findings before
// the start of a normal run: a table of the mistakes a host engineer makes
// in a device or scenario file, each with its exact diagnostic and exit.

#include "tests/host/HostProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>

namespace {

using hosttest::HostRun;
using hosttest::RunNmosHost;
using Json = nlohmann::ordered_json;

// One interface, one clock clk0, one device dev1 and a video sender vs1 on
// it: clean under the listing rules.
Json BaseDevice()
{
    // Parsed anew on every call, so a caller may change its copy freely. The parts hold each other
    // up: both video records need dev1 and eth0, and the sources need clk0. Take one away and the
    // findings of nearly every row change. The receiver vr1 is there for rows about receivers, and
    // rows that alter the interfaces have to keep it valid as well.
    return Json::parse(R"({
        "general": {"label": "t", "redundant_interfaces": false,
                    "interfaces": [{"name": "eth0", "mac_address": "02:00:00:00:00:01",
                                    "ip_address": "192.168.10.20"}],
                    "clocks": [{"name": "clk0", "ref_type": "ptp"}]},
        "devices": [{"name": "dev1"}],
        "video_senders": [{"device": "dev1", "label": "vs1", "interface_bindings": ["eth0"]}],
        "video_receivers": [{"device": "dev1", "label": "vr1", "interface_bindings": ["eth0"]}]
    })");
}

// Mirrors the fields of one diagnostic event. The same values also build the line on standard
// error, where place and member are joined by a dot, as in video_senders[1].device.
struct Expected {
    // Decides the exit code of --check in the table: 0 without findings, 3 when there are only
    // warnings, 2 as soon as one is an error, even with a warning beside it.
    std::string severity;
    // Besides being compared, it tells the test which file to expect: unknown_resource and
    // unknown_name belong to the scenario, the other codes to the device file.
    std::string code;
    // A record with its index from 0, such as devices[1], or for a scenario the step counted from
    // 1 with its operation, such as "step 1: activate".
    std::string place;
    // May carry an index of its own: interface_bindings[1] means that just the second binding is
    // at fault, plain interface_bindings the whole list.
    std::string member;
    std::string text;
};

// One deliberate change to a clean device, an optional scenario and everything --check must then
// report. A change should cause only the findings listed, so several rows also adjust records they
// are not about.
struct Mistake {
    // Shown with failures through SCOPED_TRACE; since all rows run inside one test, it is what
    // tells them apart.
    const char* what;
    std::function<void(Json&)> change; // applied to BaseDevice()
    std::string scenario;              // "" for none
    int exitCode;                      // of --check
    // In the order the host reports them, because the test compares by position.
    std::vector<Expected> diagnostics;
};

// Built on the first call and shared by reference afterwards. The change functions get the device
// as an argument and capture nothing, so running one row leaves the others as they were.
const std::vector<Mistake>& Mistakes()
{
    // Positions matter: two tests below take row 1, the sender vs9 on the device cam9, by its
    // index. Add new rows after it, or those tests will check another mistake.
    static const std::vector<Mistake> mistakes = {
        {"clean", [](Json&) {}, "", 0, {}},
        {"a sender on a device that is not registered",
         [](Json& d) { d["video_senders"].push_back({{"device", "cam9"}, {"label", "vs9"}}); }, "", 3,
         {{"warning", "left_out", "video_senders[1]", "device",
           "the listing leaves video_sender vs9 out: device cam9 is not registered"}}},
        {"an input on a misspelt device",
         [](Json& d) { d["inputs"] = Json::array({{{"device", "dev2"}, {"name", "in1"}}}); }, "", 3,
         {{"warning", "left_out", "inputs[0]", "device",
           "the listing leaves input in1 out: device dev2 is not registered; did you mean dev1?"}}},
        {"an interface binding that names no interface",
         [](Json& d) { d["video_senders"][0]["interface_bindings"] = {"eth9"}; }, "", 3,
         {{"warning", "unknown_interface", "video_senders[0]", "interface_bindings[0]",
           "interface eth9 is not one of general.interfaces; did you mean eth0?"}}},
        {"a receiver bound to no interface", [](Json& d) { d["video_receivers"][0].erase("interface_bindings"); },
         "", 3,
         {{"warning", "unknown_interface", "video_receivers[0]", "interface_bindings",
           "leg 0 is bound to no interface: add \"interface_bindings\": [\"eth0\"]"}}},
        {"a sender without bindings on a redundant node",
         [](Json& d) {
             // Turns the node into one with two legs, so that each sender and receiver is expected
             // to bind two interfaces.
             d["general"]["redundant_interfaces"] = true;
             d["general"]["interfaces"].push_back({{"name", "eth1"}});
             // Removes the list altogether, which gives one finding for both legs. The next row
             // keeps one binding and gets two findings instead.
             d["video_senders"][0].erase("interface_bindings");
             // The receiver would otherwise keep its single binding and add findings of its own to
             // those of the sender.
             d["video_receivers"][0]["interface_bindings"] = {"eth0", "eth1"};
         },
         "", 3,
         {{"warning", "unknown_interface", "video_senders[0]", "interface_bindings",
           "legs 0 and 1 are bound to no interface: add \"interface_bindings\": [\"eth0\", \"eth1\"]"}}},
        {"one binding on a redundant node",
         [](Json& d) {
             // The sender keeps its one binding to eth0. That is reported twice: once because the
             // list is shorter than the two legs, and once because leg 1 has no interface.
             d["general"]["redundant_interfaces"] = true;
             d["general"]["interfaces"].push_back({{"name", "eth1"}});
             d["video_receivers"][0]["interface_bindings"] = {"eth0", "eth1"};
         },
         "", 3,
         {{"warning", "leg_missing", "video_senders[0]", "interface_bindings",
           "only one element in interface_bindings but general.redundant_interfaces is true: the second leg is "
           "listed with its defaults"},
          {"warning", "unknown_interface", "video_senders[0]", "interface_bindings[1]",
           "leg 1 is bound to no interface: add its element, as in \"interface_bindings\": [\"eth0\", \"eth1\"]"}}},
        {"one name in two sender kinds",
         [](Json& d) {
             // Takes the label of the video sender in the base device. The binding to eth0 is
             // needed to keep an unknown_interface finding away, and Json::array makes the single
             // record a list, as the file format requires.
             d["audio_senders"] = Json::array({{{"device", "dev1"}, {"label", "vs1"}, {"interface_bindings", {"eth0"}}}});
         },
         "", 3,
         {{"warning", "shared_name", "audio_senders[0]", "label",
           "video_sender and audio_sender are both named vs1: each keeps its own node resource, but a status "
           "carries the name only, so the host cannot tell which of them was activated or deactivated, and "
           "operations by name alone use the video_sender; give each kind its own name to tell them apart"}}},
        {"a sender name with a NUL byte",
         [](Json& d) { d["video_senders"][0]["label"] = std::string("v\0s", 3); }, "", 2,
         {{"error", "unreadable_name", "video_senders[0]", "label",
           "the video_sender label v\\x00s holds a NUL byte at offset 1, which no node can read: the plug-in "
           "refuses to add it"}}},
        {"a device name with a NUL byte, and its resources",
         [](Json& d) {
             // The length must be given: built from the literal alone, the string would end before
             // the NUL and equal the valid name dev1. With 5 characters the NUL sits at offset 4,
             // as the message says.
             d["devices"][0]["name"] = std::string("dev1\0", 5);
             // The receiver vr1 names dev1 too and would be left out like the sender, adding a
             // third finding.
             d["video_receivers"] = Json::array();
         },
         "", 2,
         {{"error", "unreadable_name", "devices[0]", "name",
           "the device name dev1\\x00 holds a NUL byte at offset 4, which no node can read: the plug-in refuses to "
           "add it"},
          {"warning", "left_out", "video_senders[0]", "device",
           "the listing leaves video_sender vs1 out: device dev1 is not registered"}}},
        {"a frame rate without a text", [](Json& d) { d["video_senders"][0]["frame_rate"] = 99; }, "", 2,
         {{"error", "no_text", "video_senders[0]", "frame_rate",
           "frame_rate 99 has no text in the plug-in's table: StartNmos would throw map::at"}}},
        {"a frame rate without a text on a left-out sender",
         [](Json& d) {
             // The same 99 that is an error in the row before. Here the sender never reaches the
             // listing, so its frame rate is not looked up and the exit is 3, not 2.
             d["video_senders"][0]["frame_rate"] = 99;
             d["video_senders"][0]["device"] = "cam9";
         },
         "", 3,
         {{"warning", "left_out", "video_senders[0]", "device",
           "the listing leaves video_sender vs1 out: device cam9 is not registered"}}},
        {"a clock type without a text", [](Json& d) { d["general"]["clocks"][0]["ref_type"] = 7; }, "", 2,
         {{"error", "no_text", "general.clocks[0]", "ref_type",
           "ref_type 7 has no text in the plug-in's table: StartNmos would throw map::at"}}},
        {"no clock clk0 for the sources", [](Json& d) { d["general"]["clocks"][0]["name"] = "ptp0"; }, "", 3,
         {{"warning", "unknown_clock", "general", "clocks",
           "the sources name clock clk0 (source.json), which general.clocks does not have; add {\"name\": "
           "\"clk0\", \"ref_type\": \"ptp\"} to general.clocks"}}},
        {"a clock named nearly clk0", [](Json& d) { d["general"]["clocks"][0]["name"] = "clk_0"; }, "", 3,
         {{"warning", "unknown_clock", "general", "clocks",
           "the sources name clock clk0 (source.json), which general.clocks does not have; did you mean clk_0? "
           "(rename it clk0)"}}},
        {"two legs on a single-leg node",
         [](Json& d) {
             // Two empty objects are enough, since the finding depends on the number of legs and
             // not on what they contain.
             d["video_senders"][0]["legs"] = Json::array({Json::object(), Json::object()});
         },
         "", 3,
         {{"warning", "leg_ignored", "video_senders[0]", "legs",
           "two legs but general.redundant_interfaces is false: the second is not listed"}}},
        {"one leg on a redundant node",
         [](Json& d) {
             d["general"]["redundant_interfaces"] = true;
             // A complete second interface, so that the short list of legs stays the only thing to
             // report.
             d["general"]["interfaces"].push_back(
                 {{"name", "eth1"}, {"mac_address", "02:00:00:00:00:02"}, {"ip_address", "192.168.20.20"}});
             // Both bindings are present, which separates this row from the one with a single
             // binding: the code is leg_missing again, but the member is legs and there is no
             // second finding.
             d["video_senders"][0]["interface_bindings"] = {"eth0", "eth1"};
             d["video_senders"][0]["legs"] = Json::array({Json::object()});
             d["video_receivers"][0]["interface_bindings"] = {"eth0", "eth1"};
         },
         "", 3,
         {{"warning", "leg_missing", "video_senders[0]", "legs",
           "only one element in legs but general.redundant_interfaces is true: the second leg is listed with its "
           "defaults"}}},
        {"an empty sender name", [](Json& d) { d["video_senders"][0]["label"] = ""; }, "", 3,
         {{"warning", "empty_name", "video_senders[0]", "label",
           "the video_sender has no label; it is listed as \"video_sender_\""}}},
        {"no registry to reach", [](Json& d) { d["general"]["enable_unicast"] = false; }, "", 3,
         {{"warning", "no_registry", "general", "registry_mode",
           "the node can reach no registry: registry_mode is not 1 (no configured registry) and enable_unicast is "
           "false (no unicast DNS-SD); it runs peer to peer"}}},
        {"a device given twice", [](Json& d) { d["devices"].push_back({{"name", "dev1"}}); }, "", 3,
         {{"warning", "duplicate_name", "devices[1]", "name",
           "a second device dev1: the plug-in refuses to add it again"}}},
        {"a scenario naming the host's name instead of the node's", [](Json&) {},
         R"([{"activate": {"resource": "vr1"}}])", 3,
         {{"warning", "unknown_resource", "step 1: activate", "resource",
           "activate names vr1, which the listing does not give; did you mean video_receiver_vr1?"}}},
        {"a host step naming a sender the device does not have", [](Json&) {},
         R"([{"set_sender_ipmx_connection_status": {"sender": "vs9", "status": "connected"}}])", 3,
         {{"warning", "unknown_name", "step 1: set_sender_ipmx_connection_status", "sender",
           "set_sender_ipmx_connection_status names sender vs9, which the device file does not list; did you mean "
           "vs1?"}}},
        {"a host step naming a sender the scenario adds first", [](Json&) {},
         R"([{"update_video_sender": {"op": "add", "record": {"device": "dev1", "label": "vs9"}}},
             {"set_sender_ipmx_connection_status": {"sender": "vs9", "status": "connected"}}])",
         0, {}},
    };
    return mistakes;
}

// Files() writes the input of one row and returns only the options that name it. The tests add
// --check or the options of a normal run, so the same row can serve both ways.
class DeviceCheck : public ::testing::Test {
protected:
    // The device file and, when given, the scenario file of a mistake.
    std::vector<std::string> Files(const Mistake& mistake)
    {
        // A fresh base for every row, or the changes of earlier rows would pile up.
        Json device = BaseDevice();
        mistake.change(device);
        std::ofstream(m_dir.File("device.json")) << device.dump(2);
        std::vector<std::string> args = {"--device", m_dir.File("device.json")};
        // A scenario file from an earlier row may still lie in the directory. It has no effect,
        // because without the option the host is not told of it.
        if (!mistake.scenario.empty()) {
            std::ofstream(m_dir.File("scenario.json")) << mistake.scenario;
            args.insert(args.end(), {"--scenario", m_dir.File("scenario.json")});
        }
        return args;
    }

    // GoogleTest builds a new fixture for each test, so the directory is shared by the rows of one
    // test but not between tests. It outlives the runs that read the returned paths.
    testsupport::TempDir m_dir;
};

// Checks every finding twice, as an event on standard output and as a line on standard error, so
// the two forms cannot drift apart.
TEST_F(DeviceCheck, EachMistakeGivesItsDiagnosticAndExit)
{
    for (const Mistake& mistake : Mistakes()) {
        // Adds the row's description to any failure in this turn of the loop and is dropped at its
        // end.
        SCOPED_TRACE(mistake.what);
        std::vector<std::string> args = Files(mistake);
        args.push_back("--check");
        const HostRun run = RunNmosHost(args);
        EXPECT_EQ(mistake.exitCode, run.exitCode) << run.err;
        const std::vector<Json> got = hosttest::Events(run.out, "diagnostic");
        // Guards the indexing below. Being fatal, it ends the whole test, so rows after one with a
        // wrong count are not run until that one is put right.
        ASSERT_EQ(mistake.diagnostics.size(), got.size()) << run.out;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Expected& want = mistake.diagnostics[i];
            EXPECT_EQ(want.severity, got[i].at("severity"));
            // Tells findings of the listing rules from those that arise during a start, which
            // carry the source "controller".
            EXPECT_EQ("check", got[i].at("source"));
            EXPECT_EQ(want.code, got[i].at("code"));
            EXPECT_EQ(want.place, got[i].at("place"));
            EXPECT_EQ(want.member, got[i].at("member"));
            EXPECT_EQ(want.text, got[i].at("text"));
            // Stays 0 even when the place says step 1, as under --check no step is ever run.
            EXPECT_EQ(0, got[i].at("step"));
            // A new code that concerns the scenario must be added to this condition, or the test
            // will look for its finding under device.json.
            const std::string file = want.code != "unknown_resource" && want.code != "unknown_name"
                                         ? m_dir.File("device.json")
                                         : m_dir.File("scenario.json");
            EXPECT_EQ(file, got[i].at("file"));
            // The same finding on standard error, with its file and place.
            EXPECT_NE(std::string::npos, run.err.find("nmos-host: " + want.severity + ": " + file + ": " +
                                                      want.place + "." + want.member + ": " + want.text))
                << run.err;
        }
        // Nothing but the findings: no plug-in, no node, no files.
        EXPECT_EQ(got.size(), hosttest::Lines(run.out).size());
    }
}

// Covers the extra fields of a left_out event, which the table does not compare. They give a
// program the parts of the sentence without parsing it.
TEST_F(DeviceCheck, LeftOutResourcesNameTheirKindNameAndReason)
{
    std::vector<std::string> args = Files(Mistakes()[1]);
    args.push_back("--check");
    const HostRun run = RunNmosHost(args);
    const std::vector<Json> got = hosttest::Events(run.out, "diagnostic");
    ASSERT_EQ(1u, got.size()) << run.out;
    EXPECT_EQ("video_sender", got[0].at("kind"));
    EXPECT_EQ("vs9", got[0].at("name"));
    // The part of the text after "the listing leaves video_sender vs9 out: ".
    EXPECT_EQ("device cam9 is not registered", got[0].at("reason"));
    // The names that would have been accepted here. They are given even though cam9 is too far
    // from dev1 for the text to suggest it, unlike dev2 in the row about the input.
    EXPECT_EQ(Json::array({"dev1"}), got[0].at("valid"));
}

// The same mistake that makes --check exit with 3 must not stop a normal run: the finding is
// printed first, then the node starts.
TEST_F(DeviceCheck, WithoutCheckTheFindingsComeBeforeTheStartAndTheRunGoesOn)
{
    // Receives the configuration of the run, while the device file stays in the fixture's own
    // directory.
    testsupport::TempDir config;
    std::vector<std::string> args = hosttest::TestingArgs(config.Path());
    // Row 1 has no scenario, so only --device is added and the --scenario below is the only one.
    for (const std::string& arg : Files(Mistakes()[1]))
        args.push_back(arg);
    args.insert(args.end(), {"--scenario", hosttest::ExamplePath("empty-scenario.json")});
    const HostRun run = RunNmosHost(args);
    EXPECT_EQ(0, run.exitCode) << run.err;
    const std::vector<std::string> lines = hosttest::Lines(run.out);
    ASSERT_FALSE(lines.empty());
    // The very first line has to be the finding. A line that is not JSON throws here and fails the
    // test.
    const Json first = Json::parse(lines[0]);
    EXPECT_EQ("diagnostic", first.at("event"));
    EXPECT_EQ("left_out", first.at("code"));
    bool started = false;
    std::vector<std::string> startDiagnostics;
    for (const std::string& line : lines) {
        const Json event = Json::parse(line);
        // The order of the conditions matters: at() throws on a missing member, so op and result
        // are read only once the event is known to be a call. Once true, started stays true.
        started = started || (event.at("event") == "call" && event.at("op") == "start" && event.at("result") == true);
        // Leaves out the finding checked above, whose source is not the controller, and collects
        // only what the start itself reported.
        if (event.at("event") == "diagnostic" && event.at("source") == "controller")
            startDiagnostics.push_back(event.at("text"));
    }
    EXPECT_TRUE(started) << run.out;
    // The start pushes every video sender's format, the left-out one too.
    EXPECT_EQ(std::vector<std::string>{"start: the plug-in looked up a sender that it did not list at the start; "
                                       "the listing left out video_sender vs9"},
              startDiagnostics);
    // The left_out finding is the warning and the lookup during the start is the error. The
    // summary counts both, yet the exit code above is still 0.
    EXPECT_NE(std::string::npos, run.err.find("diagnostics: 1 error, 1 warning")) << run.err;
}

} // namespace
