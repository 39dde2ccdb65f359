/*
 * Two loopback services imitate the network side of NMOS registration: an HTTP server that keeps
 * registered resources in memory, and a DNS responder over UDP. Each HTTP handler first records
 * the request, then applies the configured delay or oversized answer, and only then checks and
 * changes the resource map. Handlers run beside the callers of the public methods, so one mutex
 * guards requests, resources and settings, and a condition variable wakes waiting callers. The DNS
 * side has its own thread and mutex, and stores record data in wire form when added. The two share
 * no state, so AddRegistry must be told the HTTP port.
 */
#include "host/registry/RegistryStandIn.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>

namespace nmoshost {

using nlohmann::json;

// The handlers capture a raw pointer to this struct, so it must outlive the server thread; Stop()
// joins that thread before the struct is destroyed. The mutex covers the members from requests
// down, not the server or the thread.
struct RegistryStandIn::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::vector<Request> requests;
    std::map<std::string, json> resources;
    std::chrono::milliseconds delay{0};
    // Zero switches this and postStatus off: answers then have their normal size and status.
    size_t huge = 0;
    int postStatus = 0;
    bool stopped = false;
    std::function<void(const Request&, int)> log;

    // Runs before a handler does anything else, so delayed and refused requests are kept too, and
    // a waiter may see a request before its answer is sent.
    void Record(const httplib::Request& request)
    {
        json body;
        if (!request.body.empty())
            body = json::parse(request.body, nullptr, false);
        // A body that does not parse is stored as null, the same as an empty one, so readers of
        // the list never meet a discarded value.
        if (body.is_discarded())
            body = nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back({request.method, request.path, body, std::chrono::steady_clock::now()});
        cv.notify_all();
    }
    // Misbehaviour first; true when the answer is already made.
    bool Misbehave(httplib::Response& response)
    {
        // Copied under the lock and used outside it, because sleeping with the mutex held would
        // block every other handler and caller. A later SetDelay() therefore affects new requests,
        // not one already waiting.
        std::chrono::milliseconds wait;
        size_t bytes;
        {
            std::lock_guard<std::mutex> lock(mutex);
            wait = delay;
            bytes = huge;
        }
        // In steps, so that Stop() need not wait for the whole delay.
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopped)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!bytes)
            return false;
        // The body is a run of "x" and no JSON, though it is labelled so. The handler returns
        // after it, so nothing is registered, refreshed or deleted by such a request.
        response.status = 200;
        response.set_content(std::string(bytes, 'x'), "application/json");
        return true;
    }
    static void Error(httplib::Response& response, int status, const std::string& text)
    {
        response.status = status;
        response.set_content(json{{"code", status}, {"error", text}, {"debug", nullptr}}.dump(), "application/json");
    }
};

namespace {

// The member that names a resource's parent, by type.
const char* ParentKey(const std::string& type)
{
    if (type == "device")
        return "node_id";
    if (type == "flow")
        return "source_id";
    if (type == "source" || type == "sender" || type == "receiver")
        return "device_id";
    // Of the types the registration handler accepts, only "node" gets here: it is the root and
    // needs no parent.
    return nullptr;
}

} // namespace

RegistryStandIn::RegistryStandIn(int port) : m_impl(std::make_unique<Impl>())
{
    Impl* impl = m_impl.get();
    const std::string base = "/x-nmos/registration/v1.3";
    impl->server.Post(base + "/resource", [impl, base](const httplib::Request& request, httplib::Response& response) {
        impl->Record(request);
        if (impl->Misbehave(response))
            return;
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            // Checked after Misbehave(), so an oversized answer wins over a refusal. Only
            // registrations look at this status; heartbeats and deletions go on as usual.
            if (impl->postStatus)
                return Impl::Error(response, impl->postStatus, "refused on purpose");
        }
        const json body = json::parse(request.body, nullptr, false);
        static const std::vector<std::string> types = {"node", "device", "source", "flow", "sender", "receiver"};
        // The tests run from the outside in, each making the next lookup valid. A body that failed
        // to parse is not an object and ends here as a 400 too.
        if (!body.is_object() || !body.contains("type") || !body["type"].is_string() || !body.contains("data") ||
            !body["data"].is_object() || !body["data"].contains("id") || !body["data"]["id"].is_string() ||
            std::find(types.begin(), types.end(), body["type"].get<std::string>()) == types.end())
            return Impl::Error(response, 400, "not a resource registration");
        const std::string type = body["type"];
        const std::string id = body["data"]["id"];
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (const char* key = ParentKey(type)) {
            // A missing parent member yields null, which is refused like an unknown id. Clients
            // must thus register from the top down: node, device, source, then flow.
            const json& parent = body["data"].value(key, json());
            if (!parent.is_string() || !impl->resources.count(parent.get<std::string>()))
                return Impl::Error(response, 400, std::string(key) + " names no registered resource");
        }
        const bool existed = impl->resources.count(id) > 0;
        // The whole body is kept, not just its "data", because the deletion handler needs the
        // "type" to find each resource's parent.
        impl->resources[id] = body;
        impl->cv.notify_all();
        response.status = existed ? 200 : 201;
        // The plural is formed by adding an "s": a sender's location ends in
        // "/resource/senders/<id>/".
        response.set_header("Location", base + "/resource/" + type + "s/" + id + "/");
        response.set_content(body["data"].dump(), "application/json");
    });
    impl->server.Post(base + R"(/health/nodes/([0-9a-f-]+))",
                      [impl](const httplib::Request& request, httplib::Response& response) {
                          impl->Record(request);
                          if (impl->Misbehave(response))
                              return;
                          std::lock_guard<std::mutex> lock(impl->mutex);
                          // A node that was deleted or dropped by Forget() gets a 404 here, which
                          // tells it to register again.
                          if (!impl->resources.count(request.matches[1]))
                              return Impl::Error(response, 404, "no such node");
                          response.set_content(json{{"health", std::to_string(time(nullptr))}}.dump(),
                                               "application/json");
                      });
    // The "s" outside the first group takes the plural off, so "senders" matches as "sender"; the
    // id is the second group.
    impl->server.Delete(base + R"(/resource/([a-z]+)s/([0-9a-f-]+))",
                        [impl](const httplib::Request& request, httplib::Response& response) {
                            impl->Record(request);
                            if (impl->Misbehave(response))
                                return;
                            std::lock_guard<std::mutex> lock(impl->mutex);
                            const std::string id = request.matches[2];
                            if (!impl->resources.erase(id))
                                return Impl::Error(response, 404, "no such resource");
                            // Children go with their parent.
                            for (bool again = true; again;) {
                                // Each removal restarts the scan, since it invalidates the
                                // iterator and can orphan entries that sort earlier. Deleting a
                                // node removes its devices, then their sources, senders and
                                // receivers, then the flows; the loop ends with a pass that
                                // removes nothing.
                                again = false;
                                for (auto it = impl->resources.begin(); it != impl->resources.end(); ++it) {
                                    const char* key = ParentKey(it->second["type"]);
                                    const json parent = key ? it->second["data"].value(key, json()) : json();
                                    if (key && (!parent.is_string() || !impl->resources.count(parent))) {
                                        impl->resources.erase(it);
                                        again = true;
                                        break;
                                    }
                                }
                            }
                            impl->cv.notify_all();
                            response.status = 204;
                        });
    impl->server.set_logger([impl](const httplib::Request& request, const httplib::Response& response) {
        // The callback is copied and then called without the lock, so it may itself call methods
        // such as Requests(), which take the same non-recursive mutex.
        std::function<void(const Request&, int)> log;
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            log = impl->log;
        }
        if (!log)
            return;
        json body = request.body.empty() ? json() : json::parse(request.body, nullptr, false);
        if (body.is_discarded())
            body = nullptr;
        log(Request{request.method, request.path, body, std::chrono::steady_clock::now()}, response.status);
    });
    impl->server.set_tcp_nodelay(true);
    // A client that stalls in the middle of a request or an answer gives up its worker after two
    // seconds.
    impl->server.set_read_timeout(2, 0);
    impl->server.set_write_timeout(2, 0);
    if (port == 0) {
        // With port 0 the system picks a free port, and m_port tells the caller which.
        m_port = impl->server.bind_to_any_port("127.0.0.1");
        m_listening = m_port > 0;
    } else {
        // The same port again (a registry coming back): it may take a moment.
        for (int i = 0; i < 100 && !m_listening; ++i) {
            // Up to 100 tries, 20 ms apart, give a port still being released about two seconds.
            m_listening = impl->server.bind_to_port("127.0.0.1", port);
            if (!m_listening)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Set even when no try succeeded; m_listening is what tells whether the port was bound.
        m_port = port;
    }
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
}

RegistryStandIn::~RegistryStandIn()
{
    Stop();
}

void RegistryStandIn::Stop()
{
    {
        // The flag makes a second call, such as the destructor's after an explicit Stop(), return
        // at once. It also ends running delays within about 10 ms. The lock is released before the
        // join because handlers still finishing need it.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        if (m_impl->stopped)
            return;
        m_impl->stopped = true;
        m_impl->delay = std::chrono::milliseconds(0);
    }
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

std::vector<RegistryStandIn::Request> RegistryStandIn::Requests() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->requests;
}

std::vector<RegistryStandIn::Request> RegistryStandIn::Matching(const std::string& method,
                                                                const std::string& pathPrefix) const
{
    std::vector<Request> found;
    // Requests() takes the lock and returns a copy, so this method must not lock as well: that
    // would deadlock.
    for (const Request& request : Requests())
        if (request.method == method && request.path.compare(0, pathPrefix.size(), pathPrefix) == 0)
            found.push_back(request);
    return found;
}

void RegistryStandIn::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->requests.clear();
}

bool RegistryStandIn::WaitFor(const std::function<bool(const std::vector<Request>&)>& done,
                              std::chrono::milliseconds timeout) const
{
    // The predicate runs with the mutex held, so it must look only at its argument and not call
    // back into this object. It is tested at once, on each notification and at the timeout, whose
    // last result is returned.
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->cv.wait_for(lock, timeout, [&] { return done(m_impl->requests); });
}

bool RegistryStandIn::WaitForResources(const std::function<bool(const std::map<std::string, json>&)>& done,
                                       std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->cv.wait_for(lock, timeout, [&] { return done(m_impl->resources); });
}

void RegistryStandIn::Forget()
{
    // Acts like a registry that lost its data: heartbeats then get 404, and children are refused
    // until their parents are registered again.
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->resources.clear();
}

std::map<std::string, json> RegistryStandIn::Resources() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->resources;
}

void RegistryStandIn::SetLog(std::function<void(const Request& request, int status)> log)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->log = std::move(log);
}

void RegistryStandIn::SetDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->delay = delay;
}

void RegistryStandIn::SetPostStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->postStatus = status;
}

void RegistryStandIn::SetHugeAnswer(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->huge = bytes;
}

// --- DNS

namespace {

enum : int { kA = 1, kPtr = 12, kTxt = 16, kSrv = 33 };

// Stored names and queried names both pass through here, so lookups ignore case and trailing dots:
// "Reg.Test." becomes "reg.test".
std::string Key(std::string name)
{
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// Writes each label after its length byte and ends with a zero byte: "ab.c" gives 2 "ab" 1 "c" 0.
// One trailing dot is dropped first, and "." gives the zero byte alone. The name must not be
// empty, since its last character is read.
std::string EncodeName(const std::string& name)
{
    std::string out;
    size_t start = 0;
    const std::string key = name.back() == '.' ? name.substr(0, name.size() - 1) : name;
    while (start <= key.size() && !key.empty()) {
        size_t dot = key.find('.', start);
        if (dot == std::string::npos)
            dot = key.size();
        out += static_cast<char>(dot - start);
        out += key.substr(start, dot - start);
        // After the last label this passes key.size() and ends the loop: for "ab.c" start goes 0,
        // 3, 5.
        start = dot + 1;
    }
    out += '\0';
    return out;
}

// High byte first, as DNS wants it: 300 becomes 0x01 0x2c. Higher bits are cut off.
std::string Short(int value)
{
    return std::string{static_cast<char>((value >> 8) & 0xff), static_cast<char>(value & 0xff)};
}

} // namespace

DnsResponder::DnsResponder(int port)
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // With port 0 the system chose the port, so it is read back from the socket.
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    m_thread = std::thread([this] { Serve(); });
}

DnsResponder::~DnsResponder()
{
    // Serve() sees the flag within one 20 ms poll. The socket is closed only after the join,
    // because the thread still uses it until then.
    m_stop = true;
    m_thread.join();
    ::close(m_socket);
}

void DnsResponder::AddPtr(const std::string& name, const std::string& target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.emplace(Key(name), Record{kPtr, EncodeName(target)});
}

void DnsResponder::AddSrv(const std::string& name, int priority, int weight, int port, const std::string& target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The data is priority, weight and port, two bytes each, followed by the encoded target.
    m_records.emplace(Key(name), Record{kSrv, Short(priority) + Short(weight) + Short(port) + EncodeName(target)});
}

void DnsResponder::AddTxt(const std::string& name, const std::vector<std::string>& strings)
{
    std::string data;
    // One length byte precedes each string, so a string may have at most 255 bytes.
    for (const std::string& text : strings)
        data += static_cast<char>(text.size()) + text;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.emplace(Key(name), Record{kTxt, data});
}

void DnsResponder::AddA(const std::string& name, const std::string& address)
{
    in_addr value{};
    inet_pton(AF_INET, address.c_str(), &value);
    std::lock_guard<std::mutex> lock(m_mutex);
    // inet_pton already gives network byte order, so the four bytes are stored as they lie in
    // memory.
    m_records.emplace(Key(name), Record{kA, std::string(reinterpret_cast<const char*>(&value), 4)});
}

// Builds the chain a client follows: the service name leads by PTR to the instance, its SRV gives
// port and host, its TXT the API settings, and the host's A record the loopback address. Instance
// "reg1" in domain "test" gets the host "reg1-host.test". The registry's priority goes into the
// TXT "pri", while the SRV priority and weight stay 0.
void DnsResponder::AddRegistry(const std::string& domain, const std::string& instance, int port,
                               const std::string& pri, const std::string& versions, const std::string& auth)
{
    const std::string service = "_nmos-register._tcp." + domain;
    const std::string name = instance + "." + service;
    const std::string host = instance + "-host." + domain;
    AddPtr(service, name);
    AddSrv(name, 0, 0, port, host);
    AddTxt(name, {"api_proto=http", "api_ver=" + versions, "api_auth=" + auth, "pri=" + pri});
    AddA(host, "127.0.0.1");
}

// Thread entry: answers until the stop; every wait is bounded.
void DnsResponder::Serve()
{
    while (!m_stop) {
        pollfd fd{m_socket, POLLIN, 0};
        // The short timeout lets the loop look at m_stop again even when no query comes.
        if (::poll(&fd, 1, 20) <= 0)
            continue;
        unsigned char query[512];
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t size =
            ::recvfrom(m_socket, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        // The smallest question needs 17 bytes: a 12-byte header, the zero byte of an empty name,
        // and two bytes each for type and class. A failed receive gives -1 and is dropped here
        // too.
        if (size < 17)
            continue;
        ++m_queries;
        // The question: labels from byte 12, then type and class.
        size_t at = 12;
        std::string name;
        while (at < static_cast<size_t>(size) && query[at] != 0) {
            const size_t length = query[at];
            // A label that claims to reach past the datagram ends the name, so nothing beyond the
            // received bytes is read.
            if (at + 1 + length > static_cast<size_t>(size))
                break;
            name += (name.empty() ? "" : ".") + std::string(reinterpret_cast<char*>(query + at + 1), length);
            at += 1 + length;
        }
        // The closing zero byte, the type and the class must all be present. For "a.b" the zero
        // byte is at 16, the type at 17 and the question ends at 21.
        if (at + 5 > static_cast<size_t>(size))
            continue;
        const int type = (query[at + 1] << 8) | query[at + 2];
        const size_t questionEnd = at + 5;
        std::string answers;
        int count = 0;
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto range = m_records.equal_range(Key(name));
            for (auto it = range.first; it != range.second; ++it) {
                // Set before the type is compared: a name that exists without a record of the
                // asked type gets an empty answer, not "no such name".
                known = true;
                if (it->second.type != type)
                    continue;
                // The explicit length 4 is needed because the literal starts with zero bytes,
                // which would otherwise end the string at once.
                answers += EncodeName(name) + Short(type) + Short(1) + std::string("\0\0\0\x3c", 4) +
                           Short(static_cast<int>(it->second.rdata.size())) + it->second.rdata;
                ++count;
            }
        }
        // The reply starts with the query's own id, by which the client matches it, and further
        // down repeats the question byte for byte.
        std::string reply(reinterpret_cast<char*>(query), 2);
        reply += known ? std::string("\x81\x80", 2) : std::string("\x81\x83", 2);
        reply += Short(1) + Short(count) + Short(0) + Short(0);
        reply += std::string(reinterpret_cast<char*>(query + 12), questionEnd - 12);
        reply += answers;
        ::sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
    }
}

} // namespace nmoshost
