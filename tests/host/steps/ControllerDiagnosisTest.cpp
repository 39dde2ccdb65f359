// Controller events and plug-in lookups that fail say why: a table of
// scenario mistakes against the built-in sample device, each with the exact
// diagnostic of its step and the run's exit status.

#include "tests/host/HostProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using hosttest::HostRun;
using hosttest::RunNmosHost;
using Json = nlohmann::ordered_json;

// One row of the table. code, text and suggestion are compared in full with the diagnostic's
// members of the same names, so a change of wording in the host has to be made here too.
struct Mistake {
    const char* what;
    std::string step; // the one scenario step
    bool start;       // false: --no-start
    std::string code;
    // Expected twice: as the diagnostic's text on standard output, and on standard error behind
    // the prefix that names step 1.
    std::string text;
    // When it is not empty, it must also be one of the names in the diagnostic's "valid" list.
    std::string suggestion; // "" for none
};

// The table is built on the first call and kept, so the reference stays valid for the rest of the
// run. Steps are raw strings, which lets their JSON quotes stand without escapes.
const std::vector<Mistake>& Mistakes()
{
    static const std::vector<Mistake> mistakes = {
        {"the host's name instead of the node's", R"({"activate": {"resource": "vr1"}})", true, "no_such_resource",
         "activate: the node has no resource vr1; did you mean video_receiver_vr1?", "video_receiver_vr1"},
        {"a resource that does not exist", R"({"deactivate": {"resource": "video_receiver_vr9"}})", true,
         "no_such_resource", "deactivate: the node has no resource video_receiver_vr9; did you mean video_receiver_vr1?",
         "video_receiver_vr1"},
        {"a resource the plug-in does not name", R"({"activate": {"resource": "input_in1"}})", true, "naming_failed",
         "activate: no host name maps to input_in1 (the plug-in names only the senders and receivers it listed at "
         "the start)",
         ""},
        {"an activation before the start", R"({"activate": {"resource": "video_receiver_vr1"}})", false,
         "node_not_running", "activate: no node is running; start it first (start or re_register)", ""},
        {"a private control message before the start", R"({"private_ctl": {"message": "identify"}})", false,
         "node_not_running", "private_ctl: no node is running; start it first (start or re_register)", ""},
        {"a lookup by a name that was never listed",
         R"({"set_sender_ipmx_connection_status": {"sender": "vs9", "status": "connected"}})", true, "naming_failed",
         "set_sender_ipmx_connection_status: the plug-in has no node sender for vs9 (not listed at the start: left "
         "out, or added after it); did you mean vs1?",
         "vs1"},
        {"a lookup before the start", R"({"update_anc_did_sdid": {"sender": "ds1", "did_sdid": [["41", "01"]]}})",
         false, "node_not_running",
         "update_anc_did_sdid: the plug-in looked up sender ds1 but no node is running; start it first (start or "
         "re_register)",
         ""},
        {"a peer connection to a sender that is not local",
         R"({"connect_to_peer_receiver": {"peer": "camera-7", "peer_resource": "r1", "sender": "vs"}})", true,
         "naming_failed",
         "connect_to_peer_receiver: the plug-in has no node sender for vs (not listed at the start: left out, or "
         "added after it); did you mean vs1?",
         "vs1"},
    };
    return mistakes;
}

// Runs the host once for each row, with a scenario of that single step, and checks the same
// mistake in the event output and on standard error.
TEST(ControllerDiagnosis, EachMistakeSaysWhyInItsStep)
{
    testsupport::TempDir dir;
    for (const Mistake& mistake : Mistakes()) {
        SCOPED_TRACE(mistake.what);
        // A fresh directory for each row, so that nothing one run leaves there can reach the next.
        // Only the scenario's directory is shared, and its file is rewritten each time.
        testsupport::TempDir config;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the host is run on it. The brackets turn the one step into the array
        // that a scenario is.
        std::ofstream(dir.File("scenario.json"), std::ios::trunc) << "[" + mistake.step + "]";
        std::vector<std::string> args = hosttest::TestingArgs(config.Path());
        args.insert(args.end(), {"--scenario", dir.File("scenario.json")});
        // Without a running node the same kind of step fails earlier, with node_not_running in
        // place of a naming error.
        if (!mistake.start)
            args.push_back("--no-start");
        const HostRun run = RunNmosHost(args);
        // A refused event is a step that ran.
        EXPECT_EQ(0, run.exitCode) << run.err;
        std::vector<Json> diagnostics;
        // Diagnostics from other sources are passed over, so the count below is about the
        // controller alone.
        for (const Json& event : hosttest::Events(run.out, "diagnostic")) {
            if (event.at("source") == "controller")
                diagnostics.push_back(event);
        }
        // An assertion rather than an expectation, because the next line takes the first element.
        // Both none and a second one for the same mistake are failures, and a failure here ends
        // the whole test, leaving later rows unrun.
        ASSERT_EQ(1u, diagnostics.size()) << run.out;
        const Json& d = diagnostics[0];
        // Steps count from 1, so the only step of the scenario is step 1.
        EXPECT_EQ(1, d.at("step"));
        EXPECT_EQ("error", d.at("severity"));
        EXPECT_EQ(mistake.code, d.at("code"));
        EXPECT_EQ(mistake.text, d.at("text"));
        // The default makes a missing "suggestion" read as an empty string, which is what a row
        // without a suggestion expects.
        EXPECT_EQ(mistake.suggestion, d.value("suggestion", std::string()));
        if (!mistake.suggestion.empty()) {
            // Read only when a suggestion is expected: at() throws if the member is missing, and
            // rows without a suggestion make no claim about "valid".
            const std::vector<std::string> valid = d.at("valid");
            EXPECT_NE(valid.end(), std::find(valid.begin(), valid.end(), mistake.suggestion));
        }
        // On standard error the step is named as the account names it.
        EXPECT_NE(std::string::npos, run.err.find("nmos-host: error: step 1: " + mistake.text + "\n")) << run.err;
        // The closing account must count this one diagnostic, in the singular.
        EXPECT_NE(std::string::npos, run.err.find("1 diagnostic)")) << run.err;
    }
}

// The first controller diagnostic decides the test: it is checked and the test returns. Running
// out of events means that none came, which is the failure at the end.
TEST(ControllerDiagnosis, NoSuchResourceListsTheNodesNamesOfThatKind)
{
    testsupport::TempDir config;
    testsupport::TempDir dir;
    std::ofstream(dir.File("scenario.json")) << R"([{"deactivate": {"resource": "audio_receiver_x"}}])";
    std::vector<std::string> args = hosttest::TestingArgs(config.Path());
    args.insert(args.end(), {"--scenario", dir.File("scenario.json"), "-q"});
    const HostRun run = RunNmosHost(args);
    for (const Json& event : hosttest::Events(run.out, "diagnostic")) {
        if (event.at("source") != "controller")
            continue;
        EXPECT_EQ("audio_receiver", event.at("kind"));
        EXPECT_EQ("audio_receiver_x", event.at("node_name"));
        // Compared as a whole array, so a video receiver or any other kind of resource in the list
        // would fail the test as surely as a missing name.
        EXPECT_EQ(Json::array({"audio_receiver_ar1"}), event.at("valid"));
        return;
    }
    FAIL() << run.out;
}

} // namespace
