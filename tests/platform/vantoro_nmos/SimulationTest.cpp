/*
 * Runs a simulated node inside a GoogleTest fixture and checks traffic in both directions.
 * Messages sent with the sim functions must reach the installed handlers, which record a text and
 * the thread they ran on, and the handler's result must come back to the caller. In the other
 * direction the tests call resources and the system as a plug-in would, then read the calls back
 * from the journal or their effect from the state JSON. A node is started for each test and
 * destroyed after it, and handlers receive nothing until a test installs them.
 */
#include "tests/platform/vantoro_nmos/NodeFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace nodetest;
using vantoro::nmos::Node;
using vantoro::nmos::System;
using vantoro::nmos::TransportParams;

// What the handlers saw; each returns `result` or throws when asked to.
struct Handlers {
    // Guards the lists below, which a handler fills on one thread and the test reads on another.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    bool result = true;
    bool throwNext = false;

    // Records the call before it throws or returns, so a failing call is in the list too. If it
    // throws, the lock_guard releases the mutex during unwinding, and the next call can still take
    // it.
    bool Seen(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        threads.push_back(std::this_thread::get_id());
        // The flag is not cleared here: each call throws until the test sets it back to false.
        if (throwNext)
            throw std::runtime_error("handler failed");
        return result;
    }

    // Builds a handler set whose lambdas capture nothing and find this object through the user
    // pointer. The Handlers object must therefore stay in place for as long as the node may
    // deliver to it.
    vantoro::nmos::reference_system::CustomResourceHandler Set()
    {
        vantoro::nmos::reference_system::CustomResourceHandler h;
        h.activate = [](const System::ActivateResource& m, void* user) {
            std::string legs;
            // Adds ",<port>" for each leg, so two legs on 5004 with the texts "first" and "second"
            // give "activate video_receiver_r,5004,5004,first,second". Without legs the name is
            // followed directly by the first text.
            for (const TransportParams& leg : m.transport_params)
                legs += "," + std::to_string(leg.destination_port);
            return static_cast<Handlers*>(user)->Seen("activate " + m.resource->name() + legs + "," + m.first_text +
                                                      "," + m.second_text);
        };
        h.deactivate = [](const System::DeactivateResource& m, void* user) {
            return static_cast<Handlers*>(user)->Seen("deactivate " + m.resource->name());
        };
        h.p2p = [](const System::P2pResource& m, void* user) {
            // Records only the number of devices, so one entry in the map reads "p2p 1".
            return static_cast<Handlers*>(user)->Seen("p2p " + std::to_string(m.devices.size()));
        };
        h.private_ctl = [](const System::PrivateCtlMessage& m, void* user) {
            return static_cast<Handlers*>(user)->Seen("private " + m.message);
        };
        h.is11_constraints = [](const System::Is11ConstraintsMessage& m, void* user) {
            return static_cast<Handlers*>(user)->Seen("is11 " + m.first_text + m.second_text + m.third_text);
        };
        h.user = this;
        return h;
    }
};

// Gives the node the reference system, to which the tests below add their handlers.
class ReferenceApp : public vantoro::nmos::Application {
public:
    System* createSystem() override { return vantoro::nmos::reference_system::createSystem(node); }
};

class Simulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This call and the next come before the node is built, so the settings already hold while
        // it starts.
        sim::clearFailures();
        sim::setHeartbeatInterval(10);
        running.reset(new RunningNode(files, &app));
        // A fatal failure in SetUp makes GoogleTest skip the test body, which would otherwise work
        // on a node that is not running. TearDown still runs.
        ASSERT_TRUE(node()->isRunning());
    }
    void TearDown() override
    {
        // Destroys the node while files, app and handlers are still alive. The interval is not
        // tied to a node, so it has to be put back for the tests that follow.
        running.reset();
        sim::setHeartbeatInterval(1000);
    }
    // Still valid after running->Stop(), which ends the run but leaves the node in existence; it
    // must not be used after TearDown.
    Node* node() const { return running->node(); }
    // Needs a running fixture, because the handlers are added to the system of its node.
    void Install() { vantoro::nmos::reference_system::addCustomResourceHandler(node()->system(), handlers.Set()); }

    // The order of these members matters: running uses files and app and is declared last, so it
    // would also be destroyed first.
    NodeFiles files;
    ReferenceApp app;
    Handlers handlers;
    std::unique_ptr<RunningNode> running;
};

// Sends one message of each kind and compares the recorded texts, their order and the threads. The
// sim functions return what the handler returned, so each delivery is over before the next one
// starts.
TEST_F(Simulation, DeliversEachMessageOnALibraryThreadAndReturnsTheHandlersResult)
{
    Install();
    TransportParams leg;
    leg.destination_port = 5004;
    EXPECT_TRUE(sim::activate("video_receiver_r", {leg, leg}, "first", "second"));
    // Names the node explicitly, while the other deliveries leave it out; both forms must reach
    // the same handlers.
    EXPECT_TRUE(sim::deactivate("video_sender_s", node()));
    System::P2pResource p2p;
    p2p.devices["peer"] = System::P2pDevice();
    EXPECT_TRUE(sim::p2p(p2p));
    EXPECT_TRUE(sim::privateCtl(System::PrivateCtlMessage{"hello"}));
    EXPECT_TRUE(sim::is11Constraints(System::Is11ConstraintsMessage{"a", "b", "c"}));
    // From here the handler refuses. The refusal must come back as false, yet the call is still
    // recorded, which is why "private no" ends the list below.
    handlers.result = false;
    EXPECT_FALSE(sim::privateCtl(System::PrivateCtlMessage{"no"}));

    std::lock_guard<std::mutex> lock(handlers.mutex);
    EXPECT_EQ(handlers.calls,
              (std::vector<std::string>{"activate video_receiver_r,5004,5004,first,second", "deactivate video_sender_s",
                                        "p2p 1", "private hello", "is11 abc", "private no"}));
    // A handler must run neither on the test's thread nor on the one that runs the node, so both
    // ids are excluded for each recorded call.
    for (std::thread::id id : handlers.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_NE(id, running->runner.get_id());
    }
}

// Goes through the reasons for a delivery to return false: no handlers at all, an empty slot, an
// unknown resource, a foreign node pointer and a stopped node.
TEST_F(Simulation, DeliveryFailsWithoutAHandlerAResourceOrARunningNode)
{
    EXPECT_FALSE(sim::privateCtl(System::PrivateCtlMessage{"before"}));
    vantoro::nmos::reference_system::CustomResourceHandler onlyActivate;
    onlyActivate.activate = [](const System::ActivateResource&, void*) { return true; };
    vantoro::nmos::reference_system::addCustomResourceHandler(node()->system(), onlyActivate);
    EXPECT_FALSE(sim::deactivate("video_sender_s")); // empty slot
    // The one slot that is filled works, which shows that the failure above comes from the empty
    // slot and not from the set as a whole.
    EXPECT_TRUE(sim::activate("video_sender_s", {}));

    Install(); // replaces the set
    EXPECT_FALSE(sim::activate("video_sender_nothing", {}));
    EXPECT_FALSE(sim::activate("", {}));
    // An address at which no Node lives. Delivery has to reject it by comparing pointers, as
    // reading through it would be undefined behaviour.
    Node* stranger = reinterpret_cast<Node*>(&handlers);
    EXPECT_FALSE(sim::deactivate("video_sender_s", stranger));
    // After the stop, a delivery must fail both when the node is looked up and when it is named,
    // although the node object still exists.
    running->Stop();
    EXPECT_FALSE(sim::deactivate("video_sender_s"));
    EXPECT_FALSE(sim::deactivate("video_sender_s", node()));
    std::lock_guard<std::mutex> lock(handlers.mutex);
    // The one successful delivery went to onlyActivate, which records nothing, so an empty list
    // proves that none of the refused messages reached these handlers.
    EXPECT_TRUE(handlers.calls.empty());
}

TEST_F(Simulation, AHandlerThatThrowsIsCaughtAndLogged)
{
    // Created before the delivery so that it is there to catch the message; the number given here
    // is the one Contains asks for below.
    LogRecorder log(3);
    Install();
    handlers.throwNext = true;
    EXPECT_FALSE(sim::activate("video_sender_s", {}));
    EXPECT_TRUE(log.Contains(3, "handler failed"));
    handlers.throwNext = false;
    // A further delivery must succeed, which shows that the exception did not end the thread that
    // runs the handlers.
    EXPECT_TRUE(sim::privateCtl(System::PrivateCtlMessage{"after"}));
}

// A handler may send a message itself. If the inner one were queued for the same thread and waited
// for, the outer handler would never return, so it has to run directly.
TEST_F(Simulation, ADeliveryFromInsideAHandlerRunsAtOnce)
{
    vantoro::nmos::reference_system::CustomResourceHandler nested;
    // The lambdas below hold references to these locals, so no message may be delivered to them
    // once the test body has ended.
    std::thread::id outer, inner;
    nested.activate = [&outer](const System::ActivateResource&, void*) {
        outer = std::this_thread::get_id();
        return sim::privateCtl(System::PrivateCtlMessage{"inner"});
    };
    nested.private_ctl = [&inner](const System::PrivateCtlMessage&, void*) {
        inner = std::this_thread::get_id();
        return true;
    };
    vantoro::nmos::reference_system::addCustomResourceHandler(node()->system(), nested);
    // True only if both handlers ran, since the outer one returns the inner result. That makes the
    // comparison below meaningful: two ids that were never set would be equal as well.
    EXPECT_TRUE(sim::activate("video_sender_s", {}));
    EXPECT_EQ(inner, outer);
}

TEST_F(Simulation, JournalsThePlugInsCallsInOrder)
{
    Node& n = *node();
    // dynamic_cast gives null when the name is unknown or the resource has another type. The
    // ASSERT below checks all five before any of them is used.
    auto* sender = dynamic_cast<vantoro::nmos::Sender*>(n.getResourceWithName("video_sender_s"));
    auto* receiver = dynamic_cast<vantoro::nmos::Receiver*>(n.getResourceWithName("video_receiver_r"));
    auto* flow = dynamic_cast<vantoro::nmos::Flow*>(n.getResourceWithName("anc_flow_x"));
    auto* input = dynamic_cast<vantoro::nmos::Input*>(n.getResourceWithName("input_i"));
    auto* device = dynamic_cast<vantoro::nmos::Device*>(n.getResourceWithName("device_d"));
    ASSERT_TRUE(sender && receiver && flow && input && device);
    System& system = *n.system();
    // Drops whatever was journalled before this point, so the comparison below sees only the calls
    // made here.
    sim::clearJournal();

    sender->addDestinationPort(0, 5000);
    sender->addDestinationIp(1, "239.0.0.1");
    sender->addSourcePort(0, 6000);
    sender->addRtpPayload(0, 96);
    sender->addRtcpDestinationPort(0, 5001);
    sender->addRtcpDestinationIp(0, "239.0.0.2");
    sender->addRtcpSourcePort(0, 6001);
    sender->addRtcpEnabled(1, true);
    sender->addPepProtocol(0, "RTP");
    sender->addPepMode(0, "AES-128-CTR");
    sender->addPepIv(0, "iv");
    sender->addPepKeyGenerator(0, "gen");
    sender->addPepKeyVersion(0, "v1");
    sender->addPepKeyId(0, "id");
    sender->addPepEcdhSenderPublicKey(0, "spk");
    sender->addPepEcdhReceiverPublicKey(0, "rpk");
    sender->addPepEcdhCurve(0, "curve");
    sender->addDestinationPort(2, 1); // no third leg: journalled, ignored
    receiver->addMulticastIp(0, "239.1.0.9");
    sender->updateTags("location", {"studio", "rack 2"});
    sender->updateStaged(true);
    sender->notifyChanged(false);
    receiver->forceDisable();
    device->unregister();
    flow->updateAncDidSdi(R"({"DID_SDID":[]})");
    input->setEffectiveEdidFile("/edid/a.bin");
    input->setBaseEdidFilePath("/edid/");
    sender->setIpmxConnectionStatus("connected");
    // The pointer is kept and read only after the many calls that follow, so it has to stay valid
    // across them. Lookups are journalled too, including the next one, which finds nothing.
    System::VirtualResource* virtualSender = system.getVirtualResourceByName("video_sender_s");
    EXPECT_EQ(system.getVirtualResourceByName("video_sender_nothing"), nullptr);
    system.setPtpStatus(System::PtpStatus{-1, true, "AA-BB-CC-DD-EE-FF-00-11"});
    System::IpmxVideoInfo video;
    video.numbers[0] = 1;
    video.numbers[1] = 2;
    video.numbers[2] = 3;
    system.setIpmxVideoInfo(sender, video);
    system.setIpmxAudioInfo(sender, System::IpmxAudioInfo{4});
    // Each number and text differs from its neighbours, so a swapped field would show. The journal
    // must read 1,2,[a,b,c],d,3,[4,5,6], which puts text_4 before number_3.
    System::JpegXsVideoInfo jpegXs;
    jpegXs.number = 1;
    jpegXs.number_2 = 2;
    jpegXs.texts[0] = "a";
    jpegXs.texts[1] = "b";
    jpegXs.texts[2] = "c";
    jpegXs.text_4 = "d";
    jpegXs.number_3 = 3;
    jpegXs.info_numbers[0] = 4;
    jpegXs.info_numbers[1] = 5;
    jpegXs.info_numbers[2] = 6;
    system.setJpegXsVideoInfo(sender, jpegXs);
    system.setAncVpid("40:0", 9);
    // The two connection calls give different results, but both must appear in the journal: an
    // entry stands for the call, not for its success.
    EXPECT_TRUE(system.connectToPeerSender("peer", "peer_resource", "video_receiver_r", true));
    EXPECT_FALSE(system.connectToPeerReceiver("peer", "peer_resource", "video_receiver_r"));
    system.resourceEvent(System::ResourceEvent{2, "video_sender_s"});

    // Compares the whole list, so order, number and exact text all count. A call added above needs
    // its own line at the same place here.
    EXPECT_EQ(sim::journal(), (std::vector<std::string>{
                                  "video_sender_s.addDestinationPort(0,5000)",
                                  "video_sender_s.addDestinationIp(1,239.0.0.1)",
                                  "video_sender_s.addSourcePort(0,6000)",
                                  "video_sender_s.addRtpPayload(0,96)",
                                  "video_sender_s.addRtcpDestinationPort(0,5001)",
                                  "video_sender_s.addRtcpDestinationIp(0,239.0.0.2)",
                                  "video_sender_s.addRtcpSourcePort(0,6001)",
                                  "video_sender_s.addRtcpEnabled(1,true)",
                                  "video_sender_s.addPepProtocol(0,RTP)",
                                  "video_sender_s.addPepMode(0,AES-128-CTR)",
                                  "video_sender_s.addPepIv(0,iv)",
                                  "video_sender_s.addPepKeyGenerator(0,gen)",
                                  "video_sender_s.addPepKeyVersion(0,v1)",
                                  "video_sender_s.addPepKeyId(0,id)",
                                  "video_sender_s.addPepEcdhSenderPublicKey(0,spk)",
                                  "video_sender_s.addPepEcdhReceiverPublicKey(0,rpk)",
                                  "video_sender_s.addPepEcdhCurve(0,curve)",
                                  "video_sender_s.addDestinationPort(2,1)",
                                  "video_receiver_r.addMulticastIp(0,239.1.0.9)",
                                  "video_sender_s.updateTags(location,[studio,rack 2])",
                                  "video_sender_s.updateStaged(true)",
                                  "video_sender_s.notifyChanged(false)",
                                  "video_receiver_r.forceDisable()",
                                  "device_d.unregister()",
                                  "anc_flow_x.updateAncDidSdi({\"DID_SDID\":[]})",
                                  "input_i.setEffectiveEdidFile(/edid/a.bin)",
                                  "input_i.setBaseEdidFilePath(/edid/)",
                                  "video_sender_s.setIpmxConnectionStatus(connected)",
                                  "system.getVirtualResourceByName(video_sender_s)",
                                  "system.getVirtualResourceByName(video_sender_nothing)",
                                  "system.setPtpStatus(-1,true,AA-BB-CC-DD-EE-FF-00-11)",
                                  "system.setIpmxVideoInfo(video_sender_s,1,2,3)",
                                  "system.setIpmxAudioInfo(video_sender_s,4)",
                                  "system.setJpegXsVideoInfo(video_sender_s,1,2,[a,b,c],d,3,[4,5,6])",
                                  "system.setAncVpid(40:0,9)",
                                  "system.connectToPeerSender(peer,peer_resource,video_receiver_r,true)",
                                  "system.connectToPeerReceiver(peer,peer_resource,video_receiver_r)",
                                  "system.resourceEvent(2,video_sender_s)",
                              }));
    ASSERT_NE(virtualSender, nullptr);
    EXPECT_EQ(virtualSender->name, "video_sender_s");
    sim::clearJournal(node());
    EXPECT_TRUE(sim::journal(node()).empty());
}

// Changes resources through their methods and through their fields, then checks one snapshot of
// the state for each change.
TEST_F(Simulation, StateShowsWhatThePlugInChanged)
{
    Node& n = *node();
    auto* sender = dynamic_cast<vantoro::nmos::Sender*>(n.getResourceWithName("video_sender_s"));
    auto* input = dynamic_cast<vantoro::nmos::Input*>(n.getResourceWithName("input_i"));
    auto* flow = dynamic_cast<vantoro::nmos::Flow*>(n.getResourceWithName("video_flow_s"));
    ASSERT_TRUE(sender && input && flow);
    sender->addDestinationPort(1, 7000);
    sender->updateTags("k", {"v"});
    sender->updateStaged(false);
    sender->notifyChanged(true);
    // Writes through the returned pointer, so the lookup has to give the system's own object: the
    // state must show virtual_enabled as false below.
    n.system()->getVirtualResourceByName("video_sender_s")->enabled = false;
    flow->frame_width = 3840;
    // A flow's attributes show once published.
    EXPECT_NE(sim::state()["flows"][2]["attributes"]["frame_width"], 3840);
    // Publishes the new width. The check before it requires the old value to be visible until now,
    // and the snapshot below must show 3840.
    flow->notifyChanged(false);
    input->setEffectiveEdidFile("/edid/e.bin");
    {
        // The input's JSON is edited directly, so its mutex has to be held. The inner block
        // releases it before the state is read.
        std::lock_guard<std::mutex> lock(input->mutex());
        vantoro::nmos::vto_json_add_or_replace(input->data(), "connected", cJSON_CreateBool(false));
    }
    n.system()->setPtpStatus(System::PtpStatus{3, false, "gm"});
    n.system()->setAncVpid("40:0", 7);

    // A copy taken after the changes. The video pointer below points into it, so the snapshot must
    // live as long as that pointer is used.
    const json state = sim::state();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["registered"], true);
    const json* video = nullptr;
    // Finds the sender by name, so its place in the list does not matter. The flows are read by
    // index instead, and the name at index 2 is checked before its width.
    for (const json& item : state["senders"])
        if (item["name"] == "video_sender_s")
            video = &item;
    ASSERT_NE(video, nullptr);
    EXPECT_EQ((*video)["kind"], 2);
    EXPECT_EQ((*video)["media_kind"], 1);
    EXPECT_EQ((*video)["flow"], "video_flow_s");
    EXPECT_EQ((*video)["resource_id"], "20:0");
    EXPECT_EQ((*video)["legs"][1]["destination_port"], 7000);
    EXPECT_EQ((*video)["legs"][1]["interface_binding"], "eth1");
    EXPECT_EQ((*video)["tags"]["k"], json({"v"}));
    EXPECT_EQ((*video)["staged"], false);
    EXPECT_EQ((*video)["virtual_enabled"], false);
    // Only the one notifyChanged call counts; updateTags and updateStaged must not raise the
    // number.
    EXPECT_EQ((*video)["notifications"], 1);
    EXPECT_EQ((*video)["data"]["label"], "s");
    EXPECT_EQ(state["flows"][2]["name"], "video_flow_s");
    EXPECT_EQ(state["flows"][2]["attributes"]["frame_width"], 3840);
    EXPECT_EQ(state["inputs"][0]["effective_edid"], "/edid/e.bin");
    EXPECT_EQ(state["inputs"][0]["data"]["connected"], false);
    EXPECT_EQ(state["ptp"], json({{"number", 3}, {"locked", false}, {"gmid", "gm"}}));
    EXPECT_EQ(state["vpid"]["40:0"], 7);
    EXPECT_EQ(state["devices"][0]["unregistered"], false);

    // After the stop, the form without a node finds nothing and returns null, while the form that
    // names the node can still read it.
    running->Stop();
    EXPECT_TRUE(sim::state().is_null());      // no running node
    EXPECT_FALSE(sim::state(node()).is_null()); // the stopped one still exists
}

TEST_F(Simulation, RegisteredFlagFollowsTheSimulation)
{
    // Set without a node here and with one below; both forms must act on the running node, whose
    // state is read after each.
    sim::setRegistered(false);
    EXPECT_EQ(sim::state()["registered"], false);
    sim::setRegistered(true, node());
    EXPECT_EQ(sim::state()["registered"], true);
}

} // namespace
