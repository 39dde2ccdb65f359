/*
 * Checks what changes to devices and outputs send to a running node, and what happens to the
 * stored records when no node runs or the node lacks the object. Tests with a node make a change
 * and then compare its journal, its state tree or the printed messages. The last two call
 * UnregisterDevice on one thread while another works on the same broadcaster, first adding and
 * removing other devices, then stopping the node during a subscriber's callback. Both run inside
 * RunWithin.
 */
#include "tests/connection/NodeFixture.h"

#include "tests/support/RunWithin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace connectiontest;
typedef std::vector<std::string> Calls;

// Returns a pointer into state, so state must outlive the result; null means that no entry has the
// name. A missing list throws, while an entry without a name counts as having an empty one.
const nlohmann::json* Find(const nlohmann::json& state, const std::string& list, const std::string& name)
{
    for (const nlohmann::json& r : state.at(list)) {
        if (r.value("name", "") == name)
            return &r;
    }
    return nullptr;
}

class RegistryPush : public NodeTest {};

TEST_F(RegistryPush, DeviceTagsArePushedInNameOrderWhenAsked)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Nmos::Device_t d = Dev();
    // The expected order is Area, rack, zone, as capitals sort first in byte order. Values inside
    // a tag keep their given order, so zone stays [b,a], and the empty Area is still pushed.
    d.tags = {{"zone", {"b", "a"}}, {"Area", {}}, {"rack", {"2"}}};

    EXPECT_TRUE(b->UpdateDevice(Nmos::UPDATE_MODIFY, d, false));
    // With the last argument false the update succeeds without touching the node.
    EXPECT_TRUE(sim::journal(node).empty());

    EXPECT_TRUE(b->UpdateDevice(Nmos::UPDATE_MODIFY_ALT, d, true));
    // A single change notice follows the three tag updates, not one notice per tag.
    EXPECT_EQ((Calls{"device_dev.updateTags(Area,[])", "device_dev.updateTags(rack,[2])",
                     "device_dev.updateTags(zone,[b,a])", "device_dev.notifyChanged(true)"}),
              sim::journal(node));
    EXPECT_TRUE(print.Messages().empty());
}

TEST_F(RegistryPush, DeviceTagsWithoutNodeFailAfterStoringTheRecord)
{
    Nmos::Device_t d = Dev();
    ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, d, false));
    d.tags = {{"k", {"v"}}};

    // False reports the failed push and not a rejected update, so a caller cannot take it to mean
    // that the old tags are still in place.
    EXPECT_FALSE(b->UpdateDevice(Nmos::UPDATE_MODIFY, d, true));
    EXPECT_EQ(Calls{"FindDevice()886: Cannot find device when node is not running."}, print.Messages());
    EXPECT_EQ(d.tags, Peer::Devices(*b).at("dev").tags);
}

TEST_F(RegistryPush, UnregisterDeviceWithdrawsTheNodeDeviceAndKeepsTheRecord)
{
    ASSERT_NO_FATAL_FAILURE(Start());

    EXPECT_TRUE(b->UnregisterDevice(Dev()));
    EXPECT_EQ(Calls{"device_dev.unregister()"}, sim::journal(node));
    EXPECT_EQ(1u, Peer::Devices(*b).count("dev"));
    EXPECT_TRUE(print.Messages().empty());
}

TEST_F(RegistryPush, UnregisterDeviceRefusals)
{
    Nmos::Device_t other = Dev();
    other.name = "other";
    // No record and no node exist yet. The message shows that the record is checked first, as
    // otherwise the one from FindDevice would appear.
    EXPECT_FALSE(b->UnregisterDevice(other));
    EXPECT_EQ(Calls{"UnregisterDevice()274: Can not unregister non-existent Device"}, print.Messages());

    // Registered, but no node runs.
    print.Clear();
    ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, Dev(), false));
    EXPECT_FALSE(b->UnregisterDevice(Dev()));
    EXPECT_EQ(Calls{"FindDevice()886: Cannot find device when node is not running."}, print.Messages());
    EXPECT_EQ(1u, Peer::Devices(*b).count("dev"));
}

TEST_F(RegistryPush, UnregisterDeviceTheNodeDoesNotKnow)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Nmos::Device_t late = Dev();
    late.name = "late";
    ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, late, false)); // listed only at the next start

    EXPECT_FALSE(b->UnregisterDevice(late));
    // The record check passes, but the name is not listed for the running node, so the search used
    // an empty name and the message ends after the space.
    EXPECT_EQ(Calls{"Error finding device "}, print.Messages());
    EXPECT_TRUE(sim::journal(node).empty());
}

TEST_F(RegistryPush, OutputConnectedReachesTheNodeDataTreeOnly)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Nmos::Output_t o = Out();
    o.connected = true;
    o.state = "no_signal";

    EXPECT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_MODIFY, o));
    EXPECT_EQ(Calls{"output_out.notifyChanged(false)"}, sim::journal(node));
    // Kept in a local because Find returns a pointer into its argument, which must still exist
    // when output is read below.
    const nlohmann::json state = sim::state(node);
    const nlohmann::json* output = Find(state, "outputs", "output_out");
    ASSERT_NE(nullptr, output);
    const nlohmann::json& data = output->at("data");
    EXPECT_EQ(true, data.at("connected")) << data.dump();
    // The dump is searched as text, so the state value would be noticed under any key of the data
    // tree.
    EXPECT_EQ(std::string::npos, data.dump().find("no_signal")) << data.dump();

    o.connected = false;
    EXPECT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_MODIFY, o));
    const nlohmann::json after = sim::state(node);
    EXPECT_EQ(false, Find(after, "outputs", "output_out")->at("data").at("connected"));
}

TEST_F(RegistryPush, OutputWithoutNodeIsOnlyStored)
{
    ASSERT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_ADD, Out()));
    Nmos::Output_t o = Out();
    o.connected = true;
    // A missing node is no failure here, unlike the device tag push, which returns false and
    // prints a message.
    EXPECT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_MODIFY, o));
    EXPECT_TRUE(print.Messages().empty());
}

TEST_F(RegistryPush, OutputTheNodeDoesNotKnowIsOnlyStored)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Nmos::Output_t late = Out();
    late.name = "late";
    ASSERT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_ADD, late));
    // Also true when the node lacks the output, whereas UnregisterDevice returns false for a
    // device the node lacks.
    EXPECT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_MODIFY, late));
    EXPECT_TRUE(sim::journal(node).empty());
}

// The host serialises nothing here: one thread adds and removes devices of
// its own while another unregisters "dev". The lookup must never walk a
// map under change (ASan and TSan tell), and "dev" is found every time.
class UnregisterDeviceConcurrency : public NodeTest {};

TEST_F(UnregisterDeviceConcurrency, AddsAndRemovesOfOtherDevicesMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::atomic<bool> done{false};
    std::atomic<int> withdrawn{0};
    testsupport::RunWithin(120, [&] {
        std::thread unregistering([&] {
            while (!done.load()) {
                if (b->UnregisterDevice(Dev()))
                    withdrawn.fetch_add(1);
            }
        });
        // The loop below needs both 300 rounds and 200 withdrawals to end, so a slow second thread
        // extends it instead of leaving little overlap.
        Nmos::Device_t other = Dev();
        // Until both sides have run a while together.
        for (int round = 0; round < 300 || withdrawn.load() < 200; ++round) {
            // Eight devices are added before the first is removed, so the set of records grows and
            // shrinks in each round while the other thread looks up "dev".
            for (int i = 0; i < 8; ++i) {
                other.name = "other-" + std::to_string(i);
                EXPECT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, other, false));
            }
            for (int i = 0; i < 8; ++i) {
                other.name = "other-" + std::to_string(i);
                EXPECT_TRUE(b->UpdateDevice(Nmos::UPDATE_REMOVE, other, false));
            }
        }
        // Must come before the join, because the other thread loops until it sees this flag.
        done.store(true);
        unregistering.join();
    });
    EXPECT_GT(withdrawn.load(), 0);
    // Each true return must match one journal entry of the device, so no success is counted
    // without a call on the node and no call goes unreported.
    EXPECT_EQ(static_cast<size_t>(withdrawn.load()), Journal("device_dev").size());
    EXPECT_TRUE(print.Messages().empty());
}

// A subscriber that unregisters from inside its delivery, on the node's
// thread, while the host stops the node: neither waits for the other.
TEST_F(UnregisterDeviceConcurrency, FromASubscriberWhileTheNodeStops)
{
    struct Unregistering {
        static void OnInfo(void* self, const Nmos::NmosBroadcaster::ResourceStatus_t&)
        {
            Unregistering* me = static_cast<Unregistering*>(self);
            me->b->UnregisterDevice(Dev());
            // Counts deliveries, not successful withdrawals, since the result of the call above is
            // not looked at.
            me->calls.fetch_add(1);
        }
        B* b;
        std::atomic<int> calls{0};
    } subscriber;
    subscriber.b = b.get();
    // Kept in a variable because unsubscribing needs the same functor again. It holds the address
    // of subscriber, which must therefore live until then.
    const Nmos::NmosBroadcaster::InfoFunctor functor(&Unregistering::OnInfo, &subscriber);
    b->SubscribeInfo(functor);
    testsupport::RunWithin(120, [&] {
        for (int cycle = 0; cycle < 5; ++cycle) {
            // Start also adds the model to the broadcaster; later cycles reuse those records and
            // just start the node again.
            if (cycle == 0)
                ASSERT_NO_FATAL_FAILURE(Start());
            else
                ASSERT_TRUE(b->StartNmos());
            std::atomic<bool> done{false};
            // Keeps deactivating the sender until after StopNmos has returned, so that the
            // deactivations overlap with the stop.
            std::thread controller([&] {
                while (!done.load())
                    sim::deactivate("video_sender_vs");
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(b->StopNmos());
            done.store(true);
            controller.join();
        }
    });
    // Done after the last cycle, so the subscriber stays registered through each stop, and before
    // it goes out of scope, since the fixture's broadcaster lives longer.
    b->UnsubscribeInfo(functor);
    EXPECT_GT(subscriber.calls.load(), 0);
}

} // namespace
