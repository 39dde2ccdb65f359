/*
 * Talks to a server on the loopback address in two ways. Http drives one libcurl easy handle per
 * call, whose callbacks fill the HttpResponse while the transfer runs. RawRequest writes the
 * caller's bytes to a plain socket and reads until Complete recognises a whole answer, the peer
 * closes or time runs out. Both raw-socket functions get their descriptor from Connect.
 */
#include "tests/support/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace testsupport {
namespace {

size_t Collect(char* data, size_t size, size_t count, void* out)
{
    // libcurl may deliver the body in several pieces, so each is appended; returning fewer bytes
    // than were given would abort the transfer.
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

size_t Header(char* data, size_t size, size_t count, void* out)
{
    // libcurl passes one header line per call, not null-terminated. "Content-Type: text/plain\r\n"
    // is stored as "content-type" with "text/plain"; the status line and the closing blank line
    // have no colon and are skipped. A repeated name keeps its last value.
    const std::string line(data, size * count);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n ") + 1);
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * count;
}

int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

HttpResponse Http(const std::string& method, int port, const std::string& path, const std::string& body)
{
    // Global initialisation must happen once before any handle is used, even when several threads
    // make their first request together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpResponse response;
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = "curl_easy_init failed";
        return response;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // A name without a value removes the header, so curl doesn't wait for a 100 Continue before
    // sending a larger body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Changing only the method word would leave curl waiting for the body that Content-Length
    // announces.
    if (method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // An empty POST or PATCH still goes through here, so that it is sent with a Content-Length of
    // 0. curl keeps only the pointer to body, which must stay valid until the transfer ends.
    if (!body.empty() || method == "PATCH" || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Ignores proxies set in the environment, which could otherwise take the loopback request.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    else
        response.error = curl_easy_strerror(result);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return response;
}

namespace {

// A whole answer: its headers and as many body bytes as Content-Length says.
bool Complete(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    std::string head = answer.substr(0, end);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t length = head.find("\r\ncontent-length:");
    if (length == std::string::npos)
        return true;
    // 17 is the length of "\r\ncontent-length:"; strtoul skips the space before the number. The 4
    // below counts the blank line's "\r\n\r\n".
    const size_t size = std::strtoul(head.c_str() + length + 17, nullptr, 10);
    return answer.size() >= end + 4 + size;
}

} // namespace

std::string RawRequest(int port, const std::string& bytes, int timeoutMs)
{
    const int fd = Connect(port);
    if (fd < 0)
        return std::string();
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an error
        // instead of SIGPIPE, and an answer already sent can still be read below.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Recomputed each round, so a server that trickles bytes can't stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
        if (Complete(answer))
            break;
    }
    ::close(fd);
    return answer;
}

int OpenIdleConnection(int port)
{
    return Connect(port);
}

} // namespace testsupport
