// Scenario steps reach the right broadcaster operation with the right
// arguments, in the right positions, and report its result.

#include "host/steps/EventWriter.h"
#include "host/steps/Scenario.h"
#include "host/steps/Subscriber.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using B = Nmos::NmosBroadcaster;

std::string Ip(const XP::CIpAddress& ip) { return ip.ToString(); }

// Records every call as "Operation(arguments)"; each bool operation returns
// the next of its scripted results (true by default).
class RecordingBroadcaster : public B {
public:
    // In order of arrival. Tests compare the whole list, so an extra call fails them as a missing
    // one does.
    std::vector<std::string> calls;
    // Returned by each bool operation through Log, and the same for all of them until a test
    // assigns another value.
    bool result = true;

    bool StartNmos() override { return Log("StartNmos()"); }
    bool StopNmos() override { return Log("StopNmos()"); }
    bool SetGeneralConfig(const Nmos::GeneralConfig_t& c) override
    {
        // Of the interfaces only the number is recorded, enough to see that two empty records
        // arrive as two.
        return Log("SetGeneralConfig(" + c.label + "," + std::to_string(c.node_port) + "," +
                   std::to_string(c.interfaces.size()) + ")");
    }
    bool UpdateDevice(Nmos::Update_e op, const Nmos::Device_t& d, bool pushTags) override
    {
        // The operation is recorded as its number, so values given by name and by number read
        // alike: "modify" is 2, and a plain 3 or -1 comes through as it is.
        return Log("UpdateDevice(" + std::to_string(op) + "," + d.name + "," + Flag(pushTags) + ")");
    }
    bool UnregisterDevice(const Nmos::Device_t& d) override { return Log("UnregisterDevice(" + d.name + ")"); }
    bool UpdateVideoSender(Nmos::Update_e op, const Nmos::VideoSender_t& s, bool tagsOnly, bool force) override
    {
        // frame_rate is recorded as a number too: the table's "25" is expected as 2. The two flags
        // are neighbours of the same type, so their order in the text is what shows a swap.
        return Log("UpdateVideoSender(" + std::to_string(op) + "," + s.label + "," + std::to_string(s.frame_rate) +
                   "," + Flag(tagsOnly) + "," + Flag(force) + ")");
    }
    bool UpdateAudioSender(Nmos::Update_e op, const Nmos::AudioSender_t& s, bool tagsOnly, bool force) override
    {
        return Log("UpdateAudioSender(" + std::to_string(op) + "," + s.label + "," + Flag(tagsOnly) + "," +
                   Flag(force) + ")");
    }
    bool UpdateAncSender(Nmos::Update_e op, const Nmos::AncSender_t& s, bool tagsOnly) override
    {
        return Log("UpdateAncSender(" + std::to_string(op) + "," + s.label + "," + Flag(tagsOnly) + ")");
    }
    bool UpdateVideoReceiver(Nmos::Update_e op, const Nmos::VideoReceiver_t& r, bool tagsOnly, bool force) override
    {
        // Takes the second leg, not the first, to show that an address stays in its own position.
        // A step that reaches this operation therefore has to give a record with at least two
        // legs.
        return Log("UpdateVideoReceiver(" + std::to_string(op) + "," + r.label + "," + Ip(r.legs[1].destination_ip) +
                   "," + Flag(tagsOnly) + "," + Flag(force) + ")");
    }
    bool UpdateAudioReceiver(Nmos::Update_e op, const Nmos::AudioReceiver_t& r, bool tagsOnly, bool force) override
    {
        return Log("UpdateAudioReceiver(" + std::to_string(op) + "," + r.label + "," + Flag(tagsOnly) + "," +
                   Flag(force) + ")");
    }
    bool UpdateAncReceiver(Nmos::Update_e op, const Nmos::AncReceiver_t& r, bool tagsOnly) override
    {
        return Log("UpdateAncReceiver(" + std::to_string(op) + "," + r.label + "," + Flag(tagsOnly) + ")");
    }
    bool UpdateIs11Input(Nmos::Update_e op, const Nmos::Input_t& i) override
    {
        return Log("UpdateIs11Input(" + std::to_string(op) + "," + i.name + "," + i.state + ")");
    }
    bool UpdateIs11Output(Nmos::Update_e op, const Nmos::Output_t& o) override
    {
        return Log("UpdateIs11Output(" + std::to_string(op) + "," + o.name + ")");
    }
    bool ReRegister() override { return Log("ReRegister()"); }
    // The functor is not recorded, here or in the other subscription operations, and these entries
    // carry no parentheses; the table has to spell them the same way.
    void SubscribeInfo(const InfoFunctor&) override { Log("SubscribeInfo"); }
    void UnsubscribeInfo(const InfoFunctor&) override { Log("UnsubscribeInfo"); }
    void SubscribeP2pUpdate(const P2pFunctor&) override { Log("SubscribeP2pUpdate"); }
    void UnsubscribeP2pUpdate(const P2pFunctor&) override { Log("UnsubscribeP2pUpdate"); }
    void SubscribePrivateCtl(const PrivateCtlFunctor&) override { Log("SubscribePrivateCtl"); }
    void UnsubscribePrivateCtl(const PrivateCtlFunctor&) override { Log("UnsubscribePrivateCtl"); }
    void SubscribeIs11Constraints(const Is11ConstraintsFunctor&) override { Log("SubscribeIs11Constraints"); }
    void UnsubscribeIs11Constraints(const Is11ConstraintsFunctor&) override { Log("UnsubscribeIs11Constraints"); }
    bool GetNmosStatus(NmosStatus_t& status) override
    {
        // Follows the scripted result, so the event's "out" member can be foretold along with its
        // "result".
        status.heartbeat = result;
        return Log("GetNmosStatus()");
    }
    void SetPtpStatus(const PtpStatus_t& s) override { Log("SetPtpStatus(" + Flag(s.locked) + "," + s.gmid + ")"); }
    void UpdateAncDidSdid(const std::string& sender, const std::set<std::pair<std::string, std::string>>& ids) override
    {
        // A set is walked in sorted order, not in the order of the step: [["61", "02"], ["41",
        // "01"]] is recorded as [41/01][61/02].
        std::string text;
        for (const auto& id : ids)
            text += "[" + id.first + "/" + id.second + "]";
        Log("UpdateAncDidSdid(" + sender + "," + text + ")");
    }
    void UpdateAncVpid(const std::string& sender, unsigned char vpid) override
    {
        // to_string promotes the unsigned char to an integer, so 255 is recorded as digits and not
        // as a single byte.
        Log("UpdateAncVpid(" + sender + "," + std::to_string(vpid) + ")");
    }
    bool ConnectToPeerSender(const std::string& p, const std::string& r, const std::string& rx, bool f) override
    {
        // Three strings in a row could be swapped without a compile error; the table gives each a
        // different value so that the recorded order tells.
        return Log("ConnectToPeerSender(" + p + "," + r + "," + rx + "," + Flag(f) + ")");
    }
    void DisconnectToPeerSender(const std::string& rx) override { Log("DisconnectToPeerSender(" + rx + ")"); }
    bool ConnectToPeerReceiver(const std::string& p, const std::string& r, const std::string& tx) override
    {
        return Log("ConnectToPeerReceiver(" + p + "," + r + "," + tx + ")");
    }
    void DisconnectToPeerReceiver(const std::string& tx) override { Log("DisconnectToPeerReceiver(" + tx + ")"); }
    void EnableLibNmosPrintFunc(const std::string& path, long size) override
    {
        Log("EnableLibNmosPrintFunc(" + path + "," + std::to_string(size) + ")");
    }
    void DisableLibNmosPrintFunc() override { Log("DisableLibNmosPrintFunc()"); }
    void SetNmosLogLevel(Nmos::NmosLogLevel level) override { Log("SetNmosLogLevel(" + std::to_string(level) + ")"); }
    void InitializeBaseEdidPaths(const char* path) override
    {
        // A null path is a case of its own and is recorded as the word null. Passing the pointer
        // on to the string unchecked would be undefined behaviour.
        Log(std::string("InitializeBaseEdidPaths(") + (path ? path : "null") + ")");
    }
    void SetInputEffectiveEdidFile(const std::string& input, const std::string& path) override
    {
        Log("SetInputEffectiveEdidFile(" + input + "," + path + ")");
    }
    void SetSenderIpmxConnectionStatus(const std::string& sender, const std::string& status) override
    {
        Log("SetSenderIpmxConnectionStatus(" + sender + "," + status + ")");
    }

private:
    // Spelled out because to_string would turn a bool into 1 or 0.
    static std::string Flag(bool b) { return b ? "true" : "false"; }
    // Every operation above ends here. The bool ones hand its return value on; the void ones drop
    // it.
    bool Log(const std::string& call)
    {
        calls.push_back(call);
        return result;
    }
};

// One row of the table: a step, the one operation it must reach, and the event that reports it.
struct StepCase {
    // The step's JSON object alone; the test puts the array brackets around it.
    const char* step;
    // Must match the text built by RecordingBroadcaster character for character.
    const char* call;
    const char* event; // the "call" event without "t_ms"; empty: none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StepCase. Failures then show the expected call rather than the raw contents of the struct.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.call; }

// Needs no set-up of its own; it only carries the row to the test, which makes its broadcaster and
// its file afresh each time.
class ScenarioStep : public ::testing::TestWithParam<StepCase> {};

// Takes one step the whole way: parsed from text, run against the recorder, and reported through a
// real EventWriter into a temporary file.
TEST_P(ScenarioStep, CallsTheOperationWithItsArguments)
{
    // Parsed straight from memory; no file is read, and "s.json" is just the name handed over with
    // the text.
    const std::vector<nmoshost::Step> steps =
        nmoshost::ParseScenarioText(std::string("[") + GetParam().step + "]", "s.json");
    // Stops here if the count is wrong, since steps[0] is used below.
    ASSERT_EQ(1u, steps.size());
    RecordingBroadcaster broadcaster;
    // The opposite of the recorder's default. Every bool operation must then be reported as false,
    // which shows that its result is passed on rather than assumed.
    broadcaster.result = false;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    {
        // The sink refers to the writer and the writer to the file, so they live in an inner block
        // and are gone before the file is read and closed.
        nmoshost::EventWriter writer(out);
        nmoshost::StatusSink sink(writer);
        const nmoshost::CallOutcome outcome = steps[0].run(broadcaster, sink);
        // The step itself decides whether it counts as a call; run only returns the outcome, and
        // writing the event is left to the caller.
        if (outcome.emitCall)
            writer.Call(steps[0], outcome);
    }
    // Exactly one operation, so a step that calls a second one or repeats the first fails too.
    EXPECT_EQ(std::vector<std::string>{GetParam().call}, broadcaster.calls);

    // Needed before reading what was just written on the same stream; it also flushes the writer's
    // output.
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
        text += static_cast<char>(c);
    std::fclose(out);
    if (*GetParam().event == '\0') {
        EXPECT_EQ("", text);
        return;
    }
    // parse accepts white space after the value but nothing else, so a second event in the file
    // makes it throw.
    nmoshost::Json event = nmoshost::Json::parse(text);
    // The time differs from run to run and would spoil the comparison.
    event.erase("t_ms");
    // Compared as text, so the order of the members matters as well as their values.
    EXPECT_EQ(GetParam().event, event.dump());
}

// Bool operations expect "result":false because the test scripts that value, and void ones expect
// null. Each row is at step 1, being the only step of its scenario. Arguments left out show their
// defaults: update_audio_receiver with just op and record is recorded as
// UpdateAudioReceiver(0,r,false,false).
const StepCase kSteps[] = {
    {R"({"start": {}})", "StartNmos()", R"({"event":"call","step":1,"op":"start","result":false})"},
    {R"({"stop": {}})", "StopNmos()", R"({"event":"call","step":1,"op":"stop","result":false})"},
    {R"({"re_register": {}})", "ReRegister()", R"({"event":"call","step":1,"op":"re_register","result":false})"},
    {R"({"set_general_config": {"config": {"label": "n", "node_port": 9000, "interfaces": [{}, {}]}}})",
     "SetGeneralConfig(n,9000,2)", R"({"event":"call","step":1,"op":"set_general_config","result":false})"},
    {R"({"update_device": {"op": "modify", "record": {"name": "d"}, "push_tags": true}})", "UpdateDevice(2,d,true)",
     R"({"event":"call","step":1,"op":"update_device","result":false})"},
    {R"({"unregister_device": {"record": {"name": "d"}}})", "UnregisterDevice(d)",
     R"({"event":"call","step":1,"op":"unregister_device","result":false})"},
    {R"({"update_video_sender": {"op": "add", "record": {"label": "v", "frame_rate": "25"}, "force_update": true}})",
     "UpdateVideoSender(0,v,2,false,true)", R"({"event":"call","step":1,"op":"update_video_sender","result":false})"},
    {R"({"update_audio_sender": {"op": 3, "record": {"label": "a"}, "tags_only": true}})",
     "UpdateAudioSender(3,a,true,false)", R"({"event":"call","step":1,"op":"update_audio_sender","result":false})"},
    {R"({"update_anc_sender": {"op": "remove", "record": {"label": "x"}, "tags_only": true}})",
     "UpdateAncSender(1,x,true)", R"({"event":"call","step":1,"op":"update_anc_sender","result":false})"},
    {R"({"update_video_receiver": {"op": -1, "record": {"label": "r", "legs": [{}, {"destination_ip": "239.1.2.3"}]},
                                   "tags_only": false, "force_update": true}})",
     "UpdateVideoReceiver(-1,r,239.1.2.3,false,true)",
     R"({"event":"call","step":1,"op":"update_video_receiver","result":false})"},
    {R"({"update_audio_receiver": {"op": "add", "record": {"label": "r"}}})", "UpdateAudioReceiver(0,r,false,false)",
     R"({"event":"call","step":1,"op":"update_audio_receiver","result":false})"},
    {R"({"update_anc_receiver": {"op": "add", "record": {"label": "r"}}})", "UpdateAncReceiver(0,r,false)",
     R"({"event":"call","step":1,"op":"update_anc_receiver","result":false})"},
    {R"({"update_is11_input": {"op": "modify", "record": {"name": "i", "state": "signal_present"}}})",
     "UpdateIs11Input(2,i,signal_present)", R"({"event":"call","step":1,"op":"update_is11_input","result":false})"},
    {R"({"update_is11_output": {"op": "add", "record": {"name": "o"}}})", "UpdateIs11Output(0,o)",
     R"({"event":"call","step":1,"op":"update_is11_output","result":false})"},
    {R"({"subscribe_info": {}})", "SubscribeInfo", R"({"event":"call","step":1,"op":"subscribe_info","result":null})"},
    {R"({"unsubscribe_info": {}})", "UnsubscribeInfo",
     R"({"event":"call","step":1,"op":"unsubscribe_info","result":null})"},
    {R"({"subscribe_p2p_update": {}})", "SubscribeP2pUpdate",
     R"({"event":"call","step":1,"op":"subscribe_p2p_update","result":null})"},
    {R"({"unsubscribe_p2p_update": {}})", "UnsubscribeP2pUpdate",
     R"({"event":"call","step":1,"op":"unsubscribe_p2p_update","result":null})"},
    {R"({"subscribe_private_ctl": {}})", "SubscribePrivateCtl",
     R"({"event":"call","step":1,"op":"subscribe_private_ctl","result":null})"},
    {R"({"unsubscribe_private_ctl": {}})", "UnsubscribePrivateCtl",
     R"({"event":"call","step":1,"op":"unsubscribe_private_ctl","result":null})"},
    {R"({"subscribe_is11_constraints": {}})", "SubscribeIs11Constraints",
     R"({"event":"call","step":1,"op":"subscribe_is11_constraints","result":null})"},
    {R"({"unsubscribe_is11_constraints": {}})", "UnsubscribeIs11Constraints",
     R"({"event":"call","step":1,"op":"unsubscribe_is11_constraints","result":null})"},
    {R"({"get_nmos_status": {}})", "GetNmosStatus()",
     R"({"event":"call","step":1,"op":"get_nmos_status","result":false,"out":{"heartbeat":false}})"},
    {R"({"set_ptp_status": {"locked": true, "gmid": "aa-bb"}})", "SetPtpStatus(true,aa-bb)",
     R"({"event":"call","step":1,"op":"set_ptp_status","result":null})"},
    {R"({"update_anc_did_sdid": {"sender": "d", "did_sdid": [["61", "02"], ["41", "01"]]}})",
     "UpdateAncDidSdid(d,[41/01][61/02])", R"({"event":"call","step":1,"op":"update_anc_did_sdid","result":null})"},
    {R"({"update_anc_vpid": {"sender": "d", "vpid": 255}})", "UpdateAncVpid(d,255)",
     R"({"event":"call","step":1,"op":"update_anc_vpid","result":null})"},
    {R"({"connect_to_peer_sender": {"peer": "p", "peer_resource": "s", "receiver": "r", "flag": true}})",
     "ConnectToPeerSender(p,s,r,true)", R"({"event":"call","step":1,"op":"connect_to_peer_sender","result":false})"},
    {R"({"disconnect_to_peer_sender": {"receiver": "r"}})", "DisconnectToPeerSender(r)",
     R"({"event":"call","step":1,"op":"disconnect_to_peer_sender","result":null})"},
    {R"({"connect_to_peer_receiver": {"peer": "p", "peer_resource": "r", "sender": "s"}})",
     "ConnectToPeerReceiver(p,r,s)", R"({"event":"call","step":1,"op":"connect_to_peer_receiver","result":false})"},
    {R"({"disconnect_to_peer_receiver": {"sender": "s"}})", "DisconnectToPeerReceiver(s)",
     R"({"event":"call","step":1,"op":"disconnect_to_peer_receiver","result":null})"},
    {R"({"enable_lib_nmos_print_func": {"path": "/tmp/l.log", "size_limit": 5000000}})",
     "EnableLibNmosPrintFunc(/tmp/l.log,5000000)",
     R"({"event":"call","step":1,"op":"enable_lib_nmos_print_func","result":null})"},
    {R"({"disable_lib_nmos_print_func": {}})", "DisableLibNmosPrintFunc()",
     R"({"event":"call","step":1,"op":"disable_lib_nmos_print_func","result":null})"},
    {R"({"set_nmos_log_level": {"level": "WARNING"}})", "SetNmosLogLevel(2)",
     R"({"event":"call","step":1,"op":"set_nmos_log_level","result":null})"},
    {R"({"set_nmos_log_level": {"level": 9}})", "SetNmosLogLevel(9)",
     R"({"event":"call","step":1,"op":"set_nmos_log_level","result":null})"},
    {R"({"initialize_base_edid_paths": {"path": "/edid"}})", "InitializeBaseEdidPaths(/edid)",
     R"({"event":"call","step":1,"op":"initialize_base_edid_paths","result":null})"},
    {R"({"initialize_base_edid_paths": {"path": null}})", "InitializeBaseEdidPaths(null)",
     R"({"event":"call","step":1,"op":"initialize_base_edid_paths","result":null})"},
    {R"({"set_input_effective_edid_file": {"input": "i", "path": "/e.bin"}})", "SetInputEffectiveEdidFile(i,/e.bin)",
     R"({"event":"call","step":1,"op":"set_input_effective_edid_file","result":null})"},
    {R"({"set_sender_ipmx_connection_status": {"sender": "s", "status": "up"}})",
     "SetSenderIpmxConnectionStatus(s,up)",
     R"({"event":"call","step":1,"op":"set_sender_ipmx_connection_status","result":null})"},
};

// Makes one test of each row, so a failing step does not keep the others from running.
INSTANTIATE_TEST_SUITE_P(HostOperations, ScenarioStep, ::testing::ValuesIn(kSteps));

// Guards the table itself: a step name known to the parser but found neither in a row nor in the
// list below fails here, so a new step cannot go untested unnoticed.
TEST(ScenarioSteps, EveryHostOperationHasAStep)
{
    std::vector<std::string> tested;
    // A step object has a single member whose key is the step's name, so the name is read from the
    // row instead of being listed again. set_nmos_log_level and initialize_base_edid_paths come up
    // twice, which does not disturb the search.
    for (const StepCase& c : kSteps)
        tested.push_back(nmoshost::Json::parse(c.step).begin().key());
    // Steps with no row in the table, because they are not operations of the host's interface. The
    // list is kept by hand, and its size is part of the total checked at the end.
    const std::vector<std::string> controller = {"activate",     "deactivate", "p2p",     "private_ctl",
                                                 "is11_constraints", "set_registered", "fail_next", "halt_node",
                                                 "wait_ms", "wait_registered"};
    for (const std::string& name : nmoshost::StepNames()) {
        const bool covered = std::find(tested.begin(), tested.end(), name) != tested.end() ||
                             std::find(controller.begin(), controller.end(), name) != controller.end();
        EXPECT_TRUE(covered) << name;
    }
    // 36 host operations: the 37 of the interface less the destructor.
    EXPECT_EQ(36u + controller.size(), nmoshost::StepNames().size());
}

// wait_ms takes a bare number where other steps take an object, and it touches neither the
// broadcaster nor the event output.
TEST(ScenarioSteps, WaitMsWaitsAndIsNoCall)
{
    const std::vector<nmoshost::Step> steps = nmoshost::ParseScenarioText(R"([{"wait_ms": 30}])", "s.json");
    RecordingBroadcaster broadcaster;
    std::FILE* out = std::tmpfile();
    nmoshost::EventWriter writer(out);
    nmoshost::StatusSink sink(writer);
    // A steady clock, since a change of the system time during the wait must not affect the
    // measured span.
    const auto begin = std::chrono::steady_clock::now();
    const nmoshost::CallOutcome outcome = steps.at(0).run(broadcaster, sink);
    // Only the lower bound is checked: a busy machine may wake the thread much later than 30 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(30));
    // Tells the caller to write no "call" event for this step, unlike for the operations in the
    // table.
    EXPECT_FALSE(outcome.emitCall);
    EXPECT_TRUE(broadcaster.calls.empty());
    std::fclose(out);
}

} // namespace
