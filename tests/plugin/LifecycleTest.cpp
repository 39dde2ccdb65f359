#include "plugin/VantoroNmosBroadcaster.h"

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>

namespace sim = vantoro::nmos::sim;
using Nmos::BroadcasterTestPeer;

namespace {

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::setHeartbeatInterval(20);
        sim::clearFailures();
        broadcaster = BroadcasterTestPeer::Make(dir.Path());
    }
    void TearDown() override { sim::clearFailures(); }

    // One device with a video sender s, an audio receiver r and an input i.
    void AddResources()
    {
        Nmos::Device_t device;
        device.name = "d";
        ASSERT_TRUE(broadcaster->UpdateDevice(Nmos::UPDATE_ADD, device, false));
        Nmos::VideoSender_t sender;
        sender.device = "d";
        sender.label = "s";
        ASSERT_TRUE(broadcaster->UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
        Nmos::AudioReceiver_t receiver;
        receiver.device = "d";
        receiver.label = "r";
        ASSERT_TRUE(broadcaster->UpdateAudioReceiver(Nmos::UPDATE_ADD, receiver, false, false));
        Nmos::Input_t input;
        input.device = "d";
        input.name = "i";
        ASSERT_TRUE(broadcaster->UpdateIs11Input(Nmos::UPDATE_ADD, input));
    }

    testsupport::TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> broadcaster;
};

TEST_F(Lifecycle, StartsAndStopsTheNodeFromTheWrittenFiles)
{
    AddResources();
    testsupport::PrintCapture prints;
    ASSERT_TRUE(broadcaster->StartNmos());
    EXPECT_TRUE(prints.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
    vantoro::nmos::Node* node = BroadcasterTestPeer::Node(*broadcaster);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(sim::currentNode(), node);
    nlohmann::json state = sim::state(node);
    EXPECT_EQ(state["senders"][0]["name"], "video_sender_s");
    for (const auto& line : sim::journal(node)) std::printf("J %s\n", line.c_str());
    for (const auto& line : prints.Messages()) std::printf("P %s\n", line.c_str());
    Nmos::NmosBroadcaster::NmosStatus_t status;
    EXPECT_TRUE(broadcaster->GetNmosStatus(status));
    ASSERT_TRUE(broadcaster->StopNmos());
    EXPECT_EQ(BroadcasterTestPeer::Node(*broadcaster), nullptr);
    EXPECT_FALSE(broadcaster->GetNmosStatus(status));
    EXPECT_EQ(sim::liveNodeCount(), 0);
}

} // namespace
