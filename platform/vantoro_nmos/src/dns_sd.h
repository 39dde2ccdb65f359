#pragma once

// Unicast DNS-SD browsing for IS-04 Registration APIs: the PTR, SRV, TXT
// and A records of _nmos-register._tcp under a domain, asked of one DNS
// server. Internal to the node library. Multicast DNS is never sent.

#include <functional>
#include <string>
#include <vector>

namespace vantoro {
namespace nmos {
namespace registration {

// One advertised Registration API, as discovery gives it.
struct Advertised {
    std::string instance; // the service instance name
    std::string host;     // the SRV target
    std::string address;  // its IPv4 address
    int port = 0;
    int priority = 100;   // TXT "pri"; lower is better
    std::string proto;    // TXT "api_proto"
    std::string versions; // TXT "api_ver", comma separated
    bool auth = false;    // TXT "api_auth"
};

// Whether the node can use the API: http, v1.3 among its versions, no
// authorization asked.
bool usable(const Advertised& api);

// Orders usable APIs best first: by priority, ties in random order (IS-04
// says to choose among equals at random). Drops the rest.
std::vector<Advertised> ranked(std::vector<Advertised> apis);

// Browses domain at server:port. Each query waits at most timeoutMs (and is
// tried twice); why says what went wrong when nothing usable came back.
// Any thread; does not throw.
std::vector<Advertised> browse(const std::string& server, unsigned int port, const std::string& domain,
                               unsigned int timeoutMs, std::string& why);

// The same over answers from elsewhere: query gives the wire bytes of the
// answer to a question (name, type) or nothing with why.
using Query = std::function<std::vector<unsigned char>(const std::string& name, int type, std::string& why)>;
std::vector<Advertised> browseWith(const std::string& domain, const Query& query, std::string& why);

// The key=value strings of a TXT record set, as the node reads them.
void readTxt(const std::vector<std::string>& strings, Advertised& api);

} // namespace registration
} // namespace nmos
} // namespace vantoro
