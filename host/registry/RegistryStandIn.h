#pragma once

// A small IS-04 Registration API v1.3 on loopback, for the tests and for
// nmos-registry-standin: keeps what nodes register (with referential
// integrity), answers heartbeats, records every request. And a small
// unicast DNS responder on a loopback UDP port that answers PTR, SRV, TXT
// and A questions from a table.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nmoshost {

class RegistryStandIn {
public:
    struct Request {
        std::string method;
        std::string path;
        nlohmann::json body; // null when empty or not JSON
        std::chrono::steady_clock::time_point at;
    };

    // Listens on 127.0.0.1, on port (0: a free one).
    explicit RegistryStandIn(int port = 0);
    ~RegistryStandIn();
    RegistryStandIn(const RegistryStandIn&) = delete;
    RegistryStandIn& operator=(const RegistryStandIn&) = delete;

    int Port() const { return m_port; }
    // False when the port could not be had.
    bool Listening() const { return m_listening; }
    // Stops answering: the listener closes.
    void Stop();
    // Called after each answer, on the thread that answered, with the
    // request and the answer's status; must not throw. Set before the
    // first request.
    void SetLog(std::function<void(const Request& request, int status)> log);

    std::vector<Request> Requests() const;
    // Requests whose method and path start as given.
    std::vector<Request> Matching(const std::string& method, const std::string& pathPrefix) const;
    void ClearRequests();
    // Waits until the predicate holds over the requests; false after timeout.
    bool WaitFor(const std::function<bool(const std::vector<Request>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Forgets every resource, as garbage collection would.
    void Forget();
    // The registered resources: id to {"type", "data"}.
    std::map<std::string, nlohmann::json> Resources() const;
    bool WaitForResources(const std::function<bool(const std::map<std::string, nlohmann::json>&)>& done,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Misbehaviour for the next answers: a delay before each, or a fixed
    // answer body of this size.
    void SetDelay(std::chrono::milliseconds delay);
    void SetHugeAnswer(size_t bytes);
    // Every POST of a resource answered with this status (0: taken as usual).
    void SetPostStatus(int status);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    bool m_listening = false;
};

class DnsResponder {
public:
    explicit DnsResponder(int port = 0); // UDP on 127.0.0.1 (0: a free port)
    ~DnsResponder();
    DnsResponder(const DnsResponder&) = delete;
    DnsResponder& operator=(const DnsResponder&) = delete;

    int Port() const { return m_port; }
    // False when the port could not be had.
    bool Listening() const { return m_port > 0; }
    void AddPtr(const std::string& name, const std::string& target);
    void AddSrv(const std::string& name, int priority, int weight, int port, const std::string& target);
    void AddTxt(const std::string& name, const std::vector<std::string>& strings);
    void AddA(const std::string& name, const std::string& address);
    // A registry instance under domain as IS-04 advertises it.
    void AddRegistry(const std::string& domain, const std::string& instance, int port, const std::string& pri,
                     const std::string& versions = "v1.2,v1.3", const std::string& auth = "false");
    int Queries() const { return m_queries.load(); }

private:
    void Serve();
    struct Record {
        int type;
        std::string rdata; // encoded
    };
    mutable std::mutex m_mutex;
    std::multimap<std::string, Record> m_records; // by lower-case name without the final dot
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_queries{0};
    std::thread m_thread;
};

} // namespace nmoshost
