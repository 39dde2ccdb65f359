// The node's HTTP server under clients that misbehave: oversize requests,
// idle connections, many at once.

#include "tests/platform/vantoro_nmos/HttpFixture.h"
#include "tests/support/RunWithin.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace httptest {
namespace {

using HttpServer = HttpNodeTest;

std::string StatusLine(const std::string& answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

TEST_F(HttpServer, OversizeRequestLinesAndHeadersAreRefused)
{
    StartServing();
    struct Case {
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"GET /x-nmos/" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 414"},
        {"GET /x-nmos/ HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n", "HTTP/1.1 431"},
        {"GET /x-nmos/ HTTP/1.1\r\nHost: a\r\nno colon\r\n\r\n", "HTTP/1.1 400"},
        {"PATCH /x-nmos/ HTTP/1.1\r\nHost: a\r\nContent-Length: 999999999\r\n\r\n{}", "HTTP/1.1 413"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        const std::string answer = testsupport::RawRequest(port, c.request);
        EXPECT_EQ(c.status, StatusLine(answer).substr(0, 12)) << c.request.substr(0, 60);
        EXPECT_NE(std::string::npos, answer.find("\"code\":" + std::string(c.status + 9, 3))) << answer.substr(0, 300);
        EXPECT_NE(std::string::npos, answer.find("\r\nAccess-Control-Allow-Origin: *\r\n")) << answer.substr(0, 300);
    }
    EXPECT_EQ(200, Http("GET", port, kNode + "self/").status);
}

// What the server sends on fd until it closes the connection (closed true)
// or timeoutMs pass.
std::string ReadUntilClosed(int fd, int timeoutMs, bool& closed)
{
    std::string answer;
    closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = n == 0;
            break;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
}

// One answer's head from position at on: its status line and headers, and
// where its body starts.
struct Head {
    std::string text;
    size_t body = std::string::npos;
    size_t Length() const
    {
        const size_t at = text.find("\r\nContent-Length: ");
        return at == std::string::npos ? std::string::npos : std::stoul(text.substr(at + 18));
    }
};
Head HeadAt(const std::string& answers, size_t at)
{
    const size_t end = answers.find("\r\n\r\n", at);
    if (end == std::string::npos)
        return Head{};
    return Head{answers.substr(at, end - at + 2), end + 4};
}

TEST_F(HttpServer, OneConnectionCarriesRequestsUntilOneAsksToClose)
{
    StartServing();
    const std::string path = kNode + "self/";
    const int fd = testsupport::OpenIdleConnection(port);
    ASSERT_GE(fd, 0);
    // Pipelined: a HEAD, a preflight, and a GET that closes.
    const std::string requests = "HEAD " + path + " HTTP/1.1\r\nHost: a\r\n\r\nOPTIONS " + path +
                                 " HTTP/1.1\r\nHost: a\r\n\r\nGET " + path +
                                 " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(requests.size()), ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL));
    bool closed = false;
    const std::string answers = ReadUntilClosed(fd, 10000, closed);
    ::close(fd);
    EXPECT_TRUE(closed) << "the connection stayed open after Connection: close";

    const Head head = HeadAt(answers, 0);
    EXPECT_EQ(0u, head.text.find("HTTP/1.1 200")) << answers;
    EXPECT_EQ(std::string::npos, head.text.find("Connection: close")) << head.text;
    const size_t length = head.Length();
    ASSERT_NE(std::string::npos, length) << head.text;
    EXPECT_GT(length, 0u);
    // No body after the HEAD's head: the preflight's answer follows.
    const Head preflight = HeadAt(answers, head.body);
    EXPECT_EQ(0u, preflight.text.find("HTTP/1.1 200")) << answers;
    EXPECT_EQ(0u, preflight.Length()) << preflight.text;
    EXPECT_NE(std::string::npos, preflight.text.find("\r\nAccess-Control-Allow-Methods: GET, PUT, POST, PATCH, HEAD"))
        << preflight.text;
    const Head get = HeadAt(answers, preflight.body);
    EXPECT_EQ(0u, get.text.find("HTTP/1.1 200")) << answers;
    EXPECT_NE(std::string::npos, get.text.find("\r\nConnection: close\r\n")) << get.text;
    ASSERT_EQ(length, get.Length()) << get.text;
    ASSERT_NE(std::string::npos, get.body);
    EXPECT_EQ(get.body + length, answers.size());
    EXPECT_TRUE(json::accept(answers.substr(get.body))) << answers.substr(get.body);

    // A client that waits for "100 Continue" before it sends its body.
    const std::string receiver = ByLabel("receivers", "vr")["id"];
    const std::string patch = R"({"master_enable": false, "activation": {"mode": "activate_immediate"}})";
    const int waiting = testsupport::OpenIdleConnection(port);
    ASSERT_GE(waiting, 0);
    const std::string head100 = "PATCH " + kConnection + "single/receivers/" + receiver +
                                "/staged HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
                                "Connection: close\r\nContent-Length: " + std::to_string(patch.size()) + "\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(head100.size()), ::send(waiting, head100.data(), head100.size(), MSG_NOSIGNAL));
    pollfd p{waiting, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 10000)) << "no 100 Continue";
    char buffer[256];
    const ssize_t n = ::recv(waiting, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ("HTTP/1.1 100 Continue\r\n\r\n", std::string(buffer, static_cast<size_t>(n)));
    ASSERT_EQ(static_cast<ssize_t>(patch.size()), ::send(waiting, patch.data(), patch.size(), MSG_NOSIGNAL));
    const std::string answer = ReadUntilClosed(waiting, 10000, closed);
    ::close(waiting);
    EXPECT_EQ("HTTP/1.1 200", StatusLine(answer).substr(0, 12)) << answer;
}

// A socket the server has not closed: nothing to read, or bytes that are
// no end of the stream.
bool StillOpen(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0)
        return true;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// Room for both ends of clients connections in this process.
bool RaiseFileLimit(rlim_t needed)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < needed && limit.rlim_max >= needed) {
        limit.rlim_cur = needed;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur >= needed;
}

TEST_F(HttpServer, TricklingAndHalfOpenClientsDoNotStallOthers)
{
    StartServing();
    using Clock = std::chrono::steady_clock;
    // A request that never ends: its head grows by a byte at a time.
    const std::string slow = "GET " + kNode + "self/ HTTP/1.1\r\nHost: a\r\nX-Slow: " + std::string(200, 'a');
    struct Trickler {
        int fd = -1;
        size_t sent = 0;
        Clock::time_point first;
        Clock::duration cut{};
        bool open = true;
        std::string answer;
    };
    // More of each than the server has handler threads; the tricklers
    // first, so a server that gives each connection a thread has none left.
    std::vector<Trickler> tricklers(20);
    for (Trickler& t : tricklers) {
        t.fd = testsupport::OpenIdleConnection(port);
        ASSERT_GE(t.fd, 0);
        ASSERT_EQ(1, ::send(t.fd, slow.data(), 1, MSG_NOSIGNAL));
        t.sent = 1;
        t.first = Clock::now();
    }
    std::vector<int> halfOpen;
    for (int i = 0; i < 20; ++i) {
        halfOpen.push_back(testsupport::OpenIdleConnection(port));
        ASSERT_GE(halfOpen.back(), 0);
    }

    // Answered while every trickler still holds its connection.
    const HttpResponse self = Http("GET", port, kNode + "self/");
    EXPECT_EQ(200, self.status) << self.error;
    const std::string receiver = ByLabel("receivers", "vr")["id"];
    const HttpResponse patched = Http("PATCH", port, kConnection + "single/receivers/" + receiver + "/staged",
                                      R"({"master_enable": false, "activation": {"mode": "activate_immediate"}})");
    EXPECT_EQ(200, patched.status) << patched.body << patched.error;
    EXPECT_EQ(200, Http("GET", port, kConnection + "single/receivers/" + receiver + "/active").status);
    for (const Trickler& t : tricklers)
        EXPECT_TRUE(StillOpen(t.fd)) << "a trickler was cut before the others were answered";

    // A byte from each every 200 ms until the node cuts them all.
    const auto limit = Clock::now() + std::chrono::seconds(30);
    size_t open = tricklers.size();
    while (open && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (Trickler& t : tricklers) {
            if (!t.open)
                continue;
            char buffer[1024];
            const ssize_t n = StillOpen(t.fd) ? 1 : ::recv(t.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0 && !StillOpen(t.fd))
                t.answer.append(buffer, static_cast<size_t>(n));
            if (n <= 0 || ::send(t.fd, slow.data() + t.sent % slow.size(), 1, MSG_NOSIGNAL) != 1) {
                t.open = false;
                t.cut = Clock::now() - t.first;
                --open;
                continue;
            }
            ++t.sent;
        }
    }
    EXPECT_EQ(0u, open) << "tricklers still connected after 30 s";
    for (const Trickler& t : tricklers) {
        // Not before the request's deadline: neither the idle timeout nor
        // a timeout of each read cuts a client that keeps sending.
        EXPECT_GE(t.cut, std::chrono::seconds(4)) << t.sent << " bytes";
        EXPECT_EQ("", t.answer);
        ::close(t.fd);
    }
    // The half-open ones were closed by then: a read ends instead of
    // blocking.
    char byte;
    for (int fd : halfOpen) {
        timeval bound{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        EXPECT_EQ(0, ::recv(fd, &byte, 1, 0));
        ::close(fd);
    }
    EXPECT_EQ(200, Http("GET", port, kNode + "self/").status);
}

TEST_F(HttpServer, ConnectionsBeyondTheCapAreAnswered503)
{
    sim::HttpOptions options;
    options.enabled = true;
    options.port = 0;
    options.connections = 4;
    sim::setHttp(options);
    StartServing();
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(testsupport::OpenIdleConnection(port));
        ASSERT_GE(held.back(), 0);
    }
    const std::string answer =
        testsupport::RawRequest(port, "GET " + kNode + "self/ HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ("HTTP/1.1 503", StatusLine(answer).substr(0, 12)) << answer;
    EXPECT_NE(std::string::npos, answer.find("\r\nRetry-After: 1\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\r\nAccess-Control-Allow-Origin: *\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\"code\":503")) << answer;
    for (int fd : held)
        ::close(fd);
    // Each closed connection frees its place.
    long status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = Http("GET", port, kNode + "self/").status;
        if (status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(200, status);
}

// kClients connections at once, each sending its request as soon as it is
// connected and reading nothing until all have sent.
const size_t kClients = 1000;

void AThousandAtOnce(int port, bool refusals)
{
    const std::string request = "GET " + kNode + "self/ HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    std::vector<int> fds;
    for (size_t i = 0; i < kClients; ++i) {
        fds.push_back(testsupport::OpenIdleConnection(port));
        ASSERT_GE(fds.back(), 0) << "connection " << i;
        ASSERT_EQ(static_cast<ssize_t>(request.size()),
                  ::send(fds.back(), request.data(), request.size(), MSG_NOSIGNAL));
    }
    // Every connection ends with one whole answer: served, or refused
    // with a status of its own; none is dropped or cut.
    std::vector<std::string> answers(kClients);
    std::vector<bool> open(kClients, true);
    size_t left = kClients;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (left && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> polled;
        std::vector<size_t> which;
        for (size_t i = 0; i < kClients; ++i)
            if (open[i]) {
                polled.push_back(pollfd{fds[i], POLLIN, 0});
                which.push_back(i);
            }
        if (::poll(polled.data(), polled.size(), 1000) <= 0)
            continue;
        for (size_t k = 0; k < polled.size(); ++k) {
            if (!polled[k].revents)
                continue;
            char buffer[8192];
            const ssize_t n = ::recv(polled[k].fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                answers[which[k]].append(buffer, static_cast<size_t>(n));
                continue;
            }
            open[which[k]] = false;
            --left;
        }
    }
    size_t served = 0;
    size_t refused = 0;
    for (size_t i = 0; i < kClients; ++i) {
        ::close(fds[i]);
        const std::string status = StatusLine(answers[i]).substr(0, 12);
        EXPECT_TRUE(status == "HTTP/1.1 200" || (refusals && status == "HTTP/1.1 503"))
            << "connection " << i << ": " << answers[i];
        const size_t body = answers[i].find("\r\n\r\n{");
        EXPECT_NE(std::string::npos, body) << "connection " << i << " has no body";
        if (body != std::string::npos) {
            EXPECT_TRUE(json::accept(answers[i].substr(body + 4))) << "connection " << i << " was cut";
        }
        served += status == "HTTP/1.1 200" ? 1 : 0;
        refused += status == "HTTP/1.1 503" ? 1 : 0;
    }
    EXPECT_EQ(0u, left) << "connections still open after a minute";
    EXPECT_GT(served, 0u);
    if (refusals) {
        EXPECT_GT(refused, 0u);
    }
    // The node goes on answering.
    EXPECT_EQ(200, Http("GET", port, kNode + "self/").status);
}

TEST_F(HttpServer, AThousandConnectionsAtOnceAreEachAnswered)
{
    // Both ends of every connection are in this process.
    if (!RaiseFileLimit(2 * kClients + 256))
        GTEST_SKIP() << "needs " << 2 * kClients + 256 << " open files";
    StartServing();
    AThousandAtOnce(port, false);
}

TEST_F(HttpServer, AThousandConnectionsBeyondTheCapAreAnsweredOrRefused)
{
    if (!RaiseFileLimit(2 * kClients + 256))
        GTEST_SKIP() << "needs " << 2 * kClients + 256 << " open files";
    sim::HttpOptions options;
    options.enabled = true;
    options.port = 0;
    options.connections = 64;
    sim::setHttp(options);
    StartServing();
    AThousandAtOnce(port, true);
}

using HttpServerConcurrency = HttpNodeTest;

// The node stops while clients are mid-request, waiting for answers and
// idle: the stop returns, so does every client, and nothing is used after
// it is gone (this suite runs under ThreadSanitizer, the others under
// AddressSanitizer).
TEST_F(HttpServerConcurrency, StopWhileClientsAreBusy)
{
    StartServing();
    const std::string receiver = ByLabel("receivers", "vr")["id"];
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(testsupport::OpenIdleConnection(port));
        ASSERT_GE(held.back(), 0);
    }
    const std::string partial = "PATCH / HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n{";
    ASSERT_EQ(static_cast<ssize_t>(partial.size()), ::send(held[0], partial.data(), partial.size(), MSG_NOSIGNAL));
    std::atomic<int> answered{0};
    std::atomic<bool> stopped{false};
    testsupport::RunWithin(120, [&] {
        std::vector<std::thread> clients;
        for (int t = 0; t < 4; ++t)
            clients.emplace_back([&, t] {
                // Until the node has gone (no answer, or the port is
                // another's by now).
                for (int i = 0; i < 100000 && !stopped.load(); ++i) {
                    const HttpResponse response =
                        t % 2 ? Http("GET", port, kNode + "senders/")
                              : Http("PATCH", port, kConnection + "single/receivers/" + receiver + "/staged",
                                     R"({"activation": {"mode": "activate_immediate"}})");
                    if (response.status == 0)
                        break;
                    answered.fetch_add(response.status == 200 ? 1 : 0);
                }
            });
        for (int i = 0; i < 10000 && answered.load() < 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        b->StopNmos();
        stopped.store(true);
        for (std::thread& client : clients)
            client.join();
    });
    for (int fd : held)
        ::close(fd);
    EXPECT_GE(answered.load(), 20);
}

} // namespace
} // namespace httptest
