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
        {"GET /x-nmos/ HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n", "HTTP/1.1 400"},
        {"PATCH /x-nmos/ HTTP/1.1\r\nHost: a\r\nContent-Length: 999999999\r\n\r\n{}", "HTTP/1.1 413"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        const std::string answer = testsupport::RawRequest(port, c.request);
        EXPECT_EQ(c.status, StatusLine(answer).substr(0, 12)) << c.request.substr(0, 60);
        EXPECT_NE(std::string::npos, answer.find("\"code\":")) << answer.substr(0, 300);
    }
    EXPECT_EQ(200, Http("GET", port, kNode + "self/").status);
}

TEST_F(HttpServer, IdleConnectionsTimeOutAndDoNotStallOthers)
{
    StartServing();
    // More idle connections than the server has workers.
    std::vector<int> idle;
    for (int i = 0; i < 24; ++i)
        idle.push_back(testsupport::OpenIdleConnection(port));
    const auto started = std::chrono::steady_clock::now();
    const HttpResponse response = Http("GET", port, kNode + "self/");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(200, response.status) << response.error;
    // At most one read timeout (2 s) behind them, with room for slow machines.
    EXPECT_LT(waited, std::chrono::seconds(8));
    // The server closes them: a read ends instead of blocking.
    char byte;
    for (int fd : idle) {
        ASSERT_GE(fd, 0);
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        EXPECT_EQ(0, ::recv(fd, &byte, 1, 0));
        ::close(fd);
    }
}

TEST_F(HttpServer, AThousandConnectionsAtOnceAreEachAnswered)
{
    StartServing();
    const size_t kClients = 1000;
    // Both ends of every connection are in this process.
    const rlim_t needed = 2 * kClients + 256;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < needed && limit.rlim_max >= needed) {
        limit.rlim_cur = needed;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < needed)
        GTEST_SKIP() << "needs " << needed << " open files; the hard limit is " << limit.rlim_max;

    std::vector<int> fds;
    for (size_t i = 0; i < kClients; ++i) {
        fds.push_back(testsupport::OpenIdleConnection(port));
        ASSERT_GE(fds.back(), 0) << "connection " << i;
    }
    const std::string request = "GET " + kNode + "self/ HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    for (int fd : fds)
        ASSERT_EQ(static_cast<ssize_t>(request.size()), ::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
    // Every connection ends with one whole answer: served, or refused with
    // a status of its own; none is dropped or cut.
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
    for (size_t i = 0; i < kClients; ++i) {
        ::close(fds[i]);
        const std::string status = StatusLine(answers[i]).substr(0, 12);
        EXPECT_TRUE(status == "HTTP/1.1 200" || status == "HTTP/1.1 503") << "connection " << i << ": " << answers[i];
        EXPECT_NE(std::string::npos, answers[i].find("\r\n\r\n{")) << "connection " << i << " has no body";
        served += status == "HTTP/1.1 200" ? 1 : 0;
    }
    EXPECT_EQ(0u, left) << "connections still open after a minute";
    EXPECT_GT(served, 0u);
    // The node goes on answering.
    EXPECT_EQ(200, Http("GET", port, kNode + "self/").status);
}

} // namespace
} // namespace httptest
