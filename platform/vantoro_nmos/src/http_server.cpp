// The routing of the node's HTTP requests to the Node API and the
// Connection API; the transport that reads and answers them is
// http_transport.cpp.

#include "api.h"

#include "vantoro/logger.h"

namespace vantoro {
namespace nmos {
namespace api {
namespace {

// The path without its trailing slash, in segments; false for an empty
// segment ("//").
bool split(const std::string& path, std::vector<std::string>& segments)
{
    // For /x-nmos/node/ this gives x-nmos and node; for / it gives no segments and true. After
    // false, segments may hold the part before the empty one.
    segments.clear();
    if (path.empty() || path[0] != '/')
        return false;
    size_t start = 1;
    while (start < path.size()) {
        const size_t end = path.find('/', start);
        const std::string segment = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty())
            return false;
        segments.push_back(segment);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

Reply listing(std::initializer_list<const char*> names)
{
    json list = json::array();
    for (const char* name : names)
        list.push_back(name);
    return jsonReply(200, list);
}

// HTTP wants an Allow header with a 405, so callers name the methods the path does take.
Reply notAllowed(const char* allow)
{
    Reply reply = error(405, "method not allowed here");
    reply.headers.emplace_back("Allow", allow);
    return reply;
}

bool isRead(const std::string& method)
{
    return method == "GET" || method == "HEAD";
}

} // namespace

// An empty debug becomes JSON null. Replacing invalid UTF-8 matters twice here: dump would
// otherwise throw, and handle also calls this from its catch block, where nothing in handle would
// catch that.
Reply error(int status, const std::string& text, const std::string& debug)
{
    Reply reply;
    reply.status = status;
    // The text may quote what the client sent, in any bytes.
    reply.body = json{{"code", status}, {"error", text}, {"debug", debug.empty() ? json() : json(debug)}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    return reply;
}

Reply jsonReply(int status, const json& value)
{
    Reply reply;
    reply.status = status;
    reply.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return reply;
}

// The query is cut off before decoding, so an encoded question mark (%3F) stays part of the path.
// Decoding runs once: %2541 becomes %41.
std::string decodedPath(const std::string& target)
{
    const std::string path = target.substr(0, target.find('?'));
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        // hex gives -1 for anything but a hex digit. A malformed escape, such as %zz or a %4 at
        // the end, is copied as it stands; %2F gives 2 * 16 + 15 = 47, the slash.
        if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
            out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

// Everything a request may ask beyond what the HTTP library parses: the
// path and method, the ids, the body. Errors are NMOS error bodies.
Reply Api::handle(const std::string& method, const std::string& path, const std::string& body)
{
    try {
        // Answered before the path is looked at, so OPTIONS gets 200 for unknown paths too.
        if (method == "OPTIONS")
            return Reply{200, "", "text/plain", {}};
        std::vector<std::string> s;
        if (!split(path, s))
            return error(404, "no such path");
        // The depth n steers everything below: each level returns for its own n before the next
        // one reads s[n], so no index runs past the end. /x-nmos/node/v1.3/senders/ID has n 5 and
        // its id in s[4].
        const size_t n = s.size();
        if (n == 0)
            return isRead(method) ? listing({"x-nmos/"}) : notAllowed("GET, HEAD, OPTIONS");
        if (s[0] != "x-nmos")
            return error(404, "no such path");
        if (n == 1)
            return isRead(method) ? listing({"connection/", "node/"}) : notAllowed("GET, HEAD, OPTIONS");

        if (s[1] == "node") {
            if (n == 2)
                return isRead(method) ? listing({"v1.3/"}) : notAllowed("GET, HEAD, OPTIONS");
            if (s[2] != "v1.3")
                return error(404, "this node serves the Node API v1.3 only");
            // The Node API is read-only here, so one check covers all its paths below. It runs
            // before kind is looked at: a POST to an unknown kind gets 405, not 404.
            if (!isRead(method))
                return notAllowed("GET, HEAD, OPTIONS");
            if (n == 3)
                return listing({"self/", "sources/", "flows/", "devices/", "senders/", "receivers/"});
            const std::string& kind = s[3];
            if (kind == "self")
                return n == 4 ? jsonReply(200, self()) : error(404, "no such path");
            if (n > 5)
                return error(404, "no such path");
            // Serves the list at depth 4 and one resource at depth 5. auto lets it take the
            // differently typed containers.
            auto all = [&](int type, const auto& resources) -> Reply {
                Reply reply;
                if (n == 4) {
                    reply.body = listBody(type, resources);
                    return reply;
                }
                Resource* resource = byId(s[4]);
                // The type has to match too: a flow's id under senders is 404. Cutting the last
                // letter turns senders into sender for the message.
                if (!resource || resource->resourceType() != type)
                    return error(404, "no " + kind.substr(0, kind.size() - 1) + " has the id " + s[4]);
                reply.body = resourceBody(*resource);
                return reply;
            };
            if (kind == "devices")
                return all(RESOURCE_DEVICE, m_impl.devices);
            if (kind == "sources")
                return all(RESOURCE_SOURCE, m_impl.sources);
            if (kind == "flows")
                return all(RESOURCE_FLOW, m_impl.flows);
            if (kind == "senders")
                return all(RESOURCE_SENDER, m_impl.senders);
            if (kind == "receivers")
                return all(RESOURCE_RECEIVER, m_impl.receivers);
            return error(404, "no such path");
        }

        if (s[1] != "connection")
            return error(404, "no such path");
        if (n == 2)
            return isRead(method) ? listing({"v1.1/"}) : notAllowed("GET, HEAD, OPTIONS");
        if (s[2] != "v1.1")
            return error(404, "this node serves the Connection API v1.1 only");
        if (n == 3)
            return isRead(method) ? listing({"bulk/", "single/"}) : notAllowed("GET, HEAD, OPTIONS");

        if (s[3] == "bulk") {
            if (n == 4)
                return isRead(method) ? listing({"senders/", "receivers/"}) : notAllowed("GET, HEAD, OPTIONS");
            if (n > 5 || (s[4] != "senders" && s[4] != "receivers"))
                return error(404, "no such path");
            if (method != "POST")
                return notAllowed("POST, OPTIONS");
            const bool senders = s[4] == "senders";
            // With exceptions off a syntax error yields a discarded value, which becomes a 400
            // instead of the 500 of the catch below.
            const json request = json::parse(body, nullptr, false);
            if (request.is_discarded())
                return error(400, "the body is not JSON");
            if (!request.is_array())
                return error(400, "the body must be an array of {\"id\", \"params\"}");
            // Checked before the loop, so an oversized request is refused whole and no entry is
            // applied.
            if (request.size() > Limits::kBulkItems)
                return error(400, "a bulk request may hold at most " + std::to_string(Limits::kBulkItems) + " entries");
            json results = json::array();
            // Entries are applied in order, and an error reply for one neither stops the loop nor
            // undoes earlier ones. Results keep the order of the request, one for each entry.
            for (const json& item : request) {
                json result;
                // value() throws on anything but an object, hence the test; a missing id is echoed
                // as null.
                const json id = item.is_object() ? item.value("id", json()) : json();
                result["id"] = id;
                Resource* resource = id.is_string() ? byId(id.get<std::string>()) : nullptr;
                Reply reply;
                // The order of the tests matters: the shape is checked first, so that the later
                // branches can read id as a string and params as present, and the type is checked
                // before the cast to SenderReceiverBase.
                if (!item.is_object() || !id.is_string() || !item.contains("params"))
                    reply = error(400, "each entry needs an id and params");
                else if (!resource ||
                         resource->resourceType() != (senders ? RESOURCE_SENDER : RESOURCE_RECEIVER))
                    reply = error(404, std::string("no ") + (senders ? "sender" : "receiver") + " has the id " +
                                           id.get<std::string>());
                else
                    reply = patch(static_cast<SenderReceiverBase&>(*resource), item["params"]);
                result["code"] = reply.status;
                if (reply.status >= 400) {
                    // The branches above give a complete reply; its error text is taken back out
                    // of the body because a bulk result carries it as a field beside id and code.
                    const json errorBody = json::parse(reply.body, nullptr, false);
                    result["error"] = errorBody.is_object() ? errorBody.value("error", json()) : json();
                    result["debug"] = nullptr;
                }
                results.push_back(result);
            }
            // The 200 speaks for the request as a whole; failures of entries show in their own
            // code.
            return jsonReply(200, results);
        }

        if (s[3] != "single")
            return error(404, "no such path");
        if (n == 4)
            return isRead(method) ? listing({"senders/", "receivers/"}) : notAllowed("GET, HEAD, OPTIONS");
        if (s[4] != "senders" && s[4] != "receivers")
            return error(404, "no such path");
        const bool senders = s[4] == "senders";
        if (n == 5) {
            if (!isRead(method))
                return notAllowed("GET, HEAD, OPTIONS");
            json list = json::array();
            if (senders)
                for (Sender* sender : m_impl.senders)
                    list.push_back(idOf(sender) + "/");
            else
                for (Receiver* receiver : m_impl.receivers)
                    list.push_back(idOf(receiver) + "/");
            return jsonReply(200, list);
        }
        Resource* found = byId(s[5]);
        if (!found || found->resourceType() != (senders ? RESOURCE_SENDER : RESOURCE_RECEIVER))
            return error(404, std::string("no ") + (senders ? "sender" : "receiver") + " has the id " + s[5]);
        // The cast rests on the type check above: only senders and receivers get here.
        SenderReceiverBase& resource = static_cast<SenderReceiverBase&>(*found);
        if (n == 6)
            return !isRead(method) ? notAllowed("GET, HEAD, OPTIONS")
                   : senders ? listing({"constraints/", "staged/", "active/", "transportfile/", "transporttype/"})
                             : listing({"constraints/", "staged/", "active/", "transporttype/"});
        if (n > 7)
            return error(404, "no such path");
        const std::string& what = s[6];
        // staged is the one name here that takes PATCH, so it has to be handled before the
        // read-only check below.
        if (what == "staged") {
            if (method == "PATCH") {
                if (body.empty())
                    return error(400, "the body is empty");
                const json request = json::parse(body, nullptr, false);
                if (request.is_discarded())
                    return error(400, "the body is not JSON");
                return patch(resource, request);
            }
            return isRead(method) ? jsonReply(200, stagedOf(resource)) : notAllowed("GET, HEAD, PATCH, OPTIONS");
        }
        // From here on everything is read-only, and a write to an unknown name gets 405 rather
        // than 404.
        if (!isRead(method))
            return notAllowed("GET, HEAD, OPTIONS");
        if (what == "constraints")
            return jsonReply(200, constraintsOf(resource));
        if (what == "active")
            return jsonReply(200, activeOf(resource));
        if (what == "transporttype")
            return jsonReply(200, json("urn:x-nmos:transport:rtp"));
        // For a receiver the test fails and the request ends in the 404 below.
        if (what == "transportfile" && senders) {
            Reply reply;
            reply.body = transportFile(static_cast<Sender&>(resource));
            reply.contentType = "application/sdp";
            return reply;
        }
        return error(404, "no such path");
    } catch (const std::exception& e) {
        // Standard exceptions from the lookups, the patches or the JSON library end here, so the
        // caller still gets a reply. Nothing here undoes bulk entries that were already applied.
        logger::log(3, "nmos node: %s %s failed: %s\n", method.c_str(), path.c_str(), e.what());
        return error(500, "the node could not answer", e.what());
    }
}

} // namespace api
} // namespace nmos
} // namespace vantoro
