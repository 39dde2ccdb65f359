#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/RecordingSubscriber.h"
#include "tests/support/TempDir.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace Nmos {

// Selects the specialization below. A tag of its own lets this file specialize TestAccess without
// clashing with another test file's specialization.
struct LifecycleTag {};

// Runs the registration thread's body on the test's thread.
template <>
class TestAccess<LifecycleTag> {
public:
    static bool Register(VantoroNmosBroadcaster& b) { return b.Register(); }
    static void MarkStarted(VantoroNmosBroadcaster& b, bool started) { b.m_started.store(started); }
    // The first wait takes one signal and the second must find none left, so both zero and two
    // signals give false. The check uses the signal up, so asking again about the same one gives
    // false.
    static bool SignalledOnce(VantoroNmosBroadcaster& b)
    {
        return b.m_registerSemaphore.TryWait(0) && !b.m_registerSemaphore.TryWait(0);
    }
    // A std::thread stays joinable after its function has returned until it is joined, so false
    // after a stop shows that the stop joined it and not merely that the thread ended.
    static bool Joinable(const VantoroNmosBroadcaster& b) { return b.m_registerThread.joinable(); }
};

} // namespace Nmos

namespace {

namespace sim = vantoro::nmos::sim;
using Access = Nmos::TestAccess<Nmos::LifecycleTag>;
using Nmos::BroadcasterTestPeer;
using Clock = std::chrono::steady_clock;

const char* const kFiles[] = {"node.json",   "device.json",        "source.json",          "flow.json",
                              "sender.json", "receiver.json",      "input.json",           "output.json",
                              "sender_staged.json", "receiver_staged.json", "config.json", "product.json",
                              "system.json"};

// Keeps the order of the list, so comparing the result with a vector checks order and count as
// well as names. An item without a name makes at() throw, which fails the test.
std::vector<std::string> NamesOf(const nlohmann::json& list)
{
    std::vector<std::string> names;
    for (const auto& item : list)
        names.push_back(item.at("name").get<std::string>());
    return names;
}

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::setHeartbeatInterval(20);
        sim::clearFailures();
        broadcaster = BroadcasterTestPeer::Make(dir.Path());
    }
    void TearDown() override
    {
        broadcaster.reset();
        sim::clearFailures();
        sim::setStartDelay(0);
        EXPECT_EQ(sim::liveNodeCount(), 0);
    }

    // One device d with a video sender s, an audio receiver r and an input i.
    void AddResources()
    {
        Nmos::Device_t device;
        device.name = "d";
        ASSERT_TRUE(broadcaster->UpdateDevice(Nmos::UPDATE_ADD, device, false));
        AddVideoSender("s");
        Nmos::AudioReceiver_t receiver;
        receiver.device = "d";
        receiver.label = "r";
        ASSERT_TRUE(broadcaster->UpdateAudioReceiver(Nmos::UPDATE_ADD, receiver, false, false));
        Nmos::Input_t input;
        input.device = "d";
        input.name = "i";
        ASSERT_TRUE(broadcaster->UpdateIs11Input(Nmos::UPDATE_ADD, input));
    }
    // The label names the whole chain in the node: with "s" the node lists video_source_s,
    // video_flow_s and video_sender_s. While a node runs, the addition is recorded but reaches a
    // node only at the next start.
    void AddVideoSender(const char* label)
    {
        Nmos::VideoSender_t sender;
        sender.device = "d";
        sender.label = label;
        ASSERT_TRUE(broadcaster->UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
    }
    // The broadcaster's own pointer. It differs from sim::currentNode() after a halt: the
    // broadcaster still holds the halted node while the simulation reports none.
    vantoro::nmos::Node* Node() const { return BroadcasterTestPeer::Node(*broadcaster); }
    // Also checks on each call that the returned value and the heartbeat field agree, so tests
    // need to look at just one of them.
    bool Heartbeat()
    {
        Nmos::NmosBroadcaster::NmosStatus_t status;
        const bool result = broadcaster->GetNmosStatus(status);
        EXPECT_EQ(result, status.heartbeat);
        return result;
    }
    // Waits (bounded) until GetNmosStatus reports value.
    bool HeartbeatBecomes(bool value)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Heartbeat() != value) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    testsupport::TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> broadcaster;
};

TEST_F(Lifecycle, StartBringsUpTheNodeFromTheWrittenFilesAndStopTakesItDown)
{
    AddResources();
    testsupport::RecordingSubscriber subscriber(*broadcaster);
    testsupport::PrintCapture prints;
    ASSERT_TRUE(broadcaster->StartNmos());

    for (const char* file : kFiles)
        EXPECT_TRUE(testsupport::FileExists(dir.File(file))) << file;
    EXPECT_TRUE(prints.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
    vantoro::nmos::Node* node = Node();
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isRunning());
    EXPECT_EQ(sim::currentNode(), node);
    EXPECT_TRUE(Heartbeat());

    // The device's full resource set, named by the listing.
    const nlohmann::json state = sim::state(node);
    EXPECT_EQ(NamesOf(state["devices"]), std::vector<std::string>{"device_d"});
    EXPECT_EQ(NamesOf(state["sources"]), std::vector<std::string>{"video_source_s"});
    EXPECT_EQ(NamesOf(state["flows"]), std::vector<std::string>{"video_flow_s"});
    EXPECT_EQ(NamesOf(state["senders"]), std::vector<std::string>{"video_sender_s"});
    EXPECT_EQ(NamesOf(state["receivers"]), std::vector<std::string>{"audio_receiver_r"});
    EXPECT_EQ(NamesOf(state["inputs"]), std::vector<std::string>{"input_i"});
    EXPECT_EQ(state["senders"][0]["flow"], "video_flow_s");
    EXPECT_EQ(state["senders"][0]["resource_id"], "20:0");

    // Setup: the handlers, then a publish event per receiver, then per
    // sender; then the format and input pushes of the start.
    EXPECT_EQ(sim::journal(node), (std::vector<std::string>{"system.addCustomResourceHandler()",
                                                             "system.resourceEvent(2,audio_receiver_r)",
                                                             "system.resourceEvent(2,video_sender_s)",
                                                             "video_flow_s.notifyChanged(false)",
                                                             "video_sender_s.notifyChanged(false)",
                                                             "input_i.notifyChanged(false)"}));

    // Every installed handler reaches the host's subscribers.
    EXPECT_TRUE(sim::activate("audio_receiver_r", {vantoro::nmos::TransportParams()}));
    EXPECT_TRUE(sim::deactivate("video_sender_s"));
    EXPECT_TRUE(sim::p2p(vantoro::nmos::System::P2pResource()));
    EXPECT_TRUE(sim::privateCtl(vantoro::nmos::System::PrivateCtlMessage{"hello"}));
    EXPECT_TRUE(sim::is11Constraints(vantoro::nmos::System::Is11ConstraintsMessage{"a", "b", "c"}));
    // The activation and the deactivation both arrive as info events, in that order, under the
    // host's labels: audio_receiver_r is reported as "r" and video_sender_s as "s".
    ASSERT_EQ(subscriber.Info().size(), 2u);
    EXPECT_EQ(subscriber.Info()[0].name, "r");
    EXPECT_EQ(subscriber.Info()[1].name, "s");
    EXPECT_EQ(subscriber.P2p().size(), 1u);
    EXPECT_EQ(subscriber.PrivateCtl().size(), 1u);
    EXPECT_EQ(subscriber.Is11Constraints().size(), 1u);

    ASSERT_TRUE(broadcaster->StopNmos());
    EXPECT_EQ(Node(), nullptr);
    EXPECT_FALSE(BroadcasterTestPeer::Started(*broadcaster));
    EXPECT_EQ(sim::liveNodeCount(), 0);
    EXPECT_FALSE(Heartbeat());
    EXPECT_FALSE(Access::Joinable(*broadcaster));
    // The stop empties the name tables of resources, senders and receivers, while the device's
    // entry survives it, as the check on "d" below shows.
    EXPECT_TRUE(BroadcasterTestPeer::ResourceNames(*broadcaster).empty());
    EXPECT_TRUE(BroadcasterTestPeer::SenderNames(*broadcaster).empty());
    EXPECT_TRUE(BroadcasterTestPeer::ReceiverNames(*broadcaster).empty());
    EXPECT_EQ(BroadcasterTestPeer::DeviceNames(*broadcaster).at("d"), "device_d"); // kept
    EXPECT_FALSE(sim::activate("audio_receiver_r", {}));
}

TEST_F(Lifecycle, HeartbeatFollowsTheNodesRegistration)
{
    AddResources();
    ASSERT_TRUE(broadcaster->StartNmos());
    EXPECT_TRUE(Heartbeat());
    // The broadcaster learns of this from a later heartbeat, so the new value is waited for. After
    // the stop at the end false is expected at once.
    sim::setRegistered(false, Node());
    EXPECT_TRUE(HeartbeatBecomes(false));
    sim::setRegistered(true, Node());
    EXPECT_TRUE(HeartbeatBecomes(true));
    ASSERT_TRUE(broadcaster->StopNmos());
    EXPECT_FALSE(Heartbeat());
}

TEST_F(Lifecycle, TheNodesLifecycleReachesTheRoutedLogFromItsOwnThreads)
{
    AddResources();
    const std::string log = dir.File("nmos.log");
    broadcaster->EnableLibNmosPrintFunc(log, 4194304);
    broadcaster->SetNmosLogLevel(Nmos::LOG_DEBUG);
    ASSERT_TRUE(broadcaster->StartNmos());
    ASSERT_TRUE(HeartbeatBecomes(true));
    ASSERT_TRUE(broadcaster->StopNmos());
    broadcaster->DisableLibNmosPrintFunc();
    broadcaster->SetNmosLogLevel(Nmos::LOG_ERROR);

    // Read after the stop and after routing has ended, so the line about the stop is already in
    // the file.
    const std::string text = testsupport::ReadFile(log);
    for (const char* line : {"INFO ", "DEBUG ", "nmos node: configured from ", "nmos node: started",
                             "nmos node: heartbeat, registered true", "nmos node: stopped"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(Lifecycle, ReRegisterBuildsANewNodeFromRewrittenFiles)
{
    AddResources();
    testsupport::RecordingSubscriber subscriber(*broadcaster);
    ASSERT_TRUE(broadcaster->StartNmos());
    vantoro::nmos::Node* first = Node();
    ASSERT_NE(first, nullptr);
    AddVideoSender("t"); // a structural change waits for the next start
    EXPECT_EQ(first->getResourceWithName("video_sender_t"), nullptr);

    ASSERT_TRUE(broadcaster->ReRegister());
    // The pointers are not compared: the first node has been destroyed by now, and a new one may
    // be given the same address. The live count of one and the sender "t", which the first node
    // lacked, tell the two apart.
    vantoro::nmos::Node* second = Node();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isRunning());
    EXPECT_EQ(sim::liveNodeCount(), 1);
    EXPECT_NE(second->getResourceWithName("video_sender_t"), nullptr);
    EXPECT_NE(testsupport::ReadFile(dir.File("product.json")).find("video_sender_t"), std::string::npos);
    EXPECT_EQ(BroadcasterTestPeer::SenderNames(*broadcaster).at("t"), "video_sender_t");
    EXPECT_TRUE(Heartbeat());

    // The subscription was made before the first start; that its record arrives from the second
    // node shows that subscriptions survive a re-registration.
    EXPECT_TRUE(sim::deactivate("video_sender_t", second));
    ASSERT_EQ(subscriber.Info().size(), 1u);
    EXPECT_EQ(subscriber.Info()[0].name, "t");
}

// A name the node cannot read is refused where it is added, so it never
// takes the other resources off the network.
TEST_F(Lifecycle, ANameWithANulByteLeavesTheOtherResourcesRunning)
{
    AddResources();
    Nmos::VideoSender_t sender;
    sender.device = "d";
    sender.label = std::string("a\0b", 3);
    EXPECT_FALSE(broadcaster->UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
    testsupport::PrintCapture prints;
    ASSERT_TRUE(broadcaster->StartNmos());
    EXPECT_TRUE(prints.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
    ASSERT_NE(Node(), nullptr);
    EXPECT_NE(Node()->getResourceWithName("video_sender_s"), nullptr);
    EXPECT_NE(Node()->getResourceWithName("audio_receiver_r"), nullptr);
    EXPECT_EQ(Node()->senders().size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(dir.File("product.json")).find("\\u0000"), std::string::npos);
}

TEST_F(Lifecycle, ASecondStartDoesNothing)
{
    AddResources();
    ASSERT_TRUE(broadcaster->StartNmos());
    vantoro::nmos::Node* node = Node();
    // Serves as a probe: a second start that wrote the files again would bring this one back.
    std::remove(dir.File("product.json").c_str());
    testsupport::PrintCapture prints;
    ASSERT_TRUE(broadcaster->StartNmos());
    EXPECT_FALSE(testsupport::FileExists(dir.File("product.json")));
    EXPECT_EQ(Node(), node);
    EXPECT_EQ(sim::liveNodeCount(), 1);
    EXPECT_TRUE(prints.Messages().empty());
}

TEST_F(Lifecycle, StopWithoutStartChangesNothing)
{
    AddResources();
    testsupport::PrintCapture prints;
    EXPECT_TRUE(broadcaster->StopNmos());
    EXPECT_TRUE(broadcaster->StopNmos());
    EXPECT_FALSE(BroadcasterTestPeer::Started(*broadcaster));
    EXPECT_FALSE(testsupport::FileExists(dir.File("config.json")));
    EXPECT_TRUE(prints.Messages().empty());
    EXPECT_EQ(sim::liveNodeCount(), 0);
}

TEST_F(Lifecycle, DestroyingARunningBroadcasterStopsAndDestroysItsNode)
{
    AddResources();
    ASSERT_TRUE(broadcaster->StartNmos());
    EXPECT_EQ(sim::liveNodeCount(), 1);
    broadcaster.reset();
    EXPECT_EQ(sim::liveNodeCount(), 0);
    EXPECT_EQ(sim::currentNode(), nullptr);
}

TEST_F(Lifecycle, ANodeThatStoppedOnItsOwnIsDestroyedByStop)
{
    AddResources();
    ASSERT_TRUE(broadcaster->StartNmos());
    vantoro::nmos::Node* node = Node();
    // Ends the node from the inside: it no longer runs, but the object exists until StopNmos
    // destroys it, hence a live count of one here and of zero after the stop.
    sim::halt(node);
    EXPECT_FALSE(node->isRunning());
    EXPECT_EQ(sim::liveNodeCount(), 1);
    ASSERT_TRUE(broadcaster->StopNmos());
    EXPECT_EQ(Node(), nullptr);
    EXPECT_EQ(sim::liveNodeCount(), 0);
    EXPECT_FALSE(Access::Joinable(*broadcaster));
    // The next start works as usual.
    ASSERT_TRUE(broadcaster->StartNmos());
    EXPECT_TRUE(Node() && Node()->isRunning());
}

// Each failure of the node costs StartNmos its full poll of about two
// seconds, and StartNmos says false; the next StartNmos starts afresh.
struct StartFailure {
    sim::FailStep step;
    std::vector<std::string> messages; // "<dir>" stands for the directory
};

TEST_F(Lifecycle, EachNodeFailureLeavesNoNodeAndIsReported)
{
    AddResources();
    const StartFailure failures[] = {
        {sim::FailStep::ApplyConfig, {"Error configuring node from <dir>config.json"}},
        {sim::FailStep::FinishConfig, {"Error finishing node config"}},
        {sim::FailStep::Start, {"Error starting node"}},
    };
    for (const StartFailure& failure : failures) {
        SCOPED_TRACE(failure.messages[0]);
        sim::failNext(failure.step);
        testsupport::PrintCapture prints;
        const auto started = Clock::now();
        EXPECT_FALSE(broadcaster->StartNmos());
        const auto waited = Clock::now() - started;
        EXPECT_GE(waited, std::chrono::milliseconds(1900));
        EXPECT_LT(waited, std::chrono::seconds(10));

        std::vector<std::string> expected;
        for (std::string message : failure.messages) {
            const size_t at = message.find("<dir>");
            if (at != std::string::npos)
                message.replace(at, 5, dir.Path());
            expected.push_back(message);
        }
        std::vector<std::string> seen = prints.Messages();
        // The start's own pushes report the missing node after these.
        seen.resize(std::min(seen.size(), expected.size()));
        EXPECT_EQ(seen, expected);
        // After the pushes' own messages, what the host can do.
        EXPECT_EQ(prints.Messages().back(), "StartNmos: no node runs; remove the cause above, then call StartNmos again");
        EXPECT_FALSE(prints.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
        EXPECT_EQ(Node(), nullptr);
        EXPECT_FALSE(Heartbeat());
        EXPECT_TRUE(BroadcasterTestPeer::Started(*broadcaster));
        // A node that failed to start waits for the stop to be destroyed:
        // host operations under m_mutex may still hold its pointer.
        EXPECT_EQ(sim::liveNodeCount(), failure.step == sim::FailStep::Start ? 1 : 0);

        // The cause is gone (the failure was for one node): the next start
        // starts the node, and then there is nothing to start.
        testsupport::PrintCapture again;
        ASSERT_TRUE(broadcaster->StartNmos());
        EXPECT_TRUE(again.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
        ASSERT_NE(Node(), nullptr);
        EXPECT_TRUE(Node()->isRunning());
        EXPECT_EQ(sim::liveNodeCount(), 1);
        EXPECT_TRUE(HeartbeatBecomes(true));
        vantoro::nmos::Node* node = Node();
        ASSERT_TRUE(broadcaster->StartNmos());
        EXPECT_EQ(Node(), node);
        ASSERT_TRUE(broadcaster->StopNmos());
        EXPECT_FALSE(Access::Joinable(*broadcaster));
        EXPECT_FALSE(BroadcasterTestPeer::Started(*broadcaster));
        EXPECT_EQ(sim::liveNodeCount(), 0);
    }
}

TEST_F(Lifecycle, ADirectoryThatHoldsNoConfigurationFailsTheNode)
{
    AddResources();
    // A plain file where the directory should be: nothing can be written
    // there, and the node finds no config.json.
    std::ofstream(dir.File("plain")) << "x";
    const std::string configDir = dir.File("plain") + "/";
    BroadcasterTestPeer::SetConfigDir(*broadcaster, configDir);
    testsupport::PrintCapture prints;
    EXPECT_FALSE(broadcaster->StartNmos());
    EXPECT_TRUE(prints.Contains("Error configuring node from " + configDir + "config.json"));
    EXPECT_EQ(Node(), nullptr);
    EXPECT_FALSE(Heartbeat());
    EXPECT_EQ(sim::liveNodeCount(), 0);
    ASSERT_TRUE(broadcaster->StopNmos());
    EXPECT_FALSE(Access::Joinable(*broadcaster));
}

TEST_F(Lifecycle, AConfigurationWithoutNodeTypeIsNotSetUp)
{
    AddResources();
    // StartNmos writes the files itself and would put node_type back. The test therefore writes
    // them, removes the entry and then runs Register directly on its own thread.
    BroadcasterTestPeer::WriteAllFiles(*broadcaster);
    nlohmann::json product = nlohmann::json::parse(testsupport::ReadFile(dir.File("product.json")));
    product["node"].erase("node_type");
    std::ofstream(dir.File("product.json"), std::ios::trunc) << product.dump(4);

    testsupport::PrintCapture prints;
    // Register returns early unless the broadcaster counts as started, so the flag is set by hand
    // here and taken back at the end.
    Access::MarkStarted(*broadcaster, true);
    EXPECT_FALSE(Access::Register(*broadcaster));
    EXPECT_EQ(prints.Messages(), (std::vector<std::string>{"Node type not specified", "Error setting up node"}));
    // The failure is signalled too: StartNmos waits for this signal before it begins to poll.
    EXPECT_TRUE(Access::SignalledOnce(*broadcaster));
    EXPECT_EQ(Node(), nullptr);
    EXPECT_EQ(sim::liveNodeCount(), 0);
    Access::MarkStarted(*broadcaster, false);
}

TEST_F(Lifecycle, RegisterDoesNothingWhenNotStarted)
{
    testsupport::PrintCapture prints;
    // Having nothing to do counts as success, but no signal is given.
    EXPECT_TRUE(Access::Register(*broadcaster));
    EXPECT_FALSE(Access::SignalledOnce(*broadcaster));
    EXPECT_TRUE(prints.Messages().empty());
    EXPECT_EQ(sim::liveNodeCount(), 0);
}

// A start that raises, before the node exists or once it runs, leaves the
// broadcaster as stopped as StopNmos does; the next start really starts.
TEST_F(Lifecycle, AStartThatRaisesLeavesTheBroadcasterStoppedAndCanBeRetried)
{
    AddResources();
    struct Case {
        const char* name;
        bool reRegister;     // raised by ReRegister on a running node
        bool afterTheNodeRuns; // the host's print handler throws at "Nmos is Runing"
    };
    const Case cases[] = {
        {"listing raises", false, false},
        {"ReRegister's listing raises", true, false},
        {"raised after the node runs", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings a node up before the bad sender is added, so that ReRegister meets the bad record
        // while a node is running.
        if (c.reRegister) {
            ASSERT_TRUE(broadcaster->StartNmos());
        }
        Nmos::VideoSender_t sender;
        sender.device = "d";
        sender.label = "bad";
        if (!c.afterTheNodeRuns)
            sender.frame_rate = static_cast<Nmos::FrameRate_e>(999); // no text for it
        // The update accepts the record even with the frame rate 999; the value is turned into
        // text only when a start lists the resources, and that is where out_of_range comes from.
        ASSERT_TRUE(broadcaster->UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
        {
            testsupport::PrintCapture prints; // restores the handler afterwards
            if (c.afterTheNodeRuns) {
                // Replaces the print handler until `prints` goes out of scope. The message is
                // printed once the node has been seen running, so the exception leaves StartNmos
                // with a live node that has to be taken down.
                XP::SetPrintHandler([](const std::string& text) {
                    if (text.find("Nmos is Runing") != std::string::npos)
                        throw std::runtime_error("host handler");
                });
                EXPECT_THROW(broadcaster->StartNmos(), std::runtime_error);
            } else if (c.reRegister) {
                EXPECT_THROW(broadcaster->ReRegister(), std::out_of_range);
            } else {
                EXPECT_THROW(broadcaster->StartNmos(), std::out_of_range);
            }
        }
        EXPECT_FALSE(BroadcasterTestPeer::Started(*broadcaster));
        EXPECT_FALSE(Access::Joinable(*broadcaster));
        EXPECT_EQ(Node(), nullptr);
        EXPECT_EQ(sim::liveNodeCount(), 0);
        EXPECT_FALSE(Heartbeat());
        EXPECT_TRUE(BroadcasterTestPeer::ResourceNames(*broadcaster).empty());
        EXPECT_TRUE(BroadcasterTestPeer::SenderNames(*broadcaster).empty());
        EXPECT_TRUE(BroadcasterTestPeer::ReceiverNames(*broadcaster).empty());
        // Unlike after StopNmos, where the device's name is kept, the device table is expected to
        // be empty as well.
        EXPECT_TRUE(BroadcasterTestPeer::DeviceNames(*broadcaster).empty());

        // The host fixes the record; the next start brings the node up.
        sender.frame_rate = Nmos::FRAME_RATE_25;
        ASSERT_TRUE(broadcaster->UpdateVideoSender(Nmos::UPDATE_MODIFY, sender, false, false));
        testsupport::PrintCapture prints;
        ASSERT_TRUE(broadcaster->StartNmos());
        EXPECT_TRUE(prints.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
        ASSERT_NE(Node(), nullptr);
        EXPECT_NE(Node()->getResourceWithName("video_sender_bad"), nullptr);
        EXPECT_TRUE(Heartbeat());
        ASSERT_TRUE(broadcaster->StopNmos());
        ASSERT_TRUE(broadcaster->UpdateVideoSender(Nmos::UPDATE_REMOVE, sender, false, false));
    }
}

// A node that stops on its own (a fatal error inside the node library) is
// not reported alive; StopNmos and ReRegister bring a node back.
TEST_F(Lifecycle, ANodeThatHaltsIsReportedDeadUntilANewNodeBeats)
{
    AddResources();
    const std::string log = dir.File("nmos.log");
    broadcaster->EnableLibNmosPrintFunc(log, 4194304);
    broadcaster->SetNmosLogLevel(Nmos::LOG_INFO);
    // Both ways back are tried from the same position: a node that has halted and a broadcaster
    // that still counts as started.
    for (bool reRegister : {true, false}) {
        SCOPED_TRACE(reRegister ? "ReRegister" : "StopNmos, StartNmos");
        ASSERT_TRUE(broadcaster->StartNmos());
        vantoro::nmos::Node* node = Node();
        ASSERT_TRUE(Heartbeat());
        sim::halt(node);
        // At once: no heartbeat has to pass.
        EXPECT_FALSE(Heartbeat());
        EXPECT_FALSE(node->isRunning());
        EXPECT_EQ(Node(), node); // it stays until the stop destroys it
        EXPECT_EQ(sim::liveNodeCount(), 1);
        EXPECT_EQ(sim::currentNode(), nullptr);
        // No node is named, and the simulation has no current one after the halt, so the call is
        // refused.
        EXPECT_FALSE(sim::deactivate("video_sender_s"));
        // Its threads have ended: no heartbeat makes it alive again.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_FALSE(Heartbeat());
        // Still started: a further start does nothing.
        ASSERT_TRUE(broadcaster->StartNmos());
        EXPECT_EQ(Node(), node);
        EXPECT_FALSE(Heartbeat());

        // Created only now, so that the message looked for below must come from the new node's
        // start and not from the first one.
        testsupport::PrintCapture prints;
        if (reRegister) {
            ASSERT_TRUE(broadcaster->ReRegister());
        } else {
            ASSERT_TRUE(broadcaster->StopNmos());
            EXPECT_EQ(sim::liveNodeCount(), 0);
            EXPECT_FALSE(Heartbeat());
            ASSERT_TRUE(broadcaster->StartNmos());
        }
        EXPECT_TRUE(prints.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
        ASSERT_NE(Node(), nullptr);
        EXPECT_TRUE(Node()->isRunning());
        EXPECT_EQ(sim::liveNodeCount(), 1);
        EXPECT_TRUE(Heartbeat());
        EXPECT_TRUE(sim::deactivate("video_sender_s"));
        ASSERT_TRUE(broadcaster->StopNmos());
    }
    broadcaster->DisableLibNmosPrintFunc();
    broadcaster->SetNmosLogLevel(Nmos::LOG_ERROR);
    // nmos_node_start returned on its own after the halt, as after a stop.
    const std::string text = testsupport::ReadFile(log);
    size_t stops = 0;
    for (size_t at = text.find("nmos node: stopped"); at != std::string::npos;
         at = text.find("nmos node: stopped", at + 1))
        ++stops;
    // Two per round: one from the node that halted and one from its replacement when StopNmos ends
    // it. Two rounds make four.
    EXPECT_EQ(stops, 4u);
}

// A node whose configuration takes longer than the whole poll: the start
// waits for the registration thread's signal before it polls, so it still
// sees the node run.
TEST_F(Lifecycle, TheStartWaitsForASlowConfigurationBeforeItPolls)
{
    AddResources();
    // Longer than the poll of about two seconds, so a start that polled without waiting for the
    // signal first would give up before the node runs.
    sim::setConfigDelay(2300);
    testsupport::PrintCapture prints;
    const auto started = Clock::now();
    const bool result = broadcaster->StartNmos();
    const auto waited = Clock::now() - started;
    // Put back before the first ASSERT, which could otherwise leave the test with the delay still
    // set for later ones.
    sim::setConfigDelay(0);
    ASSERT_TRUE(result);
    EXPECT_GE(waited, std::chrono::milliseconds(2300));
    EXPECT_TRUE(prints.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
    ASSERT_NE(Node(), nullptr);
    EXPECT_TRUE(Node()->isRunning());
    EXPECT_TRUE(Heartbeat());
    // The start's pushes found the running node.
    const std::vector<std::string> journal = sim::journal(Node());
    // Had the start gone on before the node ran, this push would have found no node and the
    // journal would lack the entry.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "video_sender_s.notifyChanged(false)"), journal.end());
    ASSERT_TRUE(broadcaster->StopNmos());
}

// A node that runs only after the start's bound: the start says false and
// what to do. Once the node is up it runs the host's files, so the status
// turns true; the next start only makes the pushes the first one could not.
const char kSlowNode[] = "StartNmos: the node does not run after 2000 ms; once GetNmosStatus says true, call "
                         "StartNmos again to push the input statuses; while it says false, StartNmos starts the "
                         "node afresh";

// Whether the start's push reached the node's input, which needs a running
// node (the format pushes do not).
bool InputPushed(vantoro::nmos::Node* node)
{
    const std::vector<std::string> journal = sim::journal(node);
    return std::find(journal.begin(), journal.end(), "input_i.notifyChanged(false)") != journal.end();
}

TEST_F(Lifecycle, ANodeThatRunsAfterTheBoundIsPushedIntoByTheNextStart)
{
    AddResources();
    sim::setStartDelay(2500);
    testsupport::PrintCapture prints;
    EXPECT_FALSE(broadcaster->StartNmos());
    sim::setStartDelay(0);
    EXPECT_FALSE(prints.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
    ASSERT_FALSE(prints.Messages().empty());
    EXPECT_EQ(prints.Messages().back(), kSlowNode);
    vantoro::nmos::Node* node = Node();
    ASSERT_NE(node, nullptr);

    EXPECT_TRUE(prints.Contains("UpdateIs11InputResourceData()2835: Node not running, skipping Input resource "
                                "update for i (m_pNode=" + testing::PrintToString(static_cast<void*>(node)) +
                                ", isRunning=0)\n"))
        << testing::PrintToString(prints.Messages());

    ASSERT_TRUE(HeartbeatBecomes(true));
    EXPECT_FALSE(InputPushed(node));
    testsupport::PrintCapture again;
    ASSERT_TRUE(broadcaster->StartNmos());
    EXPECT_EQ(Node(), node);
    EXPECT_TRUE(InputPushed(node));
    EXPECT_TRUE(again.Messages().empty()) << testing::PrintToString(again.Messages());
    EXPECT_TRUE(broadcaster->StartNmos());
    EXPECT_EQ(sim::liveNodeCount(), 1);
    ASSERT_TRUE(broadcaster->StopNmos());
}

// The pushes of a start after a slow one raise as any start's may: the
// broadcaster is stopped, and fixing the record and starting again works.
TEST_F(Lifecycle, TheDelayedPushesRaiseAndLeaveTheBroadcasterStopped)
{
    AddResources();
    sim::setStartDelay(2500);
    EXPECT_FALSE(broadcaster->StartNmos());
    sim::setStartDelay(0);
    ASSERT_TRUE(HeartbeatBecomes(true));
    Nmos::VideoSender_t sender;
    sender.device = "d";
    sender.label = "s";
    sender.frame_rate = static_cast<Nmos::FrameRate_e>(999); // no text for it
    EXPECT_THROW(broadcaster->UpdateVideoSender(Nmos::UPDATE_MODIFY, sender, false, false), std::out_of_range);

    EXPECT_THROW(broadcaster->StartNmos(), std::out_of_range);
    EXPECT_FALSE(BroadcasterTestPeer::Started(*broadcaster));
    EXPECT_EQ(Node(), nullptr);
    EXPECT_EQ(sim::liveNodeCount(), 0);

    sender.frame_rate = Nmos::VideoSender_t().frame_rate;
    ASSERT_TRUE(broadcaster->UpdateVideoSender(Nmos::UPDATE_MODIFY, sender, false, false));
    ASSERT_TRUE(broadcaster->StartNmos());
    ASSERT_NE(Node(), nullptr);
    EXPECT_TRUE(InputPushed(Node()));
    ASSERT_TRUE(broadcaster->StopNmos());
}

TEST_F(Lifecycle, AStartWhileTheSlowNodeIsStillComingUpStartsItAfresh)
{
    AddResources();
    sim::setStartDelay(4000); // ended early by the next start's stop
    EXPECT_FALSE(broadcaster->StartNmos());
    sim::setStartDelay(0);
    vantoro::nmos::Node* slow = Node();
    ASSERT_NE(slow, nullptr);
    ASSERT_FALSE(slow->isRunning());

    testsupport::PrintCapture prints;
    const auto started = Clock::now();
    ASSERT_TRUE(broadcaster->StartNmos());
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_TRUE(prints.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
    ASSERT_NE(Node(), nullptr);
    EXPECT_TRUE(Node()->isRunning());
    EXPECT_TRUE(InputPushed(Node()));
    EXPECT_EQ(sim::liveNodeCount(), 1);
    EXPECT_TRUE(HeartbeatBecomes(true));
    ASSERT_TRUE(broadcaster->StopNmos());
}

TEST(VantoroNmosApp, CreatesTheReferenceSystemOfItsNodeAndNoRoutes)
{
    // Has no node until nmos_node_create is given the app and stores the new node in it.
    Nmos::VantoroNmosApp app;
    EXPECT_EQ(app.node, nullptr);
    EXPECT_TRUE(app.addHttpRoutes());
    vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(&app);
    EXPECT_EQ(app.node, node);
    // The caller owns the created system. It refers to its node, so it is destroyed first, ahead
    // of nmos_node_destroy.
    std::unique_ptr<vantoro::nmos::System> system(app.createSystem());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->node(), node);
    system.reset();
    vantoro::nmos::nmos_node_destroy(node);
}

} // namespace
