#include "fuzz/FuzzTargets.h"

#include "fuzz/Harness.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

// Bytes to what a DNS server answers the node's unicast DNS-SD browse: the
// input is a sequence of answers, each a two-byte big-endian length and
// that many bytes of DNS wire format, taken by the node's questions in
// order (PTR, then SRV, TXT and A per instance). Whatever comes back, the
// node must only ever pick registries it can use, best first. Tally:
// steps, the answers read; running, the registries picked. The seeds are
// made by hand (two registries; two unusable ones).

namespace fuzz {
namespace {

namespace sim = vantoro::nmos::sim;

// At most what one browse asks: the PTR question and three per instance.
constexpr size_t kAnswers = 1 + 3 * 16;

} // namespace

int RunRegistryAnswers(const uint8_t* data, size_t size)
{
    CurrentTally() = Tally();
    std::vector<std::string> answers;
    size_t at = 0;
    while (answers.size() < kAnswers && at + 2 <= size) {
        const size_t length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
        at += 2;
        const size_t taken = std::min(length, size - at);
        answers.emplace_back(reinterpret_cast<const char*>(data + at), taken);
        at += taken;
    }
    CurrentTally().steps = answers.size();
    const nlohmann::json result = sim::browseAnswers("studio.test", answers);
    const nlohmann::json& registries = result.at("registries");
    if (!registries.is_array())
        Fail("browseAnswers gave no list");
    int last = -1;
    for (const nlohmann::json& registry : registries) {
        const int port = registry.at("port");
        const int priority = registry.at("priority");
        if (port <= 0 || port > 65535)
            Fail("a registry with port " + std::to_string(port));
        if (registry.at("address").get<std::string>().empty())
            Fail("a registry without an address");
        if (priority < last)
            Fail("registries out of priority order");
        last = priority;
    }
    CurrentTally().running = registries.size();
    return 0;
}

} // namespace fuzz
