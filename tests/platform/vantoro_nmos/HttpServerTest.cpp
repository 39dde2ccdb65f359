// The node's HTTP server under clients that misbehave: oversize requests,
// idle connections, many at once.

#include "tests/platform/vantoro_nmos/HttpFixture.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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

} // namespace
} // namespace httptest
