#include "plugin/VantoroNmosBroadcaster.h"

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/RecordingSubscriber.h"
#include "tests/support/RunWithin.h"
#include "tests/support/TempDir.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace sim = vantoro::nmos::sim;
using Nmos::BroadcasterTestPeer;

// Start, re-registration and stop from one host thread while a controller
// keeps activating and a host thread keeps polling: every activation the
// node accepted reaches the subscriber once, nothing deadlocks, and no node
// outlives the stop.
TEST(LifecycleConcurrency, StartStopAndReRegisterWhileActivationsArrive)
{
    sim::setHeartbeatInterval(5);
    testsupport::TempDir dir;
    auto broadcaster = BroadcasterTestPeer::Make(dir.Path());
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
    testsupport::RecordingSubscriber subscriber(*broadcaster);

    std::atomic<int> accepted{0};
    testsupport::RunWithin(180, [&] {
        std::atomic<bool> done{false};
        std::thread controller([&] {
            const std::vector<vantoro::nmos::TransportParams> legs(2);
            for (int i = 0; !done.load(); ++i) {
                if (sim::activate(i % 2 ? "video_sender_s" : "audio_receiver_r", legs))
                    accepted.fetch_add(1);
            }
        });
        std::thread poller([&] {
            Nmos::NmosBroadcaster::NmosStatus_t status;
            while (!done.load()) {
                broadcaster->GetNmosStatus(status);
                std::this_thread::yield();
            }
        });
        for (int cycle = 0; cycle < 3; ++cycle) {
            broadcaster->StartNmos();
            // However loaded the machine, the first run lasts until an
            // activation got through, so the count below means something.
            if (cycle == 0) {
                EXPECT_TRUE(subscriber.WaitForTotal(1, std::chrono::seconds(30)));
            }
            broadcaster->ReRegister();
            broadcaster->StopNmos();
        }
        broadcaster->StartNmos();
        broadcaster->StopNmos();
        done.store(true);
        controller.join();
        poller.join();
    });
    sim::setHeartbeatInterval(1000);
    EXPECT_EQ(sim::liveNodeCount(), 0);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(subscriber.Info().size(), static_cast<size_t>(accepted.load()));
}

} // namespace
