// nmos-registry-standin: the tests' registry stand-in and DNS responder as a
// program, so that nmos-host --register has a registry to join on a
// workstation. Loopback only; one JSON line per event on standard output.

#include "host/registry/RegistryStandIn.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>

namespace {

using json = nlohmann::ordered_json;

const char* const kUsage =
    "Usage: nmos-registry-standin [--port N] [--dns-port N] [--domain NAME] [--priority N]\n"
    "\n"
    "A small IS-04 Registration API v1.3 on 127.0.0.1 (--port, default 8235; 0\n"
    "picks a free one) that keeps what nodes register, answers heartbeats and\n"
    "prints each request it answers. With --dns-port (0: a free one) also a\n"
    "unicast DNS responder on 127.0.0.1 that advertises it as\n"
    "_nmos-register._tcp under --domain (default studio.test) with --priority\n"
    "(default 10). Nothing listens on any other address. SIGINT or SIGTERM\n"
    "stops it.\n"
    "\n"
    "Output, one JSON line each:\n"
    "  {\"event\":\"listening\",\"registry\":\"http://127.0.0.1:PORT/x-nmos/registration/v1.3\",\n"
    "   \"port\":N,\"dns_port\":N or null,\"domain\":...}\n"
    "  {\"event\":\"request\",\"method\":\"POST\",\"path\":...,\"status\":N[,\"resource\":\"type/id\"]}\n"
    "  {\"event\":\"stopped\",\"signal\":\"SIGINT\",\"resources\":N}\n"
    "Exit status: 0 after a signal, 2 for a bad command line, 1 when a port\n"
    "cannot be had.\n";

struct Options {
    int port = 8235;
    // Stays -1 unless --dns-port is given, and NumberOf lets no negative number through, so -1 can
    // only mean that no responder is wanted. 0 is a request for a free port.
    int dnsPort = -1; // none
    std::string domain = "studio.test";
    int priority = 10;
};

// 0 to 65535: a port, or a DNS-SD priority.
bool NumberOf(const std::string& text, int& port)
{
    // strtol stops at the first character that is no part of the number, so "80x" leaves end at
    // the x and is refused. Empty text needs its own test, because end would then be at the final
    // null and the result 0. A number too big for long comes back as the largest or smallest long,
    // which the range test refuses.
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 65535)
        return false;
    // Written only on success, so a refused text leaves the caller's value as it was.
    port = static_cast<int>(value);
    return true;
}

// False with a message on standard error for a bad command line.
bool Parse(int argc, char** argv, Options& options, bool& help)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Ends the parse at once: what follows --help is not looked at, but a bad option before it
        // has already failed.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        if (i + 1 >= argc) {
            std::cerr << "nmos-registry-standin: " << arg << (arg.rfind("--", 0) == 0 ? " needs a value" : ": unknown")
                      << "\n";
            return false;
        }
        // The next argument is taken as the value whatever it looks like: "--port --domain" fails
        // in NumberOf on the text "--domain". An option given twice keeps its last value.
        const std::string value = argv[++i];
        bool ok = true;
        if (arg == "--port")
            ok = NumberOf(value, options.port);
        else if (arg == "--dns-port")
            ok = NumberOf(value, options.dnsPort);
        else if (arg == "--domain") {
            ok = !value.empty();
            options.domain = value;
        } else if (arg == "--priority")
            ok = NumberOf(value, options.priority);
        else {
            std::cerr << "nmos-registry-standin: unknown option " << arg << "\n";
            return false;
        }
        if (!ok) {
            std::cerr << "nmos-registry-standin: " << arg << " " << value << ": not a usable value\n";
            return false;
        }
    }
    return true;
}

// Held for a whole line: main and the registry's threads both print, and without it their lines
// could mix.
std::mutex g_out;

void Print(const json& line)
{
    std::lock_guard<std::mutex> lock(g_out);
    // endl flushes, so a program that reads this through a pipe sees each event when it happens.
    std::cout << line.dump() << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    bool help = false;
    if (!Parse(argc, argv, options, help)) {
        std::cerr << kUsage;
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }

    // The signals wait for sigwait below; the servers' threads inherit the
    // mask, so no handler runs on them.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    // Has to come before the registry and the responder are built, as a thread takes over the mask
    // its creator has at that moment. A signal that arrives before sigwait is reached stays
    // pending and is taken there.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    nmoshost::RegistryStandIn registry(options.port);
    if (!registry.Listening()) {
        std::cerr << "nmos-registry-standin: port " << options.port << " on 127.0.0.1 is taken\n";
        return 1;
    }
    // Called on the registry's threads after each answer.
    registry.SetLog([](const nmoshost::RegistryStandIn::Request& request, int status) {
        json line = {{"event", "request"}, {"method", request.method}, {"path", request.path}, {"status", status}};
        // The body is whatever the client sent, so each member is tested for presence and type
        // before it is read; a wrong type would make get throw, which this callback must not do.
        // Type "node" with the id "abc" gives "node/abc", and a request without a body gets no
        // "resource".
        if (request.body.is_object() && request.body.contains("type") && request.body["type"].is_string() &&
            request.body.contains("data") && request.body["data"].is_object() &&
            request.body["data"].contains("id") && request.body["data"]["id"].is_string())
            line["resource"] = request.body["type"].get<std::string>() + "/" + request.body["data"]["id"].get<std::string>();
        Print(line);
    });
    std::unique_ptr<nmoshost::DnsResponder> dns;
    // Follows the registry because the responder advertises registry.Port(), the port really
    // bound; with --port 0 that is not the number in options.
    if (options.dnsPort >= 0) {
        dns = std::make_unique<nmoshost::DnsResponder>(options.dnsPort);
        if (!dns->Listening()) {
            std::cerr << "nmos-registry-standin: UDP port " << options.dnsPort << " on 127.0.0.1 is taken\n";
            return 1;
        }
        dns->AddRegistry(options.domain, "standin", registry.Port(), std::to_string(options.priority));
    }
    // Printed once the ports are bound, so whoever waits for this line can connect at once and
    // learns the ports that 0 picked.
    Print({{"event", "listening"},
           {"registry", "http://127.0.0.1:" + std::to_string(registry.Port()) + "/x-nmos/registration/v1.3"},
           {"port", registry.Port()},
           {"dns_port", dns ? json(dns->Port()) : json()},
           {"domain", dns ? json(options.domain) : json()}});

    int signal = 0;
    sigwait(&stopping, &signal);
    // The listener closes before the resources are counted for the last line.
    registry.Stop();
    Print({{"event", "stopped"},
           {"signal", signal == SIGINT ? "SIGINT" : "SIGTERM"},
           {"resources", registry.Resources().size()}});
    return 0;
}
