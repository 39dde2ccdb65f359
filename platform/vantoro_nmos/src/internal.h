#pragma once

// Internals of the simulated node shared by the library's sources.

#include "vantoro/nmos.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantoro {
namespace nmos {
namespace registration {
class Client;
struct Resource;
} // namespace registration
namespace api {
class Api;
}

// What the node keeps of a listing entry beside the resource object.
struct EntryInfo {
    std::string label;
    std::string parent;
    std::vector<std::string> interfaceBindings; // senders and receivers, one per leg
    // A device's type URN; a receiver's media type.
    std::string extra;
};

struct Node::Impl {
    Impl(Node* node, Application* application, unsigned int heartbeatMilliseconds);
    ~Impl();

    Node* self;
    Application* app;
    const unsigned int heartbeatInterval;

    // Built on the registration thread before the node starts; read-only
    // from then on, so any thread may read them without a lock.
    bool applied = false;
    bool finished = false;
    cJSON* fullConfig = nullptr;
    std::vector<std::unique_ptr<Resource>> owned;
    std::vector<Device*> devices;
    std::vector<Source*> sources;
    std::vector<Flow*> flows;
    std::vector<Sender*> senders;
    std::vector<Receiver*> receivers;
    std::vector<Input*> inputs;
    std::vector<Output*> outputs;
    std::map<std::string_view, Resource*, std::less<>> byName; // views of the resources' names
    std::map<const Resource*, EntryInfo> entries;
    // The "data" of each kind's template file, by kind.
    std::map<std::string, nlohmann::json> templates;
    std::unique_ptr<System> system;
    // The HTTP APIs, when asked for: made by nmos_node_finish_config and
    // read-only (the pointer) from then on.
    std::unique_ptr<api::Api> api;
    sim::HttpOptions http;
    // Staged state as the connection API sees it; the plug-in writes the
    // enabled flags directly.
    std::map<std::string, System::VirtualResource> virtualResources;

    // Lifecycle. runMutex guards the flags below and wakes the threads.
    std::atomic<bool> running{false};
    std::atomic<bool> registered{true};
    std::mutex runMutex;
    std::condition_variable runCv;
    bool started = false;
    bool stopRequested = false;
    bool firstBeat = false;
    std::thread heartbeatThread;
    std::thread workerThread;
    std::thread::id workerId; // set before the node counts as running

    // Heartbeat callback; held while the callback runs so a replacement
    // never releases a callback that is still being called.
    std::mutex callbackMutex;
    HeartbeatCallback callback = nullptr;
    void* callbackUser = nullptr;

    // Custom resource handlers installed through the reference system.
    std::mutex handlerMutex;
    std::shared_ptr<const reference_system::CustomResourceHandler> handler;

    // Library thread that runs the handlers. A task is called with true to
    // run, or with false when the node stops before it could run; its
    // result goes to its completion only once the task itself is gone, so
    // a delivery leaves nothing of its own behind when it returns.
    struct Completion {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool result = false;
        void finish(bool ok);
        bool wait();
    };
    struct Job {
        std::function<bool(bool)> task;
        Completion* completion;
    };
    std::mutex queueMutex;
    std::condition_variable queueCv;
    std::deque<Job> queue;
    bool queueClosed = false;
    bool post(Job job);

    // Journal of the plug-in's calls, and the system's recorded state. The
    // entries stand back to back in one text, each ending at its offset:
    // a call costs no allocation of its own.
    std::mutex journalMutex;
    std::string journalText;
    std::vector<size_t> journalEnds;
    mutable std::mutex systemMutex;
    nlohmann::json ptp;
    nlohmann::json vpid = nlohmann::json::object();
    nlohmann::json ipmxVideo = nlohmann::json::object();
    nlohmann::json ipmxAudio = nlohmann::json::object();
    nlohmann::json jpegXs = nlohmann::json::object();
    nlohmann::json peerCalls = nlohmann::json::array();
    nlohmann::json events = nlohmann::json::array();

    // Configuration (config_loader.cpp). False with a logged message.
    bool applyConfig(const std::string& path);
    // A resource's data tree as configured: its kind's template with its
    // label and tags; null when the kind has none. Read-only state only.
    nlohmann::json dataValue(const Resource& resource) const;
    cJSON* makeData(const Resource& resource) const;
    nlohmann::json dataOf(Resource& resource) const;
    struct Builder;

    void runHeartbeat();
    void runWorker();
    // Ends the run: nmos_node_start returns, the library threads end.
    void requestStop();
    void requestStopLocked(); // registry mutex held
    void joinThreads();

    // Registration with a registry (registration.cpp). config.json's
    // "dns-sd" is kept as read; the client is made at the configuration's
    // end (with the APIs' resources, api) and started with the node, the
    // pointer read-only from then on. The APIs' version changes wake it.
    nlohmann::json dnsSd;
    std::unique_ptr<registration::Client> registrar;
    // False when the node registers with no registry (the simulated
    // heartbeat runs instead).
    bool prepareRegistration();

    // Observable state for the simulation interface (state.cpp).
    nlohmann::json describe() const;
};

// Journal texts: arguments joined by "," without blanks.
inline void appendJournalText(std::string& out, const std::string& value) { out += value; }
inline void appendJournalText(std::string& out, const char* value)
{
    if (value)
        out += value;
}
inline void appendJournalText(std::string& out, bool value) { out += value ? "true" : "false"; }
void appendJournalText(std::string& out, int value);
void appendJournalText(std::string& out, unsigned int value);
inline void appendJournalText(std::string& out, const std::vector<std::string>& values)
{
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += values[i];
    }
    out += ']';
}

// The simulation hooks (hooks.cpp); no library lock may be held.
void reportJournal(const std::string& entry);
// Whether a journal hook is set: entries are copied for it only then.
bool journalHookSet();
void reportRegistry(const sim::RegistryEvent& event);
void reportHttp(bool done, const std::string& method, const std::string& path, int status);
void reportReason(const std::string& code, const std::string& text, const std::string& file = std::string(),
                  const std::string& member = std::string(), const std::string& resource = std::string());

// Journals "<object>.<operation>(<arguments>)" and reports it to the
// journal hook, if any.
template <class... Args>
void record(Node* node, const std::string& object, const char* operation, const Args&... args)
{
    if (!node)
        return;
    Node::Impl* impl = node->impl();
    const bool hooked = journalHookSet();
    std::string copy;
    {
        std::lock_guard<std::mutex> lock(impl->journalMutex);
        std::string& text = impl->journalText;
        const size_t start = text.size();
        text += object;
        text += '.';
        text += operation;
        text += '(';
        [[maybe_unused]] size_t index = 0;
        // Each argument after a ",", the first without.
        (void)std::initializer_list<int>{(text.append(index++ ? "," : ""), appendJournalText(text, args), 0)...};
        text += ')';
        impl->journalEnds.push_back(text.size());
        if (hooked)
            copy.assign(text, start, std::string::npos);
    }
    if (hooked)
        reportJournal(copy);
}

// Process-wide bookkeeping of nodes for the simulation interface. Lock
// order: the registry mutex before any mutex of a node.
struct Registry {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Node*> live;
    std::vector<Node*> running; // in start order; the last is the current one
    std::map<sim::FailStep, int> failures;
    std::atomic<unsigned int> heartbeatInterval{1000};
    std::atomic<unsigned int> configDelay{0};
    std::atomic<unsigned int> startDelay{0};
    sim::RegistrationOptions registration; // guarded by mutex
    sim::HttpOptions http; // guarded by mutex

    bool isLive(Node* node) const;
    // The node the simulation call means: node itself when it is live (and
    // runs, if mustRun), the current running node for nullptr. Mutex held.
    Node* resolve(Node* node, bool mustRun) const;
};
Registry& registry();
// Consumes one injected failure of the step.
bool takeFailure(sim::FailStep step);

// Shared with the reference system library.
VANTORO_API void installCustomResourceHandler(System* system,
                                              const reference_system::CustomResourceHandler& handler);

} // namespace nmos
} // namespace vantoro
