/*
 * Keeps a node registered with an NMOS registry over HTTP: it picks a registry, posts the node's
 * resources, sends heartbeats, follows changes and deletes what it posted on stop. discoveryOf
 * turns the configuration into a mode, discover turns that into targets, and run moves between
 * registerAll, heartbeat, update and failBack as answers come in. Requests go through request and
 * perform on one reused curl handle. The target list, m_url and the posted records belong to the
 * thread in run or once and have no lock; m_mutex guards the stop and change flags and the state
 * that describe reads.
 */
#include "registry_client.h"

#include "dns_sd.h"

#include "vantoro/logger.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

namespace vantoro {
namespace nmos {
namespace registration {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Appended to each target's base, so m_url already ends in this path and callers add only
// "/resource" or "/health/nodes/".
const char* const kApi = "/x-nmos/registration/v1.3";
// How often, in heartbeats, a node held by a worse registry asks a better
// one: one request each time, so the cost is one timeout at most.
const unsigned kBeatsBetweenLooks = 4;

bool isAuto(const std::string& text)
{
    // An absent dns_ip or domain_name reads as empty through textOf, and so counts the same as
    // "auto".
    return text.empty() || text == "auto";
}

std::string textOf(const json& object, const char* key)
{
    // A missing key and a value of another type both give an empty string, so callers need just
    // one check.
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Passed to collect as its user pointer. tooLong lets perform tell an answer cut off at the limit
// from any other failed transfer.
struct Collected {
    std::string* body;
    size_t limit;
    bool tooLong = false;
};

// libcurl's thread: the request's. Refuses more than the limit.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    Collected* collected = static_cast<Collected*>(user);
    const size_t bytes = size * count;
    if (collected->body->size() + bytes > collected->limit) {
        collected->tooLong = true;
        // Returning fewer bytes than were offered makes libcurl abort the transfer with a write
        // error.
        return 0;
    }
    collected->body->append(data, bytes);
    return bytes;
}

// The status line of each answer (a 100 Continue comes before the last).
struct StatusLine {
    std::string line;
    bool next = true;
};

// libcurl's thread: the request's. Keeps the line that opens each header
// block; refuses headers past the answer limit.
size_t header(char* data, size_t size, size_t count, void* user)
{
    StatusLine* status = static_cast<StatusLine*>(user);
    const size_t bytes = size * count;
    const std::string line(data, bytes);
    if (status->next)
        status->line = line;
    // A blank line closes a header block, so the line after it opens the next one. After a 100
    // Continue block, the status line of the final answer therefore replaces the first.
    status->next = line == "\r\n" || line == "\n";
    return bytes;
}

// "HTTP/1.x NNN" and the status libcurl read; libcurl itself takes any
// line starting "HTTP/" as a 200.
bool wellFormed(const std::string& line, long status)
{
    // In "HTTP/1.1 200 OK" the minor version is at index 7, the space at 8, the digits at 9 to 11
    // and the separator at 12. The size check comes first, so the indexing below stays inside the
    // string.
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || (line[7] != '0' && line[7] != '1') ||
        line[8] != ' ')
        return false;
    const std::string digits = line.substr(9, 3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits != std::to_string(status))
        return false;
    // Rejects a longer number: in "HTTP/1.1 2000" index 12 holds a digit. A line that ends right
    // after the three digits is accepted.
    return line.size() == 12 || line[12] == ' ' || line[12] == '\r' || line[12] == '\n';
}

// Posts name the type in the singular, while DELETE paths use the collection: "device" becomes
// "devices".
std::string plural(const std::string& type)
{
    return type + "s";
}

} // namespace

// Sources are tried in a fixed order: a reg object first, then unicast DNS-SD. Each return without
// a usable source leaves mode at its default and fills why, which prepareRegistration logs and
// reports.
Discovery discoveryOf(const json& dnsSd)
{
    Discovery discovery;
    if (!dnsSd.is_object()) {
        discovery.why = "config.json has no dns-sd section; the node runs peer to peer";
        return discovery;
    }
    auto reg = dnsSd.find("reg");
    if (reg != dnsSd.end() && reg->is_object()) {
        const std::string ip = textOf(*reg, "ip");
        auto port = reg->find("port");
        // The port must be an integer from 1 to 65535; a port given as a string is not accepted.
        // The range is checked on 64 bits, before the cast to int below.
        const bool portOk = port != reg->end() && port->is_number_integer() && port->get<int64_t>() > 0 &&
                            port->get<int64_t>() <= 65535;
        // An unusable reg entry ends the choice here; it does not fall through to DNS-SD.
        if (ip.empty() || !portOk) {
            discovery.why = "the configured registry (dns-sd/reg) has no usable ip and port; the node runs peer to peer";
            return discovery;
        }
        discovery.mode = Discovery::Mode::Configured;
        discovery.address = ip;
        discovery.port = static_cast<int>(port->get<int64_t>());
        return discovery;
    }
    auto flag = [&](const char* key) {
        auto found = dnsSd.find(key);
        return found != dnsSd.end() && found->is_boolean() && found->get<bool>();
    };
    if (flag("enable_unicast")) {
        const std::string server = textOf(dnsSd, "dns_ip");
        const std::string domain = textOf(dnsSd, "domain_name");
        if (!isAuto(server) && !isAuto(domain)) {
            discovery.mode = Discovery::Mode::Unicast;
            discovery.dnsServer = server;
            discovery.domain = domain;
            return discovery;
        }
        discovery.why = std::string("unicast DNS-SD needs dns_ip and domain_name; \"auto\" (the system's resolver) is "
                                    "not simulated, so the node runs peer to peer");
        if (flag("enable_multicast"))
            discovery.why += "; multicast DNS-SD is not simulated either";
        return discovery;
    }
    // Multicast does not lead to a registry; the flag only changes the explanation.
    discovery.why = flag("enable_multicast")
                        ? "multicast DNS-SD is not simulated; the node runs peer to peer"
                        : "neither a registry nor DNS-SD is configured; the node runs peer to peer";
    return discovery;
}

Client::Client(Discovery discovery, sim::RegistrationOptions options, ResourceList resources, Beat beat,
               Report report)
    : m_discovery(std::move(discovery)), m_options(options), m_resources(std::move(resources)),
      m_beat(std::move(beat)), m_report(std::move(report))
{
    // Static, so all clients share it and libcurl's global setup runs once per process, before any
    // client makes its handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Client::~Client()
{
    // The order matters: the thread uses the curl handle and the members, so it has to be told to
    // stop and be joined before the handle is freed.
    requestStop();
    join();
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

void Client::start()
{
    // The thread holds a plain pointer to this client, which therefore must stay in place until
    // join has returned.
    m_thread = std::thread([this] { run(); });
}

void Client::changed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Wakes only a wait that asked for changes, the one between heartbeats. During a backoff the
    // flag just stays set, and the next registerAll or update takes it.
    m_changed = true;
    m_cv.notify_all();
}

void Client::requestStop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Does not cut off a request in progress; the thread notices the flag at its next wait or at
    // the top of its loop, so a stop can take as long as the requests under way.
    m_stop = true;
    m_cv.notify_all();
}

void Client::join()
{
    // A second call finds the thread no longer joinable and does nothing. The id check keeps the
    // registration thread from joining itself, for example from within a callback.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

json Client::describe() const
{
    // Reads the copies made by setCurrent rather than m_url, which the registration thread changes
    // without a lock. The url is JSON null while there is no current registry.
    std::lock_guard<std::mutex> lock(m_mutex);
    return {{"mode", m_discovery.mode == Discovery::Mode::Configured ? "configured" : "unicast_dns_sd"},
            {"url", m_currentUrl.empty() ? json() : json(m_currentUrl)},
            {"registered", m_registered}};
}

void Client::setCurrent(const std::string& url, bool registered)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_currentUrl = url;
        m_registered = registered;
    }
    // Called after the lock is released, so the callback may call describe or changed without
    // deadlocking on m_mutex. It also runs after each good heartbeat, not just when the state
    // changes.
    if (m_beat)
        m_beat(registered);
}

void Client::emit(const char* kind, const std::string& text, int status, const std::string& resource)
{
    logger::log(std::string(kind) == "registered" || std::string(kind) == "deleted" ? 1 : 2,
                "nmos node: registry: %s\n", text.c_str());
    // The event carries m_url as it is at this moment, so callers must emit before or after
    // changing m_url according to which registry the event is about.
    if (m_report)
        m_report(sim::RegistryEvent{kind, m_url, status, text, resource});
}

bool Client::waitUntil(Clock::time_point when, bool orChange)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before sleeping, so a stop or change flagged earlier is not missed,
    // and spurious wakeups go back to sleep. False means stop; true means the time came or, with
    // orChange, that something changed.
    m_cv.wait_until(lock, when, [this, orChange] { return m_stop || (orChange && m_changed); });
    return !m_stop;
}

void Client::takeChanged()
{
    // Must run before the resources are read. A change that arrives after the read then sets the
    // flag again and costs one more pass; clearing it afterwards would lose that change.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed = false;
}

// Registration thread. Bounded: one request takes at most the timeout.
Answer Client::perform(const char* method, const std::string& url, const std::string* body)
{
    Answer answer;
    // Made on first use and kept, so that later requests can reuse the open connection.
    if (!m_curl)
        m_curl = curl_easy_init();
    CURL* curl = static_cast<CURL*>(m_curl);
    if (!curl) {
        answer.error = "libcurl could not make a handle";
        return answer;
    }
    // Clears the options of the previous request, such as POST or a custom method, but keeps the
    // handle's live connections.
    curl_easy_reset(curl);
    Collected collected{&answer.body, m_options.maxAnswerBytes};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json");
    // An empty value removes libcurl's own Expect header, so a larger body is sent without first
    // waiting for a 100 Continue.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Stops libcurl from using signals for timeouts, which a process with several threads needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    // The asterisk matches every host, so proxy settings from the environment are ignored.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // A redirect is returned with its 3xx status, which callers treat as a failure.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.timeoutMilliseconds));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.timeoutMilliseconds));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    StatusLine statusLine;
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &statusLine);
    if (std::string(method) == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy this buffer, so body has to live until curl_easy_perform returns.
        // Heartbeats pass no body and send an empty POST of length 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body->data() : "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    }
    const CURLcode code = curl_easy_perform(curl);
    // libcurl does not own the header list; it may be freed only once the transfer has ended.
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        answer.error = collected.tooLong ? "the answer is longer than " + std::to_string(m_options.maxAnswerBytes) +
                                               " bytes"
                                         : curl_easy_strerror(code);
        // A partial body is dropped, so a failed request is told by its error text and by having
        // no HTTP status.
        answer.body.clear();
        return answer;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!wellFormed(statusLine.line, status)) {
        // Printable ASCII only: the text goes into JSON and logs.
        std::string line = statusLine.line.substr(0, 40);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        for (char& c : line)
            if (c < 0x20 || c > 0x7e)
                c = '?';
        answer.error = "the answer has no HTTP/1.x status line (\"" + line + "\")";
        answer.body.clear();
        return answer;
    }
    answer.status = static_cast<int>(status);
    return answer;
}

Answer Client::request(const char* method, const std::string& url, const std::string* body)
{
    Answer answer = perform(method, url, body);
    // Set only while once runs; the thread's own requests are not recorded.
    if (m_trace)
        m_trace->push_back({{"method", method},
                            {"url", url},
                            {"status", answer.status},
                            {"error", answer.error},
                            {"bytes", answer.body.size()}});
    return answer;
}

std::vector<Client::Target> Client::discover()
{
    std::vector<Target> targets;
    if (m_discovery.mode == Discovery::Mode::Configured) {
        // A colon in the configured address marks an IPv6 literal, which needs brackets in a URL
        // to keep its colons apart from the port's.
        const std::string host = m_discovery.address.find(':') != std::string::npos
                                     ? "[" + m_discovery.address + "]"
                                     : m_discovery.address;
        const std::string base = "http://" + host + ":" + std::to_string(m_discovery.port);
        targets.push_back(Target{base + kApi, base});
        return targets;
    }
    std::string why;
    const std::vector<Advertised> apis = browse(m_discovery.dnsServer, m_options.dnsPort, m_discovery.domain,
                                                m_options.dnsTimeoutMilliseconds, why);
    // The order browse gives is kept and is the order of preference: index 0 is tried first, and
    // failBack tries to return to lower indexes.
    for (const Advertised& api : apis) {
        const std::string base = "http://" + api.address + ":" + std::to_string(api.port);
        targets.push_back(Target{base + kApi, api.instance + " (pri " + std::to_string(api.priority) + ")"});
    }
    if (targets.empty())
        emit("not_found", "no registry found by unicast DNS-SD in " + m_discovery.domain + " at " +
                              m_discovery.dnsServer + ": " + why);
    return targets;
}

bool Client::post(const Resource& resource, Answer& answer)
{
    const std::string body = json{{"type", resource.type}, {"data", resource.data}}.dump();
    answer = request("POST", m_url + "/resource", &body);
    if (answer.status != 200 && answer.status != 201)
        return false;
    // An id that is already recorded keeps its place, so posting it again does not add a second
    // entry to the deletion order.
    if (!m_posted.count(resource.id))
        m_postedOrder.emplace_back(resource.type, resource.id);
    m_posted[resource.id] = resource.version;
    return true;
}

bool Client::registerAll(bool first, Answer& failed)
{
    // What it posts covers every change so far.
    takeChanged();
    // Starts from empty records so that every resource is posted, whatever an earlier registry was
    // sent. failBack saves copies first for this reason.
    m_posted.clear();
    m_postedOrder.clear();
    const std::vector<Resource> resources = m_resources();
    // The node has to be accepted before anything that hangs from it. This failure has status 0,
    // so run handles it like a registry that gave no answer.
    if (resources.empty() || resources.front().type != "node") {
        failed = Answer{0, std::string(), "the node has no node resource"};
        return false;
    }
    // heartbeat builds its URL from this id, so no heartbeat makes sense before registerAll has
    // got this far.
    m_nodeId = resources.front().id;
    if (!post(resources.front(), failed))
        return false;
    // 201 means the registry created the node, 200 that it already had it. Only a first
    // registration clears it; later ones pass first as false and simply post over what is there.
    if (first && failed.status == 200) {
        // The registry still holds the node from an earlier run: clear it,
        // so that what it holds is what the node has now.
        request("DELETE", m_url + "/resource/nodes/" + m_nodeId, nullptr);
        m_posted.clear();
        m_postedOrder.clear();
        if (!post(resources.front(), failed))
            return false;
    }
    for (size_t i = 1; i < resources.size(); ++i) {
        Answer answer;
        if (post(resources[i], answer))
            continue;
        // A 4xx concerns this one resource, so the rest still go out: a flow refused with 400 is
        // reported and the loop goes on. A 503 or a timeout says the registry itself is in trouble
        // and ends the whole registration.
        if (answer.status >= 400 && answer.status < 500) {
            // Refused: not sent again until it changes (IS-04 asks for a
            // correction first).
            m_posted[resources[i].id] = resources[i].version;
            emit("registration_failed",
                 "the registry refused " + resources[i].type + " " + resources[i].id + " with " +
                     std::to_string(answer.status),
                 answer.status, resources[i].type + "/" + resources[i].id);
            continue;
        }
        failed = answer;
        return false;
    }
    return true;
}

// Brings the current registry in line with the resources as they are now: posts those that are new
// or have another version, then deletes those that left the list. False means the registry failed,
// with its answer in failed.
bool Client::update(Answer& failed)
{
    takeChanged();
    const std::vector<Resource> resources = m_resources();
    std::map<std::string, bool> present;
    for (const Resource& resource : resources) {
        present[resource.id] = true;
        // Versions are compared for equality only. A refused resource is recorded too, so it is
        // skipped here until its version changes.
        auto found = m_posted.find(resource.id);
        if (found != m_posted.end() && found->second == resource.version)
            continue;
        Answer answer;
        if (post(resource, answer)) {
            emit("updated", resource.type + " " + resource.id + " re-posted with version " + resource.version,
                 answer.status, resource.type + "/" + resource.id);
            continue;
        }
        // Unlike in registerAll, a 404 is not taken as a refusal of this one resource; it ends the
        // update as a failure, just as a 5xx or a missing answer does.
        if (answer.status >= 400 && answer.status < 500 && answer.status != 404) {
            m_posted[resource.id] = resource.version;
            emit("registration_failed",
                 "the registry refused " + resource.type + " " + resource.id + " with " + std::to_string(answer.status),
                 answer.status, resource.type + "/" + resource.id);
            continue;
        }
        failed = answer;
        return false;
    }
    // Gone (a device unregistered): children first.
    for (size_t i = m_postedOrder.size(); i-- > 0;) {
        // Walking backwards makes the erase below harmless, since only entries already visited
        // move. item refers into the vector, so its uses, including the erase from m_posted, must
        // come before that entry is removed.
        const auto& item = m_postedOrder[i];
        if (present.count(item.second))
            continue;
        const Answer answer = request("DELETE", m_url + "/resource/" + plural(item.first) + "/" + item.second, nullptr);
        emit("deleted", item.first + " " + item.second + " deleted (" + std::to_string(answer.status) + ")",
             answer.status, item.first + "/" + item.second);
        m_posted.erase(item.second);
        m_postedOrder.erase(m_postedOrder.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return true;
}

Answer Client::heartbeat(const std::string& url)
{
    // Takes the URL as a parameter so that failBack can ask another registry without touching
    // m_url. 200 means it holds the node, 404 that it does not know it.
    return request("POST", url + "/health/nodes/" + m_nodeId, nullptr);
}

bool Client::failBack()
{
    // Nothing is better than index 0. The counter goes up only on a fallback registry, so with the
    // constant at 4 the first three good heartbeats return here and the fourth looks.
    if (m_index == 0 || m_index >= m_targets.size() || ++m_beatsHere < kBeatsBetweenLooks)
        return false;
    m_beatsHere = 0;
    // Takes the better registries in turn, one per look: at index 2 the fourth heartbeat asks
    // target 0, the eighth target 1 and the twelfth target 0 again.
    if (m_nextBetter >= m_index)
        m_nextBetter = 0;
    const size_t better = m_nextBetter++;
    const Answer beat = heartbeat(m_targets[better].url);
    // Either answer shows that the registry is back: 200 means it still has the node, 404 that
    // everything must be posted again. Anything else leaves the node where it is.
    if (beat.status != 200 && beat.status != 404)
        return false;
    // IS-04 leaves the move back open. The worse registry is not sent a
    // DELETE: registries may be one cluster, where it would remove what
    // the better one holds; it drops the node once heartbeats stop.
    const std::string worseUrl = m_url;
    const std::string worseName = m_targets[m_index].name;
    std::string how = "it still holds the node";
    m_url = m_targets[better].url;
    if (beat.status == 404) {
        // registerAll wipes both records. The copies describe what the worse registry holds and
        // are put back, together with m_url, if the move fails halfway.
        auto posted = m_posted;
        auto postedOrder = m_postedOrder;
        Answer failed;
        if (!registerAll(false, failed)) {
            m_url = worseUrl;
            m_posted = std::move(posted);
            m_postedOrder = std::move(postedOrder);
            // What registerAll took may be unposted where the node stays.
            changed();
            logger::log(2, "nmos node: registry: %s answers again but could not take the node: %s\n",
                        m_targets[better].name.c_str(),
                        failed.error.empty() ? std::to_string(failed.status).c_str() : failed.error.c_str());
            return false;
        }
        how = "re-registered " + std::to_string(m_postedOrder.size()) + " resources";
    }
    m_index = better;
    m_nextBetter = 0;
    setCurrent(m_url, true);
    emit("failed_back", "registry " + m_targets[better].name + " answers again: " + how + "; " + worseName +
                            " drops the node when its heartbeats stop");
    return true;
}

void Client::deleteAll()
{
    // Children before their parents, the node last; within a bound, so a
    // registry that went silent cannot hold the stop for long.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(2ull * m_options.timeoutMilliseconds);
    size_t deleted = 0;
    for (size_t i = m_postedOrder.size(); i-- > 0;) {
        if (Clock::now() >= deadline)
            break;
        const auto& item = m_postedOrder[i];
        const Answer answer = request("DELETE", m_url + "/resource/" + plural(item.first) + "/" + item.second, nullptr);
        // Status 0 means that no usable answer came; trying the remaining resources would only add
        // more timeouts.
        if (answer.status == 0)
            break;
        ++deleted;
    }
    emit("deleted", std::to_string(deleted) + " of " + std::to_string(m_postedOrder.size()) +
                        " resources deleted from the registry");
    m_posted.clear();
    m_postedOrder.clear();
}

// Runs one full cycle on the caller's thread: discover, register, heartbeat, update, delete, and
// returns the requests it made. It uses the same unlocked members as run, so it must not be called
// while the thread is running.
json Client::once()
{
    json trace = json::array();
    m_trace = &trace;
    m_targets = discover();
    m_index = 0;
    m_url = m_targets.empty() ? std::string() : m_targets.front().url;
    Answer failed;
    const bool registered = !m_url.empty() && registerAll(true, failed);
    Answer beat;
    bool updated = false;
    if (registered) {
        beat = heartbeat(m_url);
        updated = update(failed);
        deleteAll();
    }
    // trace is a local that is moved out below, so the pointer to it has to be cleared before this
    // returns.
    m_trace = nullptr;
    return {{"registered", registered},
            {"heartbeat", beat.status},
            {"updated", updated},
            {"requests", std::move(trace)}};
}

// Thread entry of the registration thread: until the stop, keeps the node
// registered with the best registry that answers. No lock is held during a
// request; does not throw out (a failure is an answer like any other).
void Client::run()
{
    // At least 1 ms, since a zero interval would turn the heartbeat wait into a busy loop.
    const auto interval = std::chrono::milliseconds(std::max(1u, m_options.heartbeatMilliseconds));
    // The longest backoff is eight intervals, at most 30 s, but not less than one interval: 1 s
    // gives 8 s, 5 s gives 30 s and 60 s gives 60 s. With 1 s the waits run 1, 2, 4, 8, 8.
    const auto longest = std::max<Clock::duration>(interval, std::min<Clock::duration>(std::chrono::seconds(30),
                                                                                        interval * 8));
    Clock::duration backoff = interval;
    bool everRegistered = false;
    bool here = false;       // the current registry holds the node
    bool heartbeatFirst = false; // failed over: ask before registering again
    Clock::time_point nextBeat = Clock::now();

    // Gives up the current registry and moves to the next target. After the last one it leaves
    // m_url empty, which sends the loop back to discovery.
    auto failOver = [&](const std::string& why, int status) {
        const std::string from = m_url;
        setCurrent(std::string(), false);
        here = false;
        ++m_index;
        m_beatsHere = 0;
        m_nextBetter = 0;
        if (m_index < m_targets.size()) {
            m_url = m_targets[m_index].url;
            // Registries may share their data, so the next one may already hold a node that was
            // registered before; a heartbeat finds out without posting everything.
            heartbeatFirst = everRegistered;
            emit("failed_over", "registry " + from + " " + why + "; now " + m_targets[m_index].name, status);
        } else {
            // Emitted while m_url still names the failed registry; clearing it first would leave
            // the event without a URL.
            emit("registration_failed", "registry " + from + " " + why + "; looking for a registry again", status);
            m_url.clear();
        }
    };

    for (;;) {
        {
            // A change stays flagged until update() has run for it.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
        }
        // An empty m_url means that there is no candidate left: at the start, or after failOver
        // ran through the list.
        if (m_url.empty()) {
            m_targets = discover();
            m_index = 0;
            m_beatsHere = 0;
            if (m_targets.empty()) {
                setCurrent(std::string(), false);
                if (!waitUntil(Clock::now() + backoff, false))
                    break;
                backoff = std::min<Clock::duration>(backoff * 2, longest);
                continue;
            }
            m_url = m_targets.front().url;
            std::string names;
            for (const Target& target : m_targets)
                names += (names.empty() ? "" : ", ") + target.name;
            emit("found", "registries found, best first: " + names);
            heartbeatFirst = everRegistered;
        }

        if (!here) {
            if (heartbeatFirst) {
                const Answer beat = heartbeat(m_url);
                if (beat.status == 200) {
                    // The registry already has the node, so update sends just the differences from
                    // the posted records.
                    here = true;
                    backoff = interval;
                    setCurrent(m_url, true);
                    nextBeat = Clock::now() + interval;
                    Answer failed;
                    if (!update(failed))
                        failOver(failed.error.empty() ? "answered " + std::to_string(failed.status) : failed.error,
                                 failed.status);
                    continue;
                }
                // A 404 falls through to registerAll on this same registry; any other answer moves
                // on.
                if (beat.status != 404) {
                    failOver(beat.error.empty() ? "answered " + std::to_string(beat.status) : beat.error,
                             beat.status);
                    // Waits only once the list is used up. While another target remains, it is
                    // tried at once.
                    if (m_url.empty() && !waitUntil(Clock::now() + backoff, false))
                        break;
                    if (m_url.empty())
                        backoff = std::min<Clock::duration>(backoff * 2, longest);
                    continue;
                }
            }
            Answer failed;
            // The argument is true until the first success, so the DELETE of a node left from an
            // earlier run cannot happen on a later registration.
            if (registerAll(!everRegistered, failed)) {
                here = true;
                backoff = interval;
                emit(everRegistered ? "re_registered" : "registered",
                     std::string(everRegistered ? "re-registered" : "registered") + " " +
                         std::to_string(m_postedOrder.size()) + " resources with " + m_url);
                everRegistered = true;
                heartbeatFirst = false;
                setCurrent(m_url, true);
                nextBeat = Clock::now() + interval;
                continue;
            }
            const std::string why = failed.error.empty() ? "answered " + std::to_string(failed.status) : failed.error;
            // Only the node's own refusal gets here with a 4xx, as registerAll handles those of
            // the other resources itself. Every registry would be sent the same node, so it stays
            // with this one and waits.
            if (failed.status >= 400 && failed.status < 500) {
                // The node itself refused: the same registry again later.
                emit("registration_failed", "registry " + m_url + " refused the node: " + why, failed.status);
                setCurrent(m_url, false);
                if (!waitUntil(Clock::now() + backoff, false))
                    break;
                backoff = std::min<Clock::duration>(backoff * 2, longest);
                continue;
            }
            failOver(why, failed.status);
            if (m_url.empty()) {
                if (!waitUntil(Clock::now() + backoff, false))
                    break;
                backoff = std::min<Clock::duration>(backoff * 2, longest);
            }
            continue;
        }

        if (!waitUntil(nextBeat, true))
            break;
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only read here; update clears the flag itself, just before it reads the resources.
            changed = m_changed;
        }
        if (changed) {
            Answer failed;
            if (!update(failed)) {
                failOver(failed.error.empty() ? "answered " + std::to_string(failed.status) : failed.error,
                         failed.status);
                continue;
            }
        }
        // A change can end the wait early. The heartbeat keeps its own schedule, so the loop goes
        // back to wait for the rest of the interval.
        if (Clock::now() < nextBeat)
            continue;
        // Adding to the due time rather than to now keeps the rhythm free of drift. After a long
        // delay it starts afresh instead of sending a burst: due at 10 s with a 5 s interval, but
        // now at 17 s, the next is at 22 s.
        nextBeat += interval;
        if (nextBeat < Clock::now())
            nextBeat = Clock::now() + interval;
        const Answer beat = heartbeat(m_url);
        if (beat.status == 200) {
            setCurrent(m_url, true);
            // Looks for a better registry only after a good heartbeat, so the node has a working
            // place to stay if the move fails. A completed move starts a new interval.
            if (failBack())
                nextBeat = Clock::now() + interval;
            continue;
        }
        const std::string why = beat.error.empty() ? "answered " + std::to_string(beat.status) : beat.error;
        emit("heartbeat_failed", "heartbeat to " + m_url + " failed: " + why, beat.status);
        if (beat.status == 404) {
            // Forgotten (garbage collected): everything again, in order.
            here = false;
            // The registry has just said that it lacks the node, so asking again is pointless; the
            // next pass goes straight to registerAll with the same URL.
            heartbeatFirst = false;
            setCurrent(m_url, false);
            continue;
        }
        failOver(why, beat.status);
    }

    // Reached only after a stop. perform does not look at the stop flag, so these last requests
    // still go out, and they are skipped when no registry holds the node.
    if (here && !m_url.empty())
        deleteAll();
    setCurrent(std::string(), false);
}

} // namespace registration
} // namespace nmos
} // namespace vantoro
