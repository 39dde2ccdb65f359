/*
 * Looks up registration services through unicast DNS and returns them best first. browse sets up a
 * Resolver for one server and passes its query to browseWith, which asks for PTR records first,
 * then for the SRV, TXT and A records of each instance found. Small parsers turn the raw answer
 * bytes into fields of an Advertised. ranked then drops what usable refuses and sorts the
 * remainder. Failures travel back as text in why, and queries run one after another in the calling
 * thread.
 */
#include "dns_sd.h"

#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

namespace vantoro {
namespace nmos {
namespace registration {
namespace {

using Clock = std::chrono::steady_clock;

// Instances looked at per browse: a server that lists thousands cannot
// keep the node browsing for long.
constexpr size_t kMaxInstances = 16;

// Filled by onAnswer while query waits. It lives on query's stack, so the callback has to have run
// before query returns.
struct Answer {
    bool done = false;
    int status = ARES_ETIMEOUT;
    std::vector<unsigned char> bytes;
};

// The library owns abuf and frees it after the callback, hence the copy. On a failed status bytes
// stays empty, which the parsers below take as no answer.
void onAnswer(void* arg, int status, int, unsigned char* abuf, int alen)
{
    Answer* answer = static_cast<Answer*>(arg);
    answer->done = true;
    answer->status = status;
    if (status == ARES_SUCCESS && abuf && alen > 0)
        answer->bytes.assign(abuf, abuf + alen);
}

// One channel, one server, queries one at a time until the deadline.
class Resolver {
public:
    // Setup failures do not throw: they are kept in m_error, and query hands that text out instead
    // of touching the channel.
    Resolver(const std::string& server, unsigned int port, unsigned int timeoutMs, Clock::time_point deadline)
        : m_deadline(deadline)
    {
        static std::once_flag once;
        std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
        ares_options options{};
        options.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES;
        // The wait is split over two tries: a timeoutMs of 1000 gives 500 here. The floor of 1
        // covers 0 and 1, where the division gives 0.
        options.timeout = static_cast<int>(std::max(1u, timeoutMs / 2));
        options.tries = 2;
        options.lookups = const_cast<char*>("b");
        const int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS;
        if (ares_init_options(&m_channel, &options, mask) != ARES_SUCCESS) {
            m_channel = nullptr;
            m_error = "the DNS resolver could not be set up";
            return;
        }
        in_addr probe{};
        if (inet_pton(AF_INET, server.c_str(), &probe) != 1) {
            m_error = "dns_ip " + server + " is not an IPv4 address";
            return;
        }
        const std::string csv = server + ":" + std::to_string(port);
        if (ares_set_servers_ports_csv(m_channel, csv.c_str()) != ARES_SUCCESS)
            m_error = "the DNS server " + csv + " could not be used";
    }
    ~Resolver()
    {
        if (m_channel)
            ares_destroy(m_channel);
    }
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    const std::string& error() const { return m_error; }

    // The answer's bytes, or empty with why.
    std::vector<unsigned char> query(const std::string& name, int type, std::string& why)
    {
        if (!m_error.empty()) {
            why = m_error;
            return {};
        }
        Answer answer;
        // The callback can run inside this call, for example for a malformed name, so the loop
        // tests done before it waits.
        ares_query(m_channel, name.c_str(), ns_c_in, type, &onAnswer, &answer);
        while (!answer.done) {
            const Clock::time_point now = Clock::now();
            if (now >= m_deadline) {
                // The cancel runs the callback before it returns, so the library no longer refers
                // to answer when it goes out of scope.
                ares_cancel(m_channel); // calls back with ARES_ECANCELLED
                break;
            }
            ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
            const int mask = ares_getsock(m_channel, sockets, ARES_GETSOCK_MAXNUM);
            pollfd fds[ARES_GETSOCK_MAXNUM];
            nfds_t count = 0;
            for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
                short events = 0;
                if (ARES_GETSOCK_READABLE(mask, i))
                    events |= POLLIN;
                if (ARES_GETSOCK_WRITABLE(mask, i))
                    events |= POLLOUT;
                if (events)
                    fds[count++] = pollfd{sockets[i], events, 0};
            }
            timeval limit{};
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - now).count();
            limit.tv_sec = static_cast<time_t>(left / 1000000);
            limit.tv_usec = static_cast<suseconds_t>(left % 1000000);
            timeval wait{};
            // Gives the earlier of limit and the next retry, so poll wakes in time for a resend as
            // well as for the deadline.
            const timeval* next = ares_timeout(m_channel, &limit, &wait);
            // The division rounds down, and the added 1 keeps poll from waking just before the
            // moment it waits for: 250900 microseconds give 251 ms.
            const int ms = static_cast<int>(next->tv_sec * 1000 + next->tv_usec / 1000) + 1;
            if (::poll(fds, count, ms) <= 0) {
                ares_process_fd(m_channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // timeouts
                continue;
            }
            for (nfds_t i = 0; i < count; ++i) {
                const bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
                const bool writable = fds[i].revents & POLLOUT;
                ares_process_fd(m_channel, readable ? fds[i].fd : ARES_SOCKET_BAD,
                                writable ? fds[i].fd : ARES_SOCKET_BAD);
            }
        }
        // why is written only on failure, so text from an earlier query stays after a success.
        if (answer.status != ARES_SUCCESS)
            why = name + ": " + (answer.status == ARES_ECANCELLED ? "no answer in time" : ares_strerror(answer.status));
        return answer.bytes;
    }

private:
    ares_channel m_channel = nullptr;
    std::string m_error;
    Clock::time_point m_deadline;
};

// Instance names from a PTR answer, without duplicates. The parser puts the names in h_aliases;
// h_name serves when that list is empty.
std::vector<std::string> ptrNames(const std::vector<unsigned char>& bytes)
{
    std::vector<std::string> names;
    hostent* host = nullptr;
    in_addr unused{};
    if (bytes.empty() || ares_parse_ptr_reply(bytes.data(), static_cast<int>(bytes.size()), &unused, sizeof unused,
                                              AF_INET, &host) != ARES_SUCCESS)
        return names;
    for (char** alias = host->h_aliases; alias && *alias; ++alias)
        if (std::find(names.begin(), names.end(), *alias) == names.end())
            names.emplace_back(*alias);
    if (names.empty() && host->h_name)
        names.emplace_back(host->h_name);
    ares_free_hostent(host);
    return names;
}

// Takes the first SRV record and ignores the rest. A missing target or port 0 gives false, though
// api may already be changed then.
bool readSrv(const std::vector<unsigned char>& bytes, Advertised& api)
{
    ares_srv_reply* reply = nullptr;
    if (bytes.empty() || ares_parse_srv_reply(bytes.data(), static_cast<int>(bytes.size()), &reply) != ARES_SUCCESS)
        return false;
    const bool found = reply && reply->host;
    if (found) {
        api.host = reply->host;
        api.port = reply->port;
    }
    ares_free_data(reply);
    return found && api.port > 0;
}

// Each string is built from its length, so zero bytes inside survive. Strings of several TXT
// records end up in one list.
std::vector<std::string> txtStrings(const std::vector<unsigned char>& bytes)
{
    std::vector<std::string> strings;
    ares_txt_ext* reply = nullptr;
    if (bytes.empty() || ares_parse_txt_reply_ext(bytes.data(), static_cast<int>(bytes.size()), &reply) != ARES_SUCCESS)
        return strings;
    for (const ares_txt_ext* item = reply; item; item = item->next)
        strings.emplace_back(reinterpret_cast<const char*>(item->txt), item->length);
    ares_free_data(reply);
    return strings;
}

std::string firstAddress(const std::vector<unsigned char>& bytes)
{
    hostent* host = nullptr;
    ares_addrttl addresses[4];
    int count = 4;
    if (bytes.empty() ||
        ares_parse_a_reply(bytes.data(), static_cast<int>(bytes.size()), &host, addresses, &count) != ARES_SUCCESS)
        return std::string();
    if (host)
        ares_free_hostent(host);
    if (count <= 0)
        return std::string();
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addresses[0].ipaddr, text, sizeof text);
    return text;
}

} // namespace

// Entries without an equals sign and unknown keys are skipped, and fields not mentioned keep their
// values. The first equals sign splits, so a value may contain more.
void readTxt(const std::vector<std::string>& strings, Advertised& api)
{
    for (const std::string& entry : strings) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = entry.substr(0, equals);
        const std::string value = entry.substr(equals + 1);
        if (key == "api_proto")
            api.proto = value;
        else if (key == "api_ver")
            api.versions = value;
        else if (key == "api_auth")
            api.auth = value == "true";
        else if (key == "pri") {
            // An integer or nothing: "10x" is no priority.
            int priority = 0;
            // Six digits at most keep priority within int. For 1000000 the loop stops after six,
            // digits differs from the size of 7, and the old priority stays. An empty value is
            // refused too.
            size_t digits = 0;
            while (digits < value.size() && digits < 6 && value[digits] >= '0' && value[digits] <= '9')
                priority = priority * 10 + (value[digits++] - '0');
            if (digits && digits == value.size())
                api.priority = priority;
        }
    }
}

bool usable(const Advertised& api)
{
    if (api.proto != "http" || api.auth || api.address.empty() || api.port <= 0 || api.port > 65535)
        return false;
    size_t start = 0;
    for (;;) {
        // Compares whole items: for v1.2,v1.3 start is 0, then 5, and the second item matches;
        // v1.30 would not. After a trailing comma start equals the size, which compare accepts.
        const size_t comma = api.versions.find(',', start);
        if (api.versions.compare(start, comma == std::string::npos ? std::string::npos : comma - start, "v1.3") == 0)
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}

std::vector<Advertised> ranked(std::vector<Advertised> apis)
{
    apis.erase(std::remove_if(apis.begin(), apis.end(), [](const Advertised& api) { return !usable(api); }),
               apis.end());
    // One generator per thread, so concurrent browses need no lock.
    static thread_local std::minstd_rand random(std::random_device{}());
    // The shuffle must come before the stable sort, which keeps the shuffled order among equals:
    // priorities 10, 20, 10 give both tens first, in either order.
    std::shuffle(apis.begin(), apis.end(), random);
    std::stable_sort(apis.begin(), apis.end(),
                     [](const Advertised& a, const Advertised& b) { return a.priority < b.priority; });
    return apis;
}

// The budget is four timeouts however many instances turn up: 500 ms gives 2 s in total. Instances
// whose SRV query gets no answer within it are left out.
std::vector<Advertised> browse(const std::string& server, unsigned int port, const std::string& domain,
                               unsigned int timeoutMs, std::string& why)
{
    // Every query of one browse shares one deadline.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(4ull * timeoutMs);
    Resolver resolver(server, port, timeoutMs, deadline);
    return browseWith(domain, [&resolver](const std::string& name, int type, std::string& failed) {
        return resolver.query(name, type, failed);
    }, why);
}

std::vector<Advertised> browseWith(const std::string& domain, const Query& query, std::string& why)
{
    std::string base = domain;
    while (!base.empty() && base.back() == '.')
        base.pop_back();
    const std::string service = "_nmos-register._tcp." + base;
    std::vector<std::string> instances = ptrNames(query(service, ns_t_ptr, why));
    if (instances.empty()) {
        if (why.empty())
            why = "no " + service + " records";
        return {};
    }
    if (instances.size() > kMaxInstances)
        instances.resize(kMaxInstances);

    std::vector<Advertised> found;
    // Failures of single instances are kept apart from why, so that one bad instance leaves no
    // error text beside a usable result.
    std::string last;
    for (const std::string& instance : instances) {
        Advertised api;
        api.instance = instance;
        if (!readSrv(query(instance, ns_t_srv, last), api))
            continue;
        // A failed TXT query does not skip the instance; proto then stays empty and ranked drops
        // it.
        readTxt(txtStrings(query(instance, ns_t_txt, last)), api);
        in_addr literal{};
        if (inet_pton(AF_INET, api.host.c_str(), &literal) == 1)
            api.address = api.host;
        else
            api.address = firstAddress(query(api.host, ns_t_a, last));
        found.push_back(api);
    }
    std::vector<Advertised> result = ranked(found);
    if (result.empty())
        why = found.empty() ? (last.empty() ? "no instance had a service record" : last)
                            : "no advertised registry offers v1.3 over http without authorization";
    return result;
}

} // namespace registration
} // namespace nmos
} // namespace vantoro
