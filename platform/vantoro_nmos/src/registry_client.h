#pragma once

// The node's side of the IS-04 Registration API v1.3: finds a registry
// (the configured one, or by unicast DNS-SD), registers the node's
// resources in order, heartbeats, re-registers after a 404, fails over to
// the next registry when one stops answering and back to a better one when
// it answers again, re-posts changed resources and deletes them on stop.
// Internal to the node library.
//
// Threads: one registration thread per client runs every request; the
// other calls may come from any thread. Lock: m_mutex guards the wake-up
// flags and what describe() shows; no lock is held during a request or
// while a callback runs.

#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantoro {
namespace nmos {
namespace registration {

// One resource as the registry receives it.
struct Resource {
    std::string type; // "node", "device", "source", "flow", "sender", "receiver"
    std::string id;
    std::string version;
    nlohmann::json data;
};
// The node's resources in registration order (node, devices, sources,
// flows, senders, receivers), each with its present version. Called on the
// registration thread; must not throw.
using ResourceList = std::function<std::vector<Resource>()>;
// The heartbeat's answer: true after a registration or heartbeat the
// registry accepted, false when it failed. Called on the registration
// thread with no lock of the client held.
using Beat = std::function<void(bool ok)>;
using Report = std::function<void(const sim::RegistryEvent& event)>;

// Where to look, from config.json's "dns-sd".
struct Discovery {
    enum class Mode { None, Configured, Unicast } mode = Mode::None;
    std::string address; // Configured: "reg" / "ip"
    int port = 0;        // Configured: "reg" / "port"
    std::string dnsServer; // Unicast: "dns_ip"
    std::string domain;    // Unicast: "domain_name"
    // Why the node registers with no registry (Mode::None), one sentence.
    std::string why;
};
// Reads config.json's "dns-sd" member (null when absent).
Discovery discoveryOf(const nlohmann::json& dnsSd);

// An HTTP answer, or the reason there was none (status 0).
struct Answer {
    int status = 0;
    std::string body;
    std::string error;
};

class Client {
public:
    Client(Discovery discovery, sim::RegistrationOptions options, ResourceList resources, Beat beat, Report report);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void start();
    // A resource changed: the thread re-posts what has a new version.
    void changed();
    // Wakes the thread, which deletes what it registered and ends.
    void requestStop();
    void join();
    // {"mode", "url", "registered"} (see sim::state).
    nlohmann::json describe() const;
    // One pass on the calling thread, for fuzzing what registries answer:
    // registration, a heartbeat, an update and the deletion, as the thread
    // does them (see sim::registerOnce). The thread must not be started.
    nlohmann::json once();

private:
    struct Target {
        std::string url; // ".../x-nmos/registration/v1.3"
        std::string name;
    };
    void run();
    std::vector<Target> discover();
    // Registers every resource with the current target; false with the
    // failed answer when the registry could not take the node.
    bool registerAll(bool first, Answer& failed);
    // Posts what changed since it was last posted, deletes what went.
    bool update(Answer& failed);
    bool post(const Resource& resource, Answer& answer);
    void deleteAll();
    Answer heartbeat(const std::string& url);
    // While a worse registry holds the node: every few heartbeats one
    // better registry, best first in turn, is asked with a heartbeat and,
    // when it answers, takes the node. True when it moved.
    bool failBack();
    void setCurrent(const std::string& url, bool registered);
    void emit(const char* kind, const std::string& text, int status = 0, const std::string& resource = std::string());
    // Waits until the time passes, the stop or (orChange) a change that
    // update() has not yet taken; true unless stopping.
    bool waitUntil(std::chrono::steady_clock::time_point when, bool orChange);
    void takeChanged();
    Answer request(const char* method, const std::string& url, const std::string* body);
    Answer perform(const char* method, const std::string& url, const std::string* body);

    const Discovery m_discovery;
    const sim::RegistrationOptions m_options;
    ResourceList m_resources;
    Beat m_beat;
    Report m_report;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_changed = false;
    std::string m_currentUrl;
    bool m_registered = false;

    // Registration thread only.
    std::vector<Target> m_targets;
    size_t m_index = 0;
    unsigned m_beatsHere = 0; // heartbeats since the last look at a better one
    size_t m_nextBetter = 0;  // the better registry failBack() asks next
    std::string m_url;
    std::string m_nodeId;
    // What the current registry holds: id to version, and the posting order.
    std::map<std::string, std::string> m_posted;
    std::vector<std::pair<std::string, std::string>> m_postedOrder; // type, id
    void* m_curl = nullptr;
    // once(): each request and how its answer was taken.
    nlohmann::json* m_trace = nullptr;
    std::thread m_thread;
};

} // namespace registration
} // namespace nmos
} // namespace vantoro
