// The node object, its lifecycle and its library threads.

#include "internal.h"

#include "registry_client.h"
#include "api.h"

#include "vantoro/logger.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

namespace vantoro {
namespace nmos {

Node::Impl::Impl(Node* node, Application* application, unsigned int heartbeatMilliseconds)
    : self(node), app(application), heartbeatInterval(heartbeatMilliseconds)
{
}

Node::Impl::~Impl()
{
    // The registration, the APIs and the system may look at resources while
    // they go; they go first.
    registrar.reset();
    api.reset();
    system.reset();
    owned.clear();
    cJSON_Delete(fullConfig);
}

// Hands a job to the worker thread. False means it was not taken: its task is not called and its
// completion is not finished, so the caller must not wait on it.
bool Node::Impl::post(Job job)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    // The flag is set under this same mutex, and runWorker collects the leftovers under it after
    // the close, so a job is either refused here or finished there.
    if (queueClosed)
        return false;
    queue.push_back(std::move(job));
    queueCv.notify_one();
    return true;
}

// Any thread; the completion's owner may go as soon as the lock is released.
void Node::Impl::Completion::finish(bool ok)
{
    std::lock_guard<std::mutex> lock(mutex);
    result = ok;
    done = true;
    // Notified inside the lock: otherwise a waiter could see done, return and destroy the
    // condition variable while it is still being notified.
    cv.notify_all();
}

bool Node::Impl::Completion::wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate also covers a finish that came before the wait, whose notification nobody
    // heard.
    cv.wait(lock, [this] { return done; });
    return result;
}

// Thread entry of the handler thread: runs queued tasks in order until the
// queue is closed, then fails what is left. No lock is held while a task
// runs; tasks catch what the handlers throw.
void Node::Impl::runWorker()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            queueCv.wait(lock, [this] { return queueClosed || !queue.empty(); });
            // Closing wins over waiting jobs: with three still queued, the loop ends here and all
            // three are called with false below.
            if (queueClosed)
                break;
            job = std::move(queue.front());
            queue.pop_front();
        }
        const bool ok = job.task(true);
        job.task = nullptr;
        job.completion->finish(ok);
    }
    std::deque<Job> left;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Swapped out so that the tasks run without the lock. post refuses jobs by now, so none
        // can arrive behind the swap.
        left.swap(queue);
    }
    for (Job& job : left) {
        const bool ok = job.task(false);
        job.task = nullptr;
        job.completion->finish(ok);
    }
}

// Thread entry of the heartbeat thread: calls the heartbeat callback at
// once and then every interval until the node stops. callbackMutex is
// held while the callback runs.
void Node::Impl::runHeartbeat()
{
    for (;;) {
        // Read once per beat, so the callback and the log line report the same value.
        const bool ok = registered.load();
        {
            std::lock_guard<std::mutex> lock(callbackMutex);
            if (callback)
                callback(ok, callbackUser);
        }
        logger::log(0, "nmos node: heartbeat, registered %s\n", ok ? "true" : "false");
        std::unique_lock<std::mutex> lock(runMutex);
        // Set only after the first callback has returned, since nmos_node_start waits for this
        // flag before it marks the node as running.
        if (!firstBeat) {
            firstBeat = true;
            runCv.notify_all();
        }
        // Returns the predicate's value: true as soon as a stop is requested, which ends the
        // thread, or false after the interval, which leads to the next beat. The lock is released
        // before the callback runs again.
        if (runCv.wait_for(lock, std::chrono::milliseconds(heartbeatInterval), [this] { return stopRequested; }))
            return;
    }
}

void Node::Impl::requestStop()
{
    // The registry mutex comes first, as the lock order requires; requestStopLocked then takes the
    // node's own mutexes. A repeated call finds the flags already set.
    std::lock_guard<std::mutex> registryLock(registry().mutex);
    requestStopLocked();
}

void Node::Impl::requestStopLocked()
{
    {
        std::lock_guard<std::mutex> lock(runMutex);
        auto& list = registry().running;
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
        stopRequested = true;
        running.store(false);
        runCv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queueClosed = true;
        queueCv.notify_all();
    }
    if (registrar)
        registrar->requestStop();
    if (api)
        api->requestStop();
}

void Node::Impl::joinThreads()
{
    const std::thread::id me = std::this_thread::get_id();
    // The HTTP server first: its requests may wait for the handler thread.
    if (api)
        api->join();
    // Its last act is deleting the node from the registry.
    if (registrar)
        registrar->join();
    for (std::thread* thread : {&heartbeatThread, &workerThread})
        if (thread->joinable() && thread->get_id() != me)
            thread->join();
}

void appendJournalText(std::string& out, int value)
{
    // Room for any 32-bit value: -2147483648 takes 11 characters. to_chars writes no terminator,
    // so the text is appended by its end pointer.
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

void appendJournalText(std::string& out, unsigned int value)
{
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

// The interval is copied here and constant afterwards, so a later change in the registry reaches
// new nodes only.
Node::Node(Application* app) : m_impl(new Impl(this, app, registry().heartbeatInterval.load())) {}

Node::~Node()
{
    // The library threads must have been joined by now: destroying a std::thread that is still
    // joinable terminates the process.
    delete m_impl;
}

bool Node::isRunning() const
{
    return m_impl->running.load();
}

const cJSON* Node::fullConfig() const
{
    return m_impl->fullConfig;
}

const std::vector<Device*>& Node::devices() const
{
    return m_impl->devices;
}

const std::vector<Sender*>& Node::senders() const
{
    return m_impl->senders;
}

const std::vector<Receiver*>& Node::receivers() const
{
    return m_impl->receivers;
}

const std::vector<Input*>& Node::inputs() const
{
    return m_impl->inputs;
}

const std::vector<Output*>& Node::outputs() const
{
    return m_impl->outputs;
}

Resource* Node::getResourceWithName(const std::string& name) const
{
    auto found = m_impl->byName.find(name);
    return found == m_impl->byName.end() ? nullptr : found->second;
}

System* Node::system() const
{
    return m_impl->system.get();
}

void Node::setHeartbeatCallback(HeartbeatCallback callback, void* user)
{
    // Waits for a running callback, so after the return the old callback and its user pointer are
    // no longer in use. A callback must not call this itself, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_impl->callbackMutex);
    m_impl->callback = callback;
    m_impl->callbackUser = user;
}

void installCustomResourceHandler(System* system, const reference_system::CustomResourceHandler& handler)
{
    if (!system || !system->node())
        return;
    Node::Impl* impl = system->node()->impl();
    record(system->node(), "system", "addCustomResourceHandler");
    auto copy = std::make_shared<const reference_system::CustomResourceHandler>(handler);
    std::lock_guard<std::mutex> lock(impl->handlerMutex);
    // The pointer is replaced, not the handler behind it, so a thread that still holds the
    // previous shared_ptr keeps a valid handler.
    impl->handler = std::move(copy);
}

Node* nmos_node_create(Application* app)
{
    Node* node = new Node(app);
    if (app)
        app->node = node;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().live.push_back(node);
    }
    logger::log(1, "nmos node: created\n");
    // The lifecycle functions report to the hook directly instead of through record, so these
    // calls do not enter the node's own journal text.
    reportJournal("nmos_node_create()");
    return node;
}

bool nmos_node_apply_config_from_file(Node* node, const std::string& path)
{
    reportJournal("nmos_node_apply_config_from_file(" + path + ")");
    if (!node)
        return false;
    // A real node may take long to read its files and open its sockets.
    if (const unsigned int delay = registry().configDelay.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return node->impl()->applyConfig(path);
}

bool nmos_node_finish_config(Node* node)
{
    reportJournal("nmos_node_finish_config()");
    if (!node)
        return false;
    Node::Impl* impl = node->impl();
    if (!impl->applied || impl->finished) {
        logger::log(3, "nmos node: finishing a configuration that was %s\n", impl->applied ? "finished" : "not applied");
        reportReason("finish_failed", std::string("the configuration to finish was ") +
                                          (impl->applied ? "already finished" : "never applied"));
        return false;
    }
    if (takeFailure(sim::FailStep::FinishConfig)) {
        logger::log(3, "nmos node: finishing the configuration failed (injected)\n");
        reportReason("finish_failed", "finishing the configuration failed (injected by fail_next)");
        return false;
    }
    System* system = impl->app ? impl->app->createSystem() : nullptr;
    impl->system.reset(system ? system : new System(node));
    if (impl->app && !impl->app->addHttpRoutes()) {
        logger::log(3, "nmos node: the application's HTTP routes could not be added\n");
        reportReason("finish_failed", "the application's HTTP routes could not be added");
        return false;
    }
    for (Sender* sender : impl->senders)
        impl->virtualResources[sender->name()] = System::VirtualResource{sender->name(), sender->stagedEnabled()};
    for (Receiver* receiver : impl->receivers)
        impl->virtualResources[receiver->name()] = System::VirtualResource{receiver->name(), receiver->stagedEnabled()};
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        impl->http = registry().http;
    }
    if (impl->http.enabled) {
        try {
            impl->api = std::make_unique<api::Api>(*impl);
        } catch (const std::exception& error) {
            logger::log(3, "nmos node: the HTTP APIs could not be set up: %s\n", error.what());
            reportReason("http_failed", std::string("the HTTP APIs could not be set up: ") + error.what());
        }
    }
    impl->prepareRegistration();
    impl->finished = true;
    logger::log(1, "nmos node: configuration finished\n");
    return true;
}

bool nmos_node_start(Node* node)
{
    reportJournal("nmos_node_start()");
    if (!node)
        return false;
    Node::Impl* impl = node->impl();
    {
        std::lock_guard<std::mutex> lock(impl->runMutex);
        if (!impl->finished || impl->started) {
            logger::log(3, "nmos node: cannot start a node that is %s\n", impl->started ? "started" : "not configured");
            reportReason("start_failed", std::string("cannot start a node that is ") +
                                             (impl->started ? "started" : "not configured"));
            return false;
        }
        impl->started = true;
        if (impl->stopRequested)
            return true;
    }
    // A real node may take long to open its sockets and reach its registry.
    if (const unsigned int delay = registry().startDelay.load()) {
        std::unique_lock<std::mutex> lock(impl->runMutex);
        if (impl->runCv.wait_for(lock, std::chrono::milliseconds(delay), [impl] { return impl->stopRequested; }))
            return true;
    }
    if (takeFailure(sim::FailStep::Start)) {
        logger::log(3, "nmos node: start failed (injected)\n");
        reportReason("start_failed", "the start failed (injected by fail_next)");
        return false;
    }
    impl->workerThread = std::thread([impl] { impl->runWorker(); });
    impl->workerId = impl->workerThread.get_id();
    if (impl->registrar) {
        // The registry's answers drive the heartbeat (started below, once
        // the APIs know their port).
        std::lock_guard<std::mutex> lock(impl->runMutex);
        impl->firstBeat = true;
    } else {
        impl->heartbeatThread = std::thread([impl] { impl->runHeartbeat(); });
    }
    // The APIs answer from the time the node runs (their handler thread
    // does); they start while the first heartbeat comes, so they add
    // little to the start. A node whose address cannot be used runs
    // without them (the reason says why).
    if (impl->api && impl->http.enabled)
        impl->api->start(impl->http.address, impl->http.port, impl->http.listen, impl->http.connections);
    else if (impl->api)
        // Registered only: the resources name node_port, nothing listens.
        impl->api->start(impl->api->advertisedAddress(), -1, false);
    if (impl->registrar)
        impl->registrar->start();
    {
        // Runs from the first heartbeat on, so a poller that sees it run
        // also sees the heartbeat result.
        std::unique_lock<std::mutex> lock(impl->runMutex);
        impl->runCv.wait(lock, [impl] { return impl->firstBeat || impl->stopRequested; });
    }
    {
        std::lock_guard<std::mutex> registryLock(registry().mutex);
        std::lock_guard<std::mutex> lock(impl->runMutex);
        if (!impl->stopRequested) {
            impl->running.store(true);
            registry().running.push_back(node);
            registry().cv.notify_all();
        }
    }
    logger::log(1, "nmos node: started\n");
    {
        std::unique_lock<std::mutex> lock(impl->runMutex);
        impl->runCv.wait(lock, [impl] { return impl->stopRequested; });
    }
    logger::log(1, "nmos node: stopped\n");
    return true;
}

void nmos_node_stop(Node* node)
{
    reportJournal("nmos_node_stop()");
    if (!node)
        return;
    // Only requests the stop and returns; the threads may still be finishing a callback or a task
    // until nmos_node_wait has joined them.
    node->impl()->requestStop();
}

void nmos_node_wait(Node* node)
{
    reportJournal("nmos_node_wait()");
    if (!node)
        return;
    node->impl()->joinThreads();
}

// Any thread but the node's own, once nmos_node_start has returned (or was
// never called): ends the library threads that still run and frees the node.
void nmos_node_destroy(Node* node)
{
    reportJournal("nmos_node_destroy()");
    if (!node)
        return;
    Node::Impl* impl = node->impl();
    {
        // Released before requestStop, which locks the same mutex itself.
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto& live = registry().live;
        live.erase(std::remove(live.begin(), live.end(), node), live.end());
    }
    impl->requestStop();
    // Both threads work on impl, so they must have ended before the node is deleted. For a node
    // that was never started there is nothing to join.
    impl->joinThreads();
    // The application may point to a newer node by now, and that pointer must survive.
    if (impl->app && impl->app->node == node)
        impl->app->node = nullptr;
    delete node;
}

} // namespace nmos
} // namespace vantoro
