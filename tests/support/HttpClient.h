#pragma once

// A real HTTP client for the node's APIs (libcurl), and raw requests over a
// plain loopback socket for what no well-behaved client sends.

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace testsupport {

struct HttpResponse {
    long status = 0; // 0: no answer (curl's error in error)
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case
    std::string error;
    nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string Header(const std::string& lowerCaseName) const
    {
        auto found = headers.find(lowerCaseName);
        return found == headers.end() ? std::string() : found->second;
    }
};

// One request to http://127.0.0.1:port<path>; a body is sent as JSON.
HttpResponse Http(const std::string& method, int port, const std::string& path, const std::string& body = "");

// Sends bytes as they are on a new connection and returns what the server
// answered before it closed the connection or timeoutMs passed.
std::string RawRequest(int port, const std::string& bytes, int timeoutMs = 3000);

// A connected loopback socket that sends nothing (-1 on failure); close it
// with ::close.
int OpenIdleConnection(int port);

} // namespace testsupport
