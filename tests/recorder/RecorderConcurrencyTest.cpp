#include "recorder/RecordingBroadcaster.h"

#include "tests/recorder/RecordingTestSupport.h"
#include "tests/soak/SampleDevice.h"
#include "tests/support/RecordingSubscriber.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using recordertest::Events;
using recordertest::Json;
namespace sim = vantoro::nmos::sim;

// A node thread delivers statuses while a host thread re-registers and
// subscribes: every delivered status is recorded exactly once, the host's
// stable subscriber sees each one, and ThreadSanitizer finds no race.
TEST(RecorderConcurrency, StatusesDuringReRegisterAndSubscriptionsAreAllRecorded)
{
    recordertest::RecordedBroadcaster r;
    soak::SampleDevice sample;
    ASSERT_TRUE(sample.AddTo(*r.broadcaster));
    sim::setHeartbeatInterval(20);
    testsupport::RecordingSubscriber stable(*r.broadcaster);
    ASSERT_TRUE(r.broadcaster->StartNmos());
    ASSERT_NE(nullptr, sim::waitForRunningNode(10000));

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> delivered{0};
    std::thread node([&] {
        vantoro::nmos::System::PrivateCtlMessage message;
        message.message = "identify";
        vantoro::nmos::TransportParams leg;
        leg.multicast_ip = "239.1.1.1";
        for (unsigned i = 0; !stop.load(); ++i) {
            // Refused while no node runs; only deliveries count.
            const bool ok = i % 2 ? sim::privateCtl(message) : sim::activate("video_receiver_vr", {leg, leg}, "", "");
            if (ok)
                delivered.fetch_add(1);
        }
    });
    // A subscriber removed during a delivery may still be called by it, so
    // the passing ones live until the node thread has ended.
    std::vector<std::unique_ptr<testsupport::RecordingSubscriber>> passing;
    std::thread host([&] {
        for (int i = 0; i < 4; ++i) {
            passing.push_back(std::make_unique<testsupport::RecordingSubscriber>(*r.broadcaster));
            EXPECT_TRUE(r.broadcaster->ReRegister());
            ASSERT_NE(nullptr, sim::waitForRunningNode(10000));
            r.broadcaster->UnsubscribeInfo(passing.back()->InfoFunctor());
        }
    });
    host.join();
    while (delivered.load() < 200)
        std::this_thread::yield();
    stop = true;
    node.join();
    passing.clear();

    const std::vector<Json> lines = r.Lines();
    EXPECT_EQ(delivered.load(), Events(lines, "status").size());
    EXPECT_EQ(delivered.load(), stable.Total());
    EXPECT_EQ(4u, [&] {
        std::size_t n = 0;
        for (const Json& call : Events(lines, "call"))
            n += call["op"] == "re_register" ? 1 : 0;
        return n;
    }());
    for (const Json& line : Events(lines, "recording_gap"))
        ADD_FAILURE() << "lost lines: " << line.dump();
}

} // namespace
