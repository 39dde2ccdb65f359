// Simulation interface: the network controller and the library's internals
// as tests and the host simulator play them.

#include "internal.h"

#include "dns_sd.h"
#include "registry_client.h"

#include "api.h"

#include "vantoro/logger.h"

#include <algorithm>
#include <thread>

namespace vantoro {
namespace nmos {

Registry& registry()
{
    static Registry instance;
    return instance;
}

// Compares addresses without dereferencing, so a pointer to a node already destroyed can be
// tested. The calls in this file reach it with the registry mutex held.
bool Registry::isLive(Node* node) const
{
    return std::find(live.begin(), live.end(), node) != live.end();
}

// A null node means the last entry in running, whatever mustRun says; a stopped node must be
// named. With live {A, B} and running {A}, resolve(nullptr, false) gives A, resolve(B, false)
// gives B and resolve(B, true) gives null.
Node* Registry::resolve(Node* node, bool mustRun) const
{
    if (!node)
        return running.empty() ? nullptr : running.back();
    if (!isLive(node))
        return nullptr;
    if (mustRun && std::find(running.begin(), running.end(), node) == running.end())
        return nullptr;
    return node;
}

// Uses up one failure armed by failNext(): after two calls for a step, this returns true, true,
// then false. It locks the registry mutex itself, so the caller must not already hold it.
bool takeFailure(sim::FailStep step)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    int& count = registry().failures[step];
    if (count == 0)
        return false;
    --count;
    return true;
}

namespace sim {
namespace {

using Handler = reference_system::CustomResourceHandler;

// Runs call(handler) on the node's handler thread and waits for its result.
// The node cannot go while the task is queued: the registry lock is held
// until it is, and the node fails queued tasks before its thread ends. A
// delivery made from inside a handler runs at once on the handler thread,
// which could otherwise only wait for itself.
template <class Call>
bool deliver(Node* node, const char* what, const std::string& resourceName, Call call)
{
    Node::Impl::Completion completion;
    // Set only when the caller is already the handler thread. It runs after this block, once the
    // registry lock is gone, because a handler may call functions here that take that lock.
    std::function<bool(bool)> inlineTask;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        Node* target = registry().resolve(node, true);
        if (!target)
            return false;
        Node::Impl* impl = target->impl();
        std::shared_ptr<const Handler> handler;
        {
            std::lock_guard<std::mutex> handlerLock(impl->handlerMutex);
            // The shared copy keeps this handler alive until the task is done, even if the node's
            // handler is replaced meanwhile.
            handler = impl->handler;
        }
        if (!handler)
            return false;
        Resource* resource = nullptr;
        if (!resourceName.empty()) {
            resource = target->getResourceWithName(resourceName);
            if (!resource)
                return false;
        }
        // A run value of false completes the job without calling the handler. what is captured as
        // a bare pointer, so it must outlive the task; the callers pass string literals.
        auto task = [handler, resource, call, what](bool run) {
            if (!run)
                return false;
            bool ok = false;
            logger::log(0, "nmos node: delivering %s\n", what);
            try {
                ok = call(*handler, resource);
            } catch (const std::exception& error) {
                logger::log(3, "nmos node: %s handler threw: %s\n", what, error.what());
            } catch (...) {
                logger::log(3, "nmos node: %s handler threw\n", what);
            }
            return ok;
        };
        if (impl->workerId == std::this_thread::get_id())
            inlineTask = task;
        else if (!impl->post(Node::Impl::Job{task, &completion}))
            return false;
    }
    if (inlineTask)
        return inlineTask(true);
    // The posted job holds a pointer to completion on this stack, so returning before wait() would
    // leave it dangling. The registry lock is already released, which lets the handler use this
    // interface meanwhile.
    return completion.wait();
}

} // namespace

bool activate(const std::string& resourceName, const std::vector<TransportParams>& legs, const std::string& firstText,
              const std::string& secondText, Node* node)
{
    // deliver() reads an empty name as "no resource", so without this check the handler would get
    // a null resource.
    if (resourceName.empty())
        return false;
    return deliver(node, "activation", resourceName, [legs, firstText, secondText](const Handler& h, Resource* r) {
        if (!h.activate)
            return false;
        System::ActivateResource message;
        message.resource = r;
        message.transport_params = legs;
        message.first_text = firstText;
        message.second_text = secondText;
        return h.activate(message, h.user);
    });
}

bool deactivate(const std::string& resourceName, Node* node)
{
    if (resourceName.empty())
        return false;
    return deliver(node, "deactivation", resourceName, [](const Handler& h, Resource* r) {
        if (!h.deactivate)
            return false;
        System::DeactivateResource message;
        message.resource = r;
        return h.deactivate(message, h.user);
    });
}

bool p2p(const System::P2pResource& message, Node* node)
{
    return deliver(node, "peer-to-peer", "", [message](const Handler& h, Resource*) {
        return h.p2p ? h.p2p(message, h.user) : false;
    });
}

bool privateCtl(const System::PrivateCtlMessage& message, Node* node)
{
    return deliver(node, "private control", "", [message](const Handler& h, Resource*) {
        return h.private_ctl ? h.private_ctl(message, h.user) : false;
    });
}

bool is11Constraints(const System::Is11ConstraintsMessage& message, Node* node)
{
    return deliver(node, "IS-11 constraints", "", [message](const Handler& h, Resource*) {
        return h.is11_constraints ? h.is11_constraints(message, h.user) : false;
    });
}

void failNext(FailStep step)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    ++registry().failures[step];
}

void clearFailures()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().failures.clear();
}

void setHeartbeatInterval(unsigned int milliseconds)
{
    // Zero is stored as 1, so this function cannot set an interval of zero.
    registry().heartbeatInterval.store(milliseconds ? milliseconds : 1);
}

void setRegistration(const RegistrationOptions& options)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().registration = options;
}

nlohmann::json browseAnswers(const std::string& domain, const std::vector<std::string>& answers)
{
    size_t next = 0;
    std::string why;
    const std::vector<registration::Advertised> found = registration::browseWith(
        domain,
        [&](const std::string&, int, std::string& failed) {
            if (next >= answers.size()) {
                failed = "no answer";
                return std::vector<unsigned char>();
            }
            const std::string& bytes = answers[next++];
            return std::vector<unsigned char>(bytes.begin(), bytes.end());
        },
        why);
    nlohmann::json registries = nlohmann::json::array();
    for (const registration::Advertised& api : found)
        registries.push_back({{"instance", api.instance},
                              {"address", api.address},
                              {"port", api.port},
                              {"priority", api.priority}});
    return {{"registries", registries}, {"why", why}};
}

nlohmann::json registerOnce(const std::string& address, int port, const RegistrationOptions& options)
{
    registration::Discovery discovery;
    discovery.mode = registration::Discovery::Mode::Configured;
    discovery.address = address;
    discovery.port = port;
    const std::string nodeId = "5d7f0c3e-7a51-4c1e-9b6a-2f3d4e5a6b7c";
    const std::string deviceId = "8e1a2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b";
    int calls = 0;
    registration::Client client(
        discovery, options,
        [&] {
            const std::string version = ++calls == 1 ? "1:0" : "1:1";
            return std::vector<registration::Resource>{
                {"node", nodeId, "1:0", {{"id", nodeId}, {"version", "1:0"}, {"label", "once"}}},
                {"device", deviceId, version,
                 {{"id", deviceId}, {"version", version}, {"label", "once"}, {"node_id", nodeId}}}};
        },
        nullptr, nullptr);
    return client.once();
}

void setHttp(const HttpOptions& options)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().http = options;
}

int httpPort(Node* node)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Node* target = registry().resolve(node, true);
    if (!target || !target->impl()->api)
        return 0;
    return target->impl()->api->port();
}

HttpAnswer httpRequest(const std::string& method, const std::string& target, const std::string& body, Node* node)
{
    api::Api* apis = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        Node* target_ = registry().resolve(node, true);
        apis = target_ ? target_->impl()->api.get() : nullptr;
    }
    if (!apis)
        return HttpAnswer();
    const api::Reply reply = body.size() > api::Limits::kBody
                                 ? api::error(413, "the body is larger than the node accepts")
                                 : apis->handle(method, api::decodedPath(target), body);
    return HttpAnswer{reply.status, reply.body, reply.contentType};
}

void setConfigDelay(unsigned int milliseconds)
{
    registry().configDelay.store(milliseconds);
}

void setStartDelay(unsigned int milliseconds)
{
    registry().startDelay.store(milliseconds);
}

void setRegistered(bool registered, Node* node)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    // A node with a registry hears it from the registry alone.
    if (Node* target = registry().resolve(node, false))
        if (!target->impl()->registrar)
            target->impl()->registered.store(registered);
}

Node* currentNode()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().resolve(nullptr, true);
}

int liveNodeCount()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return static_cast<int>(registry().live.size());
}

Node* waitForRunningNode(unsigned int timeoutMilliseconds)
{
    // wait_for gives up the mutex while sleeping, so a node can be added to running, and returns
    // at once if one is there already. After a timeout with none, resolve() gives null.
    std::unique_lock<std::mutex> lock(registry().mutex);
    registry().cv.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                           [] { return !registry().running.empty(); });
    return registry().resolve(nullptr, true);
}

void halt(Node* node)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (Node* target = registry().resolve(node, true))
        target->impl()->requestStopLocked();
}

nlohmann::json state(Node* node)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Node* target = registry().resolve(node, false);
    if (!target)
        return nullptr;
    return target->impl()->describe();
}

std::vector<std::string> journal(Node* node)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Node* target = registry().resolve(node, false);
    if (!target)
        return {};
    Node::Impl* impl = target->impl();
    std::lock_guard<std::mutex> journalLock(impl->journalMutex);
    std::vector<std::string> entries;
    entries.reserve(impl->journalEnds.size());
    size_t start = 0;
    // Each end is the offset just past an entry. With text "abcde" and ends {2, 5} the entries are
    // "ab" and "cde"; a repeated end gives an empty entry.
    for (size_t end : impl->journalEnds) {
        entries.emplace_back(impl->journalText, start, end - start);
        start = end;
    }
    return entries;
}

void clearJournal(Node* node)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Node* target = registry().resolve(node, false);
    if (!target)
        return;
    // Text and offsets are cleared under one lock because they only make sense together: offsets
    // left over an empty text would make journal() throw out_of_range once a start lies past the
    // text.
    std::lock_guard<std::mutex> journalLock(target->impl()->journalMutex);
    target->impl()->journalText.clear();
    target->impl()->journalEnds.clear();
}

} // namespace sim
} // namespace nmos
} // namespace vantoro
