/*
 * Runs the simulation's delivery calls against the life cycle of nodes: three threads send without
 * pause while the outer one starts, halts and destroys node after node. The handlers added in each
 * cycle accept what arrives, and atomic counters compare the messages handled with the deliveries
 * that reported success.
 */
#include "tests/platform/vantoro_nmos/NodeFiles.h"
#include "tests/support/RunWithin.h"

#include <gtest/gtest.h>

namespace {

using namespace nodetest;
using vantoro::nmos::System;

class ReferenceApp : public vantoro::nmos::Application {
public:
    System* createSystem() override { return vantoro::nmos::reference_system::createSystem(node); }
};

bool Count(const System::PrivateCtlMessage&, void* user)
{
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    return true;
}

// Nodes come and go while other threads deliver to whichever runs; every
// delivery returns, none reaches a destroyed node.
TEST(NodeConcurrency, DeliveriesRaceStartStopAndDestroy)
{
    sim::setHeartbeatInterval(5);
    NodeFiles files;
    ReferenceApp app;
    std::atomic<int> handled{0};
    std::atomic<int> succeeded{0};
    testsupport::RunWithin(120, [&] {
        std::atomic<bool> done{false};
        std::vector<std::thread> senders;
        for (int t = 0; t < 3; ++t)
            senders.emplace_back([&, t] {
                while (!done.load()) {
                    // Thread 0 sends messages, thread 1 deactivates the sender and thread 2 the
                    // receiver.
                    bool ok = t == 0 ? sim::privateCtl(System::PrivateCtlMessage{"m"})
                                     : sim::deactivate(t == 1 ? "video_sender_s" : "video_receiver_r");
                    if (ok)
                        succeeded.fetch_add(1);
                    sim::state();
                    sim::journal();
                }
            });
        for (int cycle = 0; cycle < 15; ++cycle) {
            RunningNode running(files, &app);
            EXPECT_TRUE(running.node()->isRunning());
            vantoro::nmos::reference_system::CustomResourceHandler handler;
            handler.private_ctl = &Count;
            handler.deactivate = [](const System::DeactivateResource&, void*) { return true; };
            handler.user = &handled;
            vantoro::nmos::reference_system::addCustomResourceHandler(running.node()->system(), handler);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Cycles 0, 3, 6, 9 and 12 halt the node first; in the others the end of the scope
            // alone takes it down.
            if (cycle % 3 == 0)
                sim::halt(running.node());
        }
        // The senders loop until this is set, so joining them earlier would not return.
        done.store(true);
        for (auto& thread : senders)
            thread.join();
    });
    sim::setHeartbeatInterval(1000);
    EXPECT_EQ(sim::liveNodeCount(), 0);
    EXPECT_GT(succeeded.load(), 0);
    // Successful deactivations raise only succeeded, so the two counters need not be equal.
    EXPECT_LE(handled.load(), succeeded.load());
}

} // namespace
