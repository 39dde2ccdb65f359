#include "fuzz/FuzzTargets.h"

#include "fuzz/Harness.h"
#include "tests/soak/SampleDevice.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// Bytes to requests of the simulated node's HTTP APIs, past the HTTP
// library's own parsing: paths, query strings and bodies as the handling
// receives them. The input is text: requests separated by NUL bytes, each
// "<method> <target>" then a line break and the body. In the target and
// the body "@s<digit>" and "@r<digit>" stand for the id of a sender or
// receiver of the node, "@now" for its TAI time, so that short inputs reach
// the resources.

namespace fuzz {
namespace {

using nlohmann::json;
namespace sim = vantoro::nmos::sim;

// Counts the info statuses the plug-in delivers; the callback runs on the
// node's handler thread and does not throw.
struct Counter {
    static void OnInfo(void* self, const Nmos::NmosBroadcaster::ResourceStatus_t&)
    {
        ++static_cast<Counter*>(self)->deliveries;
    }
    std::atomic<unsigned long> deliveries{0};
};

// One node with the APIs on and no socket, for the whole process: a start
// per input would cost more than the requests.
class Fixture {
public:
    static Fixture& Get()
    {
        static Fixture fixture;
        return fixture;
    }
    vantoro::nmos::Node* Node() const { return Nmos::BroadcasterTestPeer::Node(*m_broadcaster); }
    const std::vector<std::string>& Senders() const { return m_senders; }
    const std::vector<std::string>& Receivers() const { return m_receivers; }
    unsigned long Deliveries() const { return m_counter.deliveries.load(); }

private:
    Fixture() : m_broadcaster(Nmos::BroadcasterTestPeer::Make(Environment::Get().ConfigDir())), m_sample(1)
    {
        if (!m_sample.AddTo(*m_broadcaster))
            Fail("the sample device was refused");
        m_broadcaster->SubscribeInfo(Nmos::NmosBroadcaster::InfoFunctor(&Counter::OnInfo, &m_counter));
        sim::HttpOptions options;
        options.enabled = true;
        options.listen = false;
        sim::setHttp(options);
        m_broadcaster->StartNmos();
        sim::setHttp(sim::HttpOptions());
        if (!Node())
            Fail("the node did not start");
        for (const char* kind : {"senders", "receivers"}) {
            const sim::HttpAnswer answer = sim::httpRequest("GET", std::string("/x-nmos/node/v1.3/") + kind + "/",
                                                            std::string(), Node());
            const json list = json::parse(answer.body, nullptr, false);
            if (answer.status != 200 || !list.is_array() || list.empty())
                Fail(std::string("the node lists no ") + kind);
            for (const json& item : list)
                (kind[0] == 's' ? m_senders : m_receivers).push_back(item.at("id").get<std::string>());
        }
    }

    Counter m_counter; // outlives the broadcaster's deliveries
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> m_broadcaster;
    soak::SampleDevice m_sample;
    std::vector<std::string> m_senders;
    std::vector<std::string> m_receivers;
};

void Require(bool condition, const std::string& what)
{
    if (!condition)
        Fail(what);
}

std::string Expanded(const std::string& text, const Fixture& f)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '@' && i + 1 < text.size()) {
            const char kind = text[i + 1];
            if ((kind == 's' || kind == 'r') && i + 2 < text.size() && text[i + 2] >= '0' && text[i + 2] <= '9') {
                const std::vector<std::string>& ids = kind == 's' ? f.Senders() : f.Receivers();
                out += ids[static_cast<size_t>(text[i + 2] - '0') % ids.size()];
                i += 2;
                continue;
            }
            if (text.compare(i, 4, "@now") == 0) {
                timespec now{};
                clock_gettime(CLOCK_TAI, &now);
                out += std::to_string(now.tv_sec) + ":" + std::to_string(now.tv_nsec);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// What every answer must be, whatever was asked.
void CheckAnswer(const std::string& method, const std::string& target, const sim::HttpAnswer& answer)
{
    const std::string where = method + " " + target.substr(0, 200) + ": ";
    static const int kStatuses[] = {200, 202, 400, 404, 405, 413, 423, 500, 503};
    bool known = false;
    for (int status : kStatuses)
        known = known || status == answer.status;
    Require(known, where + "status " + std::to_string(answer.status));
    if (answer.contentType == "application/sdp") {
        Require(answer.status == 200 && answer.body.rfind("v=0\r\n", 0) == 0, where + "a transport file without v=0");
        return;
    }
    if (method == "OPTIONS")
        return;
    const json body = json::parse(answer.body, nullptr, false);
    Require(!body.is_discarded(), where + "the body is not JSON: " + answer.body.substr(0, 200));
    if (answer.status < 400)
        return;
    Require(body.is_object() && body.value("code", 0) == answer.status && body.value("error", json()).is_string() &&
                body.contains("debug"),
            where + "not an NMOS error body: " + answer.body.substr(0, 200));
    // A 500 is an activation the device's handler refused, never a fault
    // of the request handling.
    if (answer.status == 500)
        Require(body["error"].get<std::string>().rfind("the activation failed", 0) == 0,
                where + "an internal error: " + answer.body.substr(0, 300));
}

} // namespace

int RunHttpRequests(const uint8_t* data, size_t size)
{
    Environment::Get();
    Fixture& f = Fixture::Get();
    CurrentTally() = Tally();
    const unsigned long delivered = f.Deliveries();
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (size_t requests = 0; requests < 16 && start < input.size(); ++requests, ++CurrentTally().steps) {
        size_t end = input.find('\0', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string request = input.substr(start, end - start);
        start = end + 1;
        const size_t space = request.find(' ');
        const size_t lineEnd = request.find('\n');
        const std::string method = request.substr(0, std::min(space, lineEnd));
        const std::string target =
            space < lineEnd ? Expanded(request.substr(space + 1, lineEnd == std::string::npos ? std::string::npos
                                                                                              : lineEnd - space - 1),
                                       f)
                            : std::string("/");
        const std::string body = lineEnd == std::string::npos ? std::string() : Expanded(request.substr(lineEnd + 1), f);
        CheckAnswer(method, target, sim::httpRequest(method, target, body, f.Node()));
    }
    // The node still answers a plain request, and its staged state still
    // has its shape.
    const sim::HttpAnswer staged = sim::httpRequest(
        "GET", "/x-nmos/connection/v1.1/single/receivers/" + f.Receivers().front() + "/staged", "", f.Node());
    const json value = json::parse(staged.body, nullptr, false);
    Require(staged.status == 200 && value.is_object() && value.value("master_enable", json()).is_boolean() &&
                value.value("transport_params", json()).is_array(),
            "the staged parameters lost their shape: " + staged.body.substr(0, 300));
    CurrentTally().deliveries = f.Deliveries() - delivered;
    return 0;
}

} // namespace fuzz
