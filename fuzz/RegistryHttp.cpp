#include "fuzz/FuzzTargets.h"

#include "fuzz/Harness.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Bytes to what a registry answers the node's requests over HTTP: the input
// is a sequence of answers, each a flags byte, a two-byte big-endian length
// and that many raw bytes (status line, headers, body, or anything else),
// written by a loopback listener to the node's requests in order. Flags:
// bits 0-2 a delay before the answer (10 ms steps, below the timeout); bit
// 3 keeps the connection open after it; bit 4 pads it past the answer size
// limit; bit 5 writes it in two parts with a pause between. The node runs
// one registration (sim::registerOnce): whatever comes back, it only sends
// the requests of the Registration API, takes an answer only with a status
// some answer's status line gave, within the size limit, and is done within
// its timeouts. Tally: steps, the requests the node made; refused, those
// without an answer; running, 1 when it registered. The seeds are made by
// hand (a registry that takes everything; one that holds the node from an
// earlier run; one that answers garbage).

namespace fuzz {
namespace {

namespace sim = vantoro::nmos::sim;
using Clock = std::chrono::steady_clock;

constexpr size_t kAnswers = 12;
constexpr unsigned kTimeoutMs = 100;
constexpr size_t kMaxAnswerBytes = 4096;
const std::string kApi = "/x-nmos/registration/v1.3";

struct Answer {
    unsigned flags = 0;
    std::string bytes;
};

// A registry on 127.0.0.1 that answers each request with the next answer.
class Listener {
public:
    explicit Listener(std::vector<Answer> answers) : m_answers(std::move(answers))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 8) != 0)
            Fail("no loopback listener");
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Listener()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    int Port() const { return m_port; }
    // "METHOD path" of each request read, in order.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    // Listener thread. Every wait is bounded and ends at the stop.
    void Serve()
    {
        size_t next = 0;
        while (!m_stop) {
            pollfd fd{m_socket, POLLIN, 0};
            if (::poll(&fd, 1, 1) <= 0)
                continue;
            const int peer = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            while (!m_stop && ReadRequest(peer)) {
                if (next >= m_answers.size())
                    break; // no answer: the connection closes
                const Answer& answer = m_answers[next++];
                if (!Pause(10 * (answer.flags & 7)))
                    break;
                std::string bytes = answer.bytes;
                if (answer.flags & 0x10)
                    bytes.append(kMaxAnswerBytes + 512, 'x');
                if (answer.flags & 0x20) {
                    Send(peer, bytes.substr(0, bytes.size() / 2));
                    if (!Pause(20))
                        break;
                    bytes = bytes.substr(bytes.size() / 2);
                }
                Send(peer, bytes);
                if (!(answer.flags & 8))
                    break;
            }
            ::close(peer);
        }
    }
    bool Pause(unsigned milliseconds)
    {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < until) {
            if (m_stop)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    static void Send(int peer, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }
    // The head and the body (Content-Length) of one request; false when the
    // peer closed or went quiet.
    bool ReadRequest(int peer)
    {
        std::string data;
        size_t end = std::string::npos;
        size_t want = 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(2 * kTimeoutMs);
        while (!m_stop && Clock::now() < deadline) {
            if (end != std::string::npos && data.size() >= end + want)
                break;
            pollfd fd{peer, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            data.append(buffer, static_cast<size_t>(n));
            if (end == std::string::npos && (end = data.find("\r\n\r\n")) != std::string::npos) {
                end += 4;
                std::string head = data.substr(0, end);
                std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
                const size_t length = head.find("\r\ncontent-length:");
                if (length != std::string::npos)
                    want = std::strtoul(head.c_str() + length + 17, nullptr, 10);
            }
        }
        if (end == std::string::npos || data.size() < end + want)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(data.substr(0, data.find(" HTTP/")));
        return true;
    }

    std::vector<Answer> m_answers;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// Whether some answer has an HTTP/1.x status line with this status.
bool StatusGiven(const std::vector<Answer>& answers, int status)
{
    for (const Answer& answer : answers) {
        for (const char* version : {"HTTP/1.0 ", "HTTP/1.1 "}) {
            const std::string line = version + std::to_string(status);
            if (answer.bytes.find(line) != std::string::npos)
                return true;
        }
    }
    return false;
}

bool AllowedRequest(const std::string& request)
{
    static const std::vector<std::string> allowed = {
        "POST " + kApi + "/resource",
        "POST " + kApi + "/health/nodes/5d7f0c3e-7a51-4c1e-9b6a-2f3d4e5a6b7c",
        "DELETE " + kApi + "/resource/nodes/5d7f0c3e-7a51-4c1e-9b6a-2f3d4e5a6b7c",
        "DELETE " + kApi + "/resource/devices/8e1a2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b"};
    return std::find(allowed.begin(), allowed.end(), request) != allowed.end();
}

} // namespace

int RunRegistryHttp(const uint8_t* data, size_t size)
{
    CurrentTally() = Tally();
    std::vector<Answer> answers;
    size_t at = 0;
    while (answers.size() < kAnswers && at + 3 <= size) {
        Answer answer;
        answer.flags = data[at];
        const size_t length = (static_cast<size_t>(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        const size_t taken = std::min(length, size - at);
        answer.bytes.assign(reinterpret_cast<const char*>(data + at), taken);
        at += taken;
        answers.push_back(std::move(answer));
    }

    sim::RegistrationOptions options;
    options.enabled = true;
    options.timeoutMilliseconds = kTimeoutMs;
    options.maxAnswerBytes = kMaxAnswerBytes;
    nlohmann::json result;
    std::vector<std::string> seen;
    const Clock::time_point started = Clock::now();
    {
        Listener listener(answers);
        result = sim::registerOnce("127.0.0.1", listener.Port(), options);
        seen = listener.Requests();
    }
    const auto took = Clock::now() - started;

    const nlohmann::json& requests = result.at("requests");
    // At most: the node twice and a DELETE between, the device, a
    // heartbeat, the device again, two DELETEs.
    if (requests.size() > 8)
        Fail("the node made " + std::to_string(requests.size()) + " requests for one registration");
    // Each request waits at most the timeout (connection included); the
    // deletion stops at twice the timeout.
    if (took > std::chrono::milliseconds(requests.size() * (kTimeoutMs + 100) + 500))
        Fail("one registration took " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
    for (const std::string& request : seen)
        if (!AllowedRequest(request))
            Fail("the node sent " + request);
    if (!seen.empty() && seen.front() != "POST " + kApi + "/resource")
        Fail("the node's first request was " + seen.front());
    for (const nlohmann::json& request : requests) {
        const int status = request.at("status");
        const size_t bytes = request.at("bytes");
        if (status == 0) {
            ++CurrentTally().refused;
            if (request.at("error").get<std::string>().empty())
                Fail("a request without an answer and without a reason");
            if (bytes != 0)
                Fail("a failed request kept a body");
            continue;
        }
        if (status < 100 || status > 999 || !StatusGiven(answers, status))
            Fail("a status no answer gave: " + request.dump());
        if (bytes > kMaxAnswerBytes)
            Fail("an answer of " + std::to_string(bytes) + " bytes was taken");
    }
    const bool registered = result.at("registered");
    if (registered) {
        // The node was taken: its last POST was 200 or 201, then came the
        // heartbeat.
        const bool again = requests.size() > 2 && requests[0].at("status") == 200 &&
                           requests[1].at("method") == "DELETE";
        const size_t lastNode = again ? 2 : 0;
        const int status = requests.at(lastNode).at("status");
        if (status != 200 && status != 201)
            Fail("registered although the node's POST answered " + std::to_string(status));
        if (result.at("heartbeat") != 0 && !StatusGiven(answers, result.at("heartbeat")))
            Fail("a heartbeat status no answer gave");
    } else if (!requests.empty()) {
        const int status = requests.back().at("status");
        if (status == 200 || status == 201)
            Fail("not registered although the last answer was " + std::to_string(status));
    }
    CurrentTally().steps = requests.size();
    CurrentTally().running = registered ? 1 : 0;
    return 0;
}

} // namespace fuzz
