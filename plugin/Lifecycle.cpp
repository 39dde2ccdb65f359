#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

// Start, registration and stop of the node. StartNmos and StopNmos run
// under m_mutex, so the registration thread is created and joined under it.
// The registration thread takes no broadcaster lock except
// m_nodeStateMutex, exclusively and briefly, to publish or clear m_pNode;
// the poller holds it shared while it asks the node whether it runs, so a
// node is never destroyed under it.

namespace Nmos {

namespace {

using Clock = std::chrono::steady_clock;

// How long the start waits for a configured node to run, and the pauses
// between its checks: short at first, since a node usually runs within a
// fraction of a millisecond of its start, then longer for a slow one.
const std::chrono::milliseconds kRunningBound(2000);
const std::chrono::microseconds kFirstPause(50);
const std::chrono::microseconds kLongestPause(1000);
const std::chrono::microseconds kSpinAfterBeat(200);

// Calls its function when the scope is left by an exception.
template <class F>
class OnUnwind {
public:
    explicit OnUnwind(F f) : m_f(std::move(f)), m_exceptions(std::uncaught_exceptions()) {}
    ~OnUnwind()
    {
        if (std::uncaught_exceptions() > m_exceptions)
            m_f();
    }
    OnUnwind(const OnUnwind&) = delete;
    OnUnwind& operator=(const OnUnwind&) = delete;

private:
    F m_f;
    int m_exceptions;
};

} // namespace

// Host thread; takes m_mutex. Throws what a file writer or a push throws;
// the broadcaster is then stopped again, so the host can fix the record and
// start once more. True only when the node runs the configuration the host
// holds now: every file replaced and the node running within the bound.
bool VantoroNmosBroadcaster::StartNmos()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool wasStarted = m_started.exchange(true);
    if (wasStarted && !m_startPending)
        return true;
    const auto stopIfRaised = [this] {
        m_started.store(false);
        m_startPending = false;
        m_filesCurrent.store(false);
        TearDown();
        // Also the names a partial listing left behind.
        std::unique_lock<std::shared_mutex> stateLock(m_nodeStateMutex);
        m_deviceResourceNames.clear();
    };
    const OnUnwind<decltype(stopIfRaised)> stopOnException(stopIfRaised);
    if (wasStarted) {
        // The last start said false. A slow node that has come up since
        // with the current files only lacks the start's pushes.
        if (m_filesCurrent.load() && NodeRuns()) {
            PushStartState();
            m_startPending = false;
            return true;
        }
        m_started.store(false);
        TearDown();
        m_started.store(true);
    }
    m_startPending = false;

    // Files that cannot be written do not stop the start: the node is then
    // configured from the previous complete set, which keeps the device on
    // the network, but the host is told.
    const bool replaced = WriteConfigurationFiles();
    m_filesCurrent.store(replaced);

    const bool running = TryWaitNmosRuning();

    PushStartState();
    if (replaced && running)
        return true;
    m_startPending = true;
    if (!running && Node() == nullptr)
        XP::MyPrintf("StartNmos: no node runs; remove the cause above, then call StartNmos again");
    else if (!running && !replaced)
        XP::MyPrintf("StartNmos: the node does not run after %lld ms, and it would run the previous configuration "
                     "files; remove the cause above, then call StartNmos again",
                     static_cast<long long>(kRunningBound.count()));
    else if (!running)
        XP::MyPrintf("StartNmos: the node does not run after %lld ms; once GetNmosStatus says true, call StartNmos "
                     "again to push the input statuses; while it says false, StartNmos starts the node "
                     "afresh",
                     static_cast<long long>(kRunningBound.count()));
    else
        XP::MyPrintf("StartNmos: the node runs the previous configuration files, not the current records; remove "
                     "the cause above, then call StartNmos again");
    return false;
}

// Host thread; takes m_mutex. Never waits for the node while holding
// m_nodeStateMutex.
bool VantoroNmosBroadcaster::StopNmos()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started.exchange(false))
        return true;
    TearDown();
    return true;
}

// Host thread, m_mutex held, m_started clear; does not throw. Never waits
// for the node while holding m_nodeStateMutex.
void VantoroNmosBroadcaster::TearDown()
{
    vantoro::nmos::Node* node = Node();
    // Also a node that stopped running on its own is stopped, waited for
    // and destroyed rather than leaked; stopping it first releases a
    // registration thread that might still be inside nmos_node_start.
    if (node)
        vantoro::nmos::nmos_node_stop(node);
    WaitRegister();
    // Joined: the registration thread touches neither pointer any more.
    vantoro::nmos::Node* retired = m_retiredNode;
    m_retiredNode = nullptr;
    if (node) {
        vantoro::nmos::nmos_node_wait(node);
        {
            std::unique_lock<std::shared_mutex> stateLock(m_nodeStateMutex);
            m_pNode.store(nullptr, std::memory_order_release);
        }
        vantoro::nmos::nmos_node_destroy(node);
    }
    if (retired && retired != node)
        vantoro::nmos::nmos_node_destroy(retired);

    // No node callback can run any more.
    m_resourceNames.clear();
    ClearSenderReceiverResourceNames();
    m_heartbeat.store(false);
}

// Host thread; takes m_mutex twice, through the two operations. The
// start's result.
bool VantoroNmosBroadcaster::ReRegister()
{
    StopNmos();
    return StartNmos();
}

// Any thread, no broadcaster mutex; the shared lock keeps StopNmos from
// destroying the node under the question. Does not throw.
bool VantoroNmosBroadcaster::NodeRuns() const
{
    std::shared_lock<std::shared_mutex> stateLock(m_nodeStateMutex);
    vantoro::nmos::Node* node = Node();
    return node && node->isRunning();
}

// Any thread, no broadcaster mutex. Does not throw. A node that stopped
// running on its own is not alive, whatever its last heartbeat said; a new
// node's heartbeat makes it alive again. Nor is a node that runs files
// older than the host's records: the last start could not replace them.
bool VantoroNmosBroadcaster::GetNmosStatus(NmosStatus_t& status)
{
    const bool alive = m_heartbeat.load() && m_filesCurrent.load() && NodeRuns();
    status.heartbeat = alive;
    return alive;
}

// Node library thread (heartbeat), no broadcaster lock but m_beatMutex,
// briefly; does not throw.
void VantoroNmosBroadcaster::GetHeartbeatStatus(bool ok, void* user)
{
    VantoroNmosBroadcaster* self = static_cast<VantoroNmosBroadcaster*>(user);
    self->m_heartbeat.store(ok);
    {
        std::lock_guard<std::mutex> lock(self->m_beatMutex);
        ++self->m_beats;
    }
    self->m_beatCv.notify_all();
}

// Registration thread, no broadcaster lock held on entry; signals
// m_registerSemaphore exactly once on every path after the first check.
// Does not throw (the node library reports through results).
bool VantoroNmosBroadcaster::Register()
{
    if (!m_started.load())
        return true;

    vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(m_pApp.get());
    const std::string path = m_configDir + "config.json";
    bool configured = false;
    if (!vantoro::nmos::nmos_node_apply_config_from_file(node, path))
        XP::MyPrintf("Error configuring node from %s", path.c_str());
    else if (!vantoro::nmos::nmos_node_finish_config(node))
        XP::MyPrintf("Error finishing node config");
    else if (!SetupNode(node, vantoro::nmos::vto_json_get(node->fullConfig(), {"node"})))
        XP::MyPrintf("Error setting up node");
    else
        configured = true;
    if (!configured) {
        // Never published: no other thread knows this node.
        vantoro::nmos::nmos_node_destroy(node);
        m_registerFailed.store(true);
        m_registerSemaphore.Signal();
        return false;
    }

    // Published only once configured: the host operations that read the
    // node without m_mutex must not see it while it is being built.
    {
        std::unique_lock<std::shared_mutex> stateLock(m_nodeStateMutex);
        m_pNode.store(node, std::memory_order_release);
    }
    m_registerSemaphore.Signal();
    if (vantoro::nmos::nmos_node_start(node))
        return true;

    XP::MyPrintf("Error starting node");
    {
        std::unique_lock<std::shared_mutex> stateLock(m_nodeStateMutex);
        m_pNode.store(nullptr, std::memory_order_release);
    }
    // Not destroyed here: a host operation holding m_mutex may have loaded
    // the pointer before it was cleared. StopNmos destroys it after the join.
    m_retiredNode = node;
    m_registerFailed.store(true);
    return false;
}

// Registration thread, no broadcaster lock; does not throw.
bool VantoroNmosBroadcaster::SetupNode(vantoro::nmos::Node* node, const cJSON* nodeConfig)
{
    if (!vantoro::nmos::vto_json_get_str(nodeConfig, "node_type")) {
        XP::MyPrintf("Node type not specified");
        return false;
    }

    vantoro::nmos::reference_system::CustomResourceHandler handler;
    handler.activate = &VantoroNmosBroadcaster::Activation;
    handler.deactivate = &VantoroNmosBroadcaster::Deactivation;
    handler.p2p = &VantoroNmosBroadcaster::UpdateP2p;
    handler.private_ctl = &VantoroNmosBroadcaster::PrivateCtl;
    handler.is11_constraints = &VantoroNmosBroadcaster::Is11Constraints;
    handler.user = this;
    vantoro::nmos::System* system = node->system();
    vantoro::nmos::reference_system::addCustomResourceHandler(system, handler);

    node->setHeartbeatCallback(&VantoroNmosBroadcaster::GetHeartbeatStatus, this);

    if (!system)
        return true;
    for (vantoro::nmos::Receiver* receiver : node->receivers())
        system->resourceEvent(vantoro::nmos::System::ResourceEvent{2, receiver->name()});
    for (vantoro::nmos::Sender* sender : node->senders())
        system->resourceEvent(vantoro::nmos::System::ResourceEvent{2, sender->name()});
    return true;
}

// Host thread, m_mutex held (StartNmos).
bool VantoroNmosBroadcaster::TryWaitNmosRuning()
{
    unsigned long beatsBefore = 0;
    {
        std::lock_guard<std::mutex> beatLock(m_beatMutex);
        beatsBefore = m_beats;
    }
    m_registerFailed.store(false);
    m_registerThread = std::thread(&VantoroNmosBroadcaster::Register, this);
    m_registerSemaphore.Wait();
    // Configured (or failed): from here the node gets about two seconds.
    const Clock::time_point deadline = Clock::now() + kRunningBound;
    std::chrono::microseconds pause = kFirstPause;
    bool beaten = false;
    Clock::time_point spinUntil;
    for (;;) {
        if (NodeRuns()) {
            XP::MyPrintf("%s()%d: Nmos is Runing", "TryWaitNmosRuning", 937);
            return true;
        }
        if (m_failedStartReturnsAtOnce && m_registerFailed.load())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        std::unique_lock<std::mutex> beatLock(m_beatMutex);
        if (!beaten && m_beats != beatsBefore) {
            // The node's first heartbeat: it runs within moments, so the
            // checks briefly give way to its threads instead of sleeping.
            beaten = true;
            spinUntil = now + kSpinAfterBeat;
        }
        if (beaten && now < spinUntil) {
            beatLock.unlock();
            std::this_thread::yield();
            continue;
        }
        if (m_beatCv.wait_for(beatLock, std::min<Clock::duration>(pause, deadline - now),
                              [&] { return !beaten && m_beats != beatsBefore; }))
            continue;
        pause = std::min(pause * 2, kLongestPause);
    }
}

// Host thread, m_mutex held.
void VantoroNmosBroadcaster::WaitRegister()
{
    if (m_registerThread.joinable())
        m_registerThread.join();
}

} // namespace Nmos
