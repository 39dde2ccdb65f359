/*
 * Exercises the life of a simulated node: starting, heartbeats, stopping, halting, refused starts
 * and destruction. Most tests run the node through RunningNode, and those that need a callback in
 * place before the start, or a start that fails, call nmos_node_start themselves. Beats collects
 * the heartbeats, which arrive on another thread, and lets a test wait for a number of them. The
 * heartbeat interval and the injected failures belong to the whole process, so the fixture sets
 * them before each test and puts them back afterwards.
 */
#include "tests/platform/vantoro_nmos/NodeFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace nodetest;
using vantoro::nmos::Node;

// Heartbeats as the callback saw them.
struct Beats {
    // Guards both vectors, which grow together: threads[i] is the thread that delivered values[i].
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<bool> values;
    std::vector<std::thread::id> threads;

    // Static so that it fits a callback with a user pointer. The Beats object passed as user must
    // outlive the delivery of heartbeats.
    static void Record(bool ok, void* user)
    {
        auto* self = static_cast<Beats*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->values.push_back(ok);
        self->threads.push_back(std::this_thread::get_id());
        self->cv.notify_all();
    }
    // Waits until count beats have arrived; false after five seconds.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before blocking, so beats that came earlier count and WaitFor(1)
        // returns at once if one is already there.
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return values.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values.size();
    }
};

class NodeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::clearFailures();
        // A 10 ms interval lets tests see several beats quickly; it is set before any node of the
        // test is started.
        sim::setHeartbeatInterval(10);
    }
    void TearDown() override
    {
        sim::clearFailures();
        sim::setHeartbeatInterval(1000);
    }
    NodeFiles files;
};

// Stopping makes start return true, stored as 1. The node itself lives until the RunningNode goes,
// so its state can still be read after Stop.
TEST_F(NodeRun, RunsUntilStoppedAndEndsItsThreadsOnWait)
{
    LogRecorder log(1);
    RunningNode running(files);
    ASSERT_TRUE(running.node()->isRunning());
    EXPECT_EQ(sim::currentNode(), running.node());
    EXPECT_FALSE(running.done());
    EXPECT_EQ(sim::state(running.node())["running"], true);

    running.Stop();
    EXPECT_EQ(running.startResult.load(), 1);
    EXPECT_FALSE(running.node()->isRunning());
    EXPECT_EQ(sim::currentNode(), nullptr);
    EXPECT_EQ(sim::state(running.node())["running"], false);
    EXPECT_TRUE(log.Contains(1, "configured"));
    EXPECT_TRUE(log.Contains(1, "started"));
    EXPECT_TRUE(log.Contains(1, "stopped"));
}

TEST_F(NodeRun, HeartbeatComesFromALibraryThreadAtOnceAndThenSteadily)
{
    Beats beats;
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    // Registered before the start, so the very first heartbeat is recorded too.
    configured.node->setHeartbeatCallback(&Beats::Record, &beats);
    std::atomic<int> result{-1};
    std::thread runner([&] { result = vantoro::nmos::nmos_node_start(configured.node); });
    ASSERT_NE(sim::waitForRunningNode(5000), nullptr);
    // Running is reported only once the first heartbeat has been delivered.
    EXPECT_GE(beats.Count(), 1u);
    EXPECT_TRUE(beats.WaitFor(3));
    sim::setRegistered(false, configured.node);
    const size_t before = beats.Count();
    // One beat may have picked up the old flag just before the change and be counted after it, so
    // two more are awaited to have one that carries false.
    EXPECT_TRUE(beats.WaitFor(before + 2));
    vantoro::nmos::nmos_node_stop(configured.node);
    runner.join();
    vantoro::nmos::nmos_node_wait(configured.node);
    const size_t after = beats.Count();

    std::lock_guard<std::mutex> lock(beats.mutex);
    EXPECT_EQ(beats.values.front(), true);
    EXPECT_EQ(beats.values.back(), false);
    for (std::thread::id id : beats.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_NE(id, runner.get_id());
    }
    EXPECT_EQ(beats.values.size(), after); // none after wait
    EXPECT_EQ(result.load(), 1);
}

TEST_F(NodeRun, ANewHeartbeatCallbackReplacesTheOldOne)
{
    // Declared before the node, so they are destroyed after it and the callback does not write to
    // a dead object.
    Beats first, second;
    RunningNode running(files);
    running.node()->setHeartbeatCallback(&Beats::Record, &first);
    ASSERT_TRUE(first.WaitFor(1));
    running.node()->setHeartbeatCallback(&Beats::Record, &second);
    // Taken after the replacement. Two beats on the second recorder then show that time has passed
    // in which the first would have grown.
    const size_t settled = first.Count();
    ASSERT_TRUE(second.WaitFor(2));
    EXPECT_EQ(first.Count(), settled);
}

// Covers two refusals: a node that was created but not configured, and a node that is already
// running. Both calls return at once, so they can be made on the test's own thread.
TEST_F(NodeRun, StartNeedsAFinishedConfigurationAndRunsOnce)
{
    LogRecorder log(3);
    Node* node = vantoro::nmos::nmos_node_create(nullptr);
    EXPECT_FALSE(vantoro::nmos::nmos_node_start(node));
    vantoro::nmos::nmos_node_destroy(node);

    RunningNode running(files);
    ASSERT_TRUE(running.node()->isRunning());
    EXPECT_FALSE(vantoro::nmos::nmos_node_start(running.node()));
    EXPECT_TRUE(log.Contains(3, "cannot start"));
}

TEST_F(NodeRun, AnInjectedStartFailureReturnsFalseAtOnce)
{
    LogRecorder log(3);
    // The failure is armed for the start step, so the configuration below still succeeds and the
    // first start uses it up.
    sim::failNext(sim::FailStep::Start);
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    EXPECT_FALSE(vantoro::nmos::nmos_node_start(configured.node));
    EXPECT_FALSE(configured.node->isRunning());
    EXPECT_TRUE(log.Contains(3, "injected"));
}

// Halting makes nmos_node_start return 1 without nmos_node_stop, yet the node stays in the live
// count and keeps a readable state.
TEST_F(NodeRun, AHaltedNodeStopsRunningButStaysUntilDestroyed)
{
    const int before = sim::liveNodeCount();
    RunningNode running(files);
    ASSERT_TRUE(running.node()->isRunning());
    sim::halt(running.node());
    running.runner.join();
    EXPECT_EQ(running.startResult.load(), 1);
    EXPECT_FALSE(running.node()->isRunning());
    EXPECT_EQ(sim::liveNodeCount(), before + 1);
    EXPECT_FALSE(sim::state(running.node()).is_null());
    // The join above left runner unjoinable, so the destructor's Stop will skip the wait; it is
    // done here instead.
    vantoro::nmos::nmos_node_wait(running.node());
}

// Stopping the latest node brings the earlier one back as current. With none running, the 20 ms
// wait runs out and gives null.
TEST_F(NodeRun, TheCurrentNodeIsTheLatestStartedThatRuns)
{
    NodeFiles otherFiles;
    RunningNode first(files);
    RunningNode second(otherFiles);
    EXPECT_EQ(sim::currentNode(), second.node());
    second.Stop();
    EXPECT_EQ(sim::currentNode(), first.node());
    first.Stop();
    EXPECT_EQ(sim::currentNode(), nullptr);
    EXPECT_EQ(sim::waitForRunningNode(20), nullptr);
}

// Because runner is joined inside the block, RunningNode's Stop returns early and
// nmos_node_destroy alone has to end the heartbeat.
TEST_F(NodeRun, DestroyEndsTheThreadsOfANodeThatWasNotWaitedFor)
{
    const int before = sim::liveNodeCount();
    Beats beats;
    {
        RunningNode running(files);
        running.node()->setHeartbeatCallback(&Beats::Record, &beats);
        ASSERT_TRUE(beats.WaitFor(1));
        sim::halt(running.node());
        running.runner.join();
        // Destroyed without nmos_node_stop or nmos_node_wait.
    }
    const size_t settled = beats.Count();
    // Three heartbeat intervals of 10 ms, enough for a surviving thread to show itself in the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(beats.Count(), settled);
    EXPECT_EQ(sim::liveNodeCount(), before);
}

} // namespace
