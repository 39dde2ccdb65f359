// The IS-05 Connection API's state of each sender and receiver: staged
// parameters, PATCH validation, activations and their schedule.

#include "api.h"

#include "vantoro/logger.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <regex>

namespace vantoro {
namespace nmos {
namespace api {
namespace {

// How a transport parameter's value is written.
enum class Kind {
    Ip,       // an address or "auto"
    IpOrNull, // an address or null
    Port,     // 1 to 65535 or "auto"
    Bool,
    Text, // the IPMX privacy parameters (ext_privacy_...)
};

// One row of the parameter tables, tying an IS-05 parameter name to its field in TransportParams.
// Exactly one of text, number and flag is set and the other two are null. The switches on kind
// dereference the matching pointer without checking it, so kind and pointer must agree: Ip,
// IpOrNull and Text go with text, Port with number, Bool with flag.
struct Param {
    const char* key;
    Kind kind;
    std::string TransportParams::*text;
    int32_t TransportParams::*number;
    bool TransportParams::*flag;
};

// #key turns the field name into the JSON name, so a TransportParams field must be spelled exactly
// like its IS-05 parameter. VANTORO_TEXT leaves the kind to the caller, which must pass Ip,
// IpOrNull or Text, since only those read the text pointer.
#define VANTORO_TEXT(key, kind) {#key, kind, &TransportParams::key, nullptr, nullptr}
#define VANTORO_NUMBER(key) {#key, Kind::Port, nullptr, &TransportParams::key, nullptr}
#define VANTORO_FLAG(key) {#key, Kind::Bool, nullptr, nullptr, &TransportParams::key}
#define VANTORO_PEP                                                                                              \
    VANTORO_TEXT(ext_privacy_protocol, Kind::Text), VANTORO_TEXT(ext_privacy_mode, Kind::Text),                 \
        VANTORO_TEXT(ext_privacy_iv, Kind::Text), VANTORO_TEXT(ext_privacy_key_generator, Kind::Text),          \
        VANTORO_TEXT(ext_privacy_key_version, Kind::Text), VANTORO_TEXT(ext_privacy_key_id, Kind::Text),        \
        VANTORO_TEXT(ext_privacy_ecdh_sender_public_key, Kind::Text),                                            \
        VANTORO_TEXT(ext_privacy_ecdh_receiver_public_key, Kind::Text),                                          \
        VANTORO_TEXT(ext_privacy_ecdh_curve, Kind::Text)

// Together with the receiver table this decides which names a PATCH may use and which keys appear
// in the staged, active and constraints documents. A new parameter needs a row here and, if "auto"
// should resolve to anything but the interface address or the destination port, a case in
// activeValue.
const Param kSenderParams[] = {
    VANTORO_TEXT(source_ip, Kind::Ip),
    VANTORO_TEXT(destination_ip, Kind::Ip),
    VANTORO_NUMBER(source_port),
    VANTORO_NUMBER(destination_port),
    VANTORO_FLAG(rtp_enabled),
    VANTORO_FLAG(rtcp_enabled),
    VANTORO_TEXT(rtcp_destination_ip, Kind::Ip),
    VANTORO_NUMBER(rtcp_destination_port),
    VANTORO_NUMBER(rtcp_source_port),
    VANTORO_PEP,
};
// source_ip and multicast_ip are IpOrNull here: a receiver without them reports null, not "auto",
// and activate leaves them unresolved.
const Param kReceiverParams[] = {
    VANTORO_TEXT(source_ip, Kind::IpOrNull),
    VANTORO_TEXT(multicast_ip, Kind::IpOrNull),
    VANTORO_TEXT(interface_ip, Kind::Ip),
    VANTORO_NUMBER(destination_port),
    VANTORO_FLAG(rtp_enabled),
    VANTORO_PEP,
};

#undef VANTORO_TEXT
#undef VANTORO_NUMBER
#undef VANTORO_FLAG
#undef VANTORO_PEP

template <size_t N>
const Param* findIn(const Param (&params)[N], const std::string& key)
{
    for (const Param& param : params)
        if (key == param.key)
            return &param;
    return nullptr;
}

// Looks only in the table of the given side, so a name that exists just for senders, such as
// source_port, gives nullptr for a receiver. Callers take nullptr to mean that the name is not a
// parameter.
const Param* findParam(bool sender, const std::string& key)
{
    return sender ? findIn(kSenderParams, key) : findIn(kReceiverParams, key);
}

// The two tables are arrays of different length and so of different type, which is why the loop is
// written twice and the callback is a template argument.
template <class Each>
void forEachParam(bool sender, Each each)
{
    if (sender)
        for (const Param& param : kSenderParams)
            each(param);
    else
        for (const Param& param : kReceiverParams)
            each(param);
}

// inet_pton returns 1 only for a complete numeric address, so host names and empty strings fail.
// The buffer is sized for the larger IPv6 form, and its content is not used.
bool isIp(const std::string& text)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool unset(const std::string& ip)
{
    return ip.empty() || ip == "0.0.0.0";
}

// The staged form of the node's value: what is not set yet is "auto" (or
// null).
json stagedValue(const Param& param, const TransportParams& leg)
{
    switch (param.kind) {
    case Kind::Ip: return unset(leg.*param.text) ? json("auto") : json(leg.*param.text);
    case Kind::IpOrNull: return unset(leg.*param.text) ? json() : json(leg.*param.text);
    // A number outside 1 to 65535 means "not set"; store writes -1 for that. So 5004 is shown as
    // 5004, while 0 and -1 are shown as "auto".
    case Kind::Port: return leg.*param.number > 0 && leg.*param.number <= 65535 ? json(leg.*param.number) : json("auto");
    case Kind::Bool: return leg.*param.flag;
    default: return leg.*param.text;
    }
}

// The 32-bit FNV-1a hash; the multiplication wraps modulo 2^32 by design. ownGroup derives
// multicast groups from it, so a change to the constants would move senders to other default
// groups.
uint32_t fnv1a(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

// A sender's own multicast group for a leg: named by its id, so the same
// device sends to the same groups on every start. Administratively scoped
// (239.0.0.0/8; ff14::/16 for an IPv6 interface), as nothing allocates
// groups here. The two legs of a sender differ in the lowest bit.
std::string ownGroup(const std::string& id, size_t leg, bool ipv6)
{
    // Legs 0 and 1 hash the same text and are told apart by the lowest bit set below. Later legs
    // add "/2", "/3" and so on to the id and so get a hash of their own.
    uint32_t hash = fnv1a(leg < 2 ? id : id + "/" + std::to_string(leg));
    // FNV leaves its low bits poorly mixed.
    hash ^= hash >> 15;
    hash *= 0x2c1b3c6du;
    hash ^= hash >> 12;
    if (leg < 2)
        hash = (hash & ~1u) | static_cast<uint32_t>(leg);
    char text[40];
    if (ipv6)
        std::snprintf(text, sizeof text, "ff14::%x:%x", hash >> 16, hash & 0xffffu);
    else
        std::snprintf(text, sizeof text, "239.%u.%u.%u", (hash >> 16) & 0xffu, (hash >> 8) & 0xffu, hash & 0xffu);
    return text;
}

// The active form: every value the leg leaves unset resolved as the AMWA
// RTP transport schemas say "auto" resolves (source and interface
// addresses from the leg's interface, a sender's destination its own
// multicast group, RTP ports 5004, RTCP the RTP address and the port one
// above).
json activeValue(const Param& param, const TransportParams& leg, const LegDefaults& defaults)
{
    const std::string key = param.key;
    // Takes the value if it is a valid port, else the fallback if that is valid, else 5004. The
    // last step matters for the RTCP ports: with an RTP port of 65535 the fallback would be 65536,
    // so the result is 5004 and not an invalid number.
    auto port = [](int32_t value, int32_t fallback) {
        return value > 0 && value <= 65535 ? value : fallback > 0 && fallback <= 65535 ? fallback : 5004;
    };
    const int32_t destination = port(leg.destination_port, 5004);
    const int32_t source = port(leg.source_port, 5004);
    switch (param.kind) {
    case Kind::Ip:
        if (!unset(leg.*param.text))
            return leg.*param.text;
        // An unset rtcp_destination_ip follows the leg's destination_ip, and only when that is
        // unset too does it become the sender's own group. RTP and RTCP thus go to the same
        // address unless the client separates them.
        if (key == "destination_ip" || key == "rtcp_destination_ip")
            return unset(leg.destination_ip) ? defaults.group : leg.destination_ip;
        return defaults.interfaceIp;
    case Kind::IpOrNull: return unset(leg.*param.text) ? json() : json(leg.*param.text);
    // With nothing set, the RTP ports become 5004 and the RTCP ports 5005. With destination_port
    // 6000 and the rest unset, rtcp_destination_port becomes 6001, while rtcp_source_port stays
    // 5005 because it follows source_port.
    case Kind::Port:
        if (key == "rtcp_destination_port")
            return port(leg.rtcp_destination_port, destination + 1);
        if (key == "rtcp_source_port")
            return port(leg.rtcp_source_port, source + 1);
        if (key == "source_port")
            return source;
        return destination;
    case Kind::Bool: return leg.*param.flag;
    default: return leg.*param.text;
    }
}

// One field of a leg record copied to another.
void copyField(const Param& param, const TransportParams& from, TransportParams& to)
{
    if (param.text)
        to.*param.text = from.*param.text;
    else if (param.number)
        to.*param.number = from.*param.number;
    else if (param.flag)
        to.*param.flag = from.*param.flag;
}

// A value written into the node's leg record.
void store(const Param& param, const json& value, TransportParams& leg)
{
    switch (param.kind) {
    case Kind::Ip:
    case Kind::IpOrNull:
    case Kind::Text: leg.*param.text = value.is_string() && value != "auto" ? value.get<std::string>() : ""; break;
    case Kind::Port: leg.*param.number = value.is_number_integer() ? value.get<int32_t>() : -1; break;
    case Kind::Bool: leg.*param.flag = value.is_boolean() && value.get<bool>(); break;
    }
}

// Why the value does not fit the parameter's type, or empty.
std::string typeProblem(const Param& param, const json& value)
{
    switch (param.kind) {
    case Kind::Ip:
        if (value.is_string() && (value == "auto" || isIp(value.get<std::string>())))
            return "";
        return "must be an IP address or \"auto\"";
    case Kind::IpOrNull:
        if (value.is_null() || (value.is_string() && isIp(value.get<std::string>())))
            return "";
        return "must be an IP address or null";
    case Kind::Port:
        if (value == "auto")
            return "";
        // The value is read as 64 bits and checked before it is stored, so that the later
        // get<int32_t> in store cannot truncate a large number into a valid-looking port.
        if (value.is_number_integer() && value.get<int64_t>() >= 1 && value.get<int64_t>() <= 65535)
            return "";
        return "must be an integer from 1 to 65535 or \"auto\"";
    case Kind::Bool: return value.is_boolean() ? "" : "must be a boolean";
    default: return value.is_string() ? "" : "must be a string";
    }
}

// Why the value is outside the constraint, or empty. "auto" and null are
// never constrained.
std::string constraintProblem(const json& constraint, const json& value)
{
    // Constraints are read through a const reference, where operator[] must not be used with a
    // missing key. That is why each lookup below is guarded by contains first.
    if (!constraint.is_object() || value.is_null() || value == "auto")
        return "";
    if (constraint.contains("enum") && constraint["enum"].is_array()) {
        bool found = false;
        for (const json& allowed : constraint["enum"])
            found = found || allowed == value;
        if (!found)
            return "is not one of " + constraint["enum"].dump();
    }
    // Both limits are inclusive: with a minimum of 5000, 5000 passes and 4999 is refused. A value
    // that passed the enum check must still satisfy these limits and the pattern.
    if (value.is_number()) {
        if (constraint.contains("minimum") && constraint["minimum"].is_number() && value < constraint["minimum"])
            return "is below the minimum " + constraint["minimum"].dump();
        if (constraint.contains("maximum") && constraint["maximum"].is_number() && value > constraint["maximum"])
            return "is above the maximum " + constraint["maximum"].dump();
    }
    if (value.is_string() && constraint.contains("pattern") && constraint["pattern"].is_string()) {
        try {
            // regex_search accepts a match anywhere in the text, so a pattern has to carry ^ and $
            // itself to cover the whole value. A pattern that std::regex cannot compile is treated
            // as no constraint, which keeps the exception from leaving patch.
            if (!std::regex_search(value.get<std::string>(), std::regex(constraint["pattern"].get<std::string>())))
                return "does not match the pattern " + constraint["pattern"].dump();
        } catch (const std::regex_error&) {
            return "";
        }
    }
    return "";
}

json nullActivation()
{
    return {{"mode", nullptr}, {"requested_time", nullptr}, {"activation_time", nullptr}};
}

const char* const kModes[] = {"activate_immediate", "activate_scheduled_relative", "activate_scheduled_absolute"};

} // namespace

// What "auto" falls back to on one leg when the device has set nothing itself. activeOf calls this
// with m_connMutex and the resource's m_stateMutex held, so neither this function nor what it
// calls may lock them again.
LegDefaults Api::defaultsOf(const SenderReceiverBase& resource, size_t leg) const
{
    LegDefaults defaults;
    defaults.interfaceIp = interfaceIpOf(resource, leg);
    // Loopback stands in when the interface has no address, so that source_ip and interface_ip
    // still resolve to a concrete address.
    if (defaults.interfaceIp.empty())
        defaults.interfaceIp = "127.0.0.1";
    // Only senders have a destination to default, so group stays empty for receivers. A colon in
    // the interface address marks it as IPv6 and selects the ff14:: form of the group.
    if (resource.resourceType() == RESOURCE_SENDER)
        defaults.group = ownGroup(idOf(&resource), leg, defaults.interfaceIp.find(':') != std::string::npos);
    return defaults;
}

// Builds the connection record of each sender and receiver from the legs the node holds at this
// moment. It locks neither m_connMutex nor m_stateMutex itself, so it has to finish before other
// threads use these records. The map is keyed by resource address, so resources must stay where
// they are while the API runs.
void Api::makeConnections()
{
    auto make = [this](SenderReceiverBase& resource, bool sender) {
        Connection connection;
        connection.sender = sender;
        const json& templates = sender ? m_senderConstraints : m_receiverConstraints;
        json params = json::array();
        json constraints = json::array();
        for (size_t i = 0; i < resource.m_legs.size(); ++i) {
            const TransportParams& leg = resource.m_legs[i];
            // A leg without a template object gets an empty one, which the check below reads as
            // "supports the whole table". Templates may therefore be fewer than the legs.
            const json& given = i < templates.size() && templates[i].is_object() ? templates[i] : json::object();
            json legParams = json::object();
            json legConstraints = json::object();
            const std::string interfaceIp = interfaceIpOf(resource, i);
            forEachParam(sender, [&](const Param& param) {
                // The device's constraint templates name the parameters it
                // supports; without templates, all of them.
                if (!given.empty() && !given.contains(param.key))
                    return;
                legParams[param.key] = stagedValue(param, leg);
                json constraint = given.value(param.key, json::object());
                if (!constraint.is_object())
                    constraint = json::object();
                const std::string key = param.key;
                // A leg sits on one interface, so the only address a client may choose for it is
                // that interface's own. This applies just where the template gives no constraint,
                // and a constraint from the device is kept as it is.
                if (!interfaceIp.empty() && constraint.empty() &&
                    ((sender && key == "source_ip") || (!sender && key == "interface_ip")))
                    constraint["enum"] = {interfaceIp};
                // Staged parameters and constraints are filled under the same condition, so on
                // each leg they have the same keys. patch depends on this when it looks up a
                // constraint.
                legConstraints[param.key] = constraint;
            });
            params.push_back(legParams);
            constraints.push_back(legConstraints);
        }
        connection.staged = {{"master_enable", resource.m_staged},
                             {"activation", nullActivation()},
                             {"transport_params", params}};
        connection.staged[sender ? "receiver_id" : "sender_id"] = nullptr;
        if (!sender)
            connection.staged["transport_file"] = {{"data", nullptr}, {"type", nullptr}};
        connection.activeFile = {{"data", nullptr}, {"type", nullptr}};
        connection.constraints = constraints;
        // Remembers the device's own values apart from the node's legs, because an activation
        // overwrites those. legPushed keeps this copy current, and activate takes "auto" from it.
        connection.own = resource.m_legs;
        m_connections[&resource] = std::move(connection);
    };
    for (Sender* sender : m_impl.senders)
        make(*sender, true);
    for (Receiver* receiver : m_impl.receivers)
        make(*receiver, false);
}

json Api::stagedOf(const SenderReceiverBase& resource)
{
    std::lock_guard<std::mutex> lock(m_connMutex);
    auto found = m_connections.find(&resource);
    return found == m_connections.end() ? json() : found->second.staged;
}

json Api::constraintsOf(const SenderReceiverBase& resource)
{
    std::lock_guard<std::mutex> lock(m_connMutex);
    auto found = m_connections.find(&resource);
    return found == m_connections.end() ? json::array() : found->second.constraints;
}

// Reports what is in effect: the values come from the resource's legs and m_staged, which activate
// writes only on success, while the staged document supplies just the list of parameter names. A
// PATCH that is staged but not activated therefore does not show here.
json Api::activeOf(const SenderReceiverBase& resource)
{
    std::lock_guard<std::mutex> lock(m_connMutex);
    auto found = m_connections.find(&resource);
    if (found == m_connections.end())
        return nullptr;
    const Connection& connection = found->second;
    json params = json::array();
    bool enabled = false;
    {
        // The order is m_connMutex first, then m_stateMutex, as in legPushed. Code that needs both
        // must keep this order or two threads can deadlock.
        std::lock_guard<std::mutex> stateLock(resource.m_stateMutex);
        enabled = resource.m_staged;
        const json& staged = connection.staged["transport_params"];
        for (size_t i = 0; i < resource.m_legs.size(); ++i) {
            json leg = json::object();
            const LegDefaults defaults = defaultsOf(resource, i);
            for (auto it = staged[i].begin(); it != staged[i].end(); ++it)
                if (const Param* param = findParam(connection.sender, it.key()))
                    leg[it.key()] = activeValue(*param, resource.m_legs[i], defaults);
            params.push_back(leg);
        }
    }
    json active = {{"master_enable", enabled},
                   {"activation", connection.activeActivation},
                   {"transport_params", params}};
    active[connection.sender ? "receiver_id" : "sender_id"] = connection.activeIds;
    if (!connection.sender)
        active["transport_file"] = connection.activeFile;
    return active;
}

// Carries a value the device itself changed into the staged document and into its own values, so
// that a later "auto" resolves to the new one. It locks m_stateMutex, so the caller must not hold
// it. An unknown resource, leg or key is ignored.
void Api::legPushed(const SenderReceiverBase* resource, int leg, const char* key)
{
    std::lock_guard<std::mutex> lock(m_connMutex);
    auto found = m_connections.find(resource);
    if (found == m_connections.end() || leg < 0)
        return;
    json& params = found->second.staged["transport_params"];
    std::vector<TransportParams>& own = found->second.own;
    const Param* param = findParam(found->second.sender, key);
    const size_t index = static_cast<size_t>(leg);
    if (!param)
        return;
    std::lock_guard<std::mutex> stateLock(resource->m_stateMutex);
    if (index >= resource->m_legs.size())
        return;
    if (index < own.size())
        copyField(*param, resource->m_legs[index], own[index]);
    // The staged document takes only parameters the device supports. Adding the key here would let
    // a later PATCH set a parameter that has no constraint entry.
    if (index < params.size() && params[index].contains(key))
        params[index][key] = stagedValue(*param, resource->m_legs[index]);
}

void Api::stagedPushed(const SenderReceiverBase* resource, bool enable)
{
    std::lock_guard<std::mutex> lock(m_connMutex);
    auto found = m_connections.find(resource);
    if (found != m_connections.end())
        found->second.staged["master_enable"] = enable;
}

// Checks the whole body against a copy of the staged document and stores the copy only when
// nothing was refused, so an error reply leaves the staged state and any pending activation as
// they were. Without an activation mode it just stages (200), a scheduled mode hands over to
// runScheduler (202), and activate_immediate waits for activate before it answers.
Reply Api::patch(SenderReceiverBase& resource, const json& body)
{
    if (!body.is_object())
        return error(400, "the body is not a JSON object");
    std::unique_lock<std::mutex> lock(m_connMutex);
    auto found = m_connections.find(&resource);
    if (found == m_connections.end())
        return error(404, "no such resource");
    Connection& connection = found->second;
    const bool sender = connection.sender;
    const char* peerKey = sender ? "receiver_id" : "sender_id";

    // Cancelling takes an explicit "mode": null. An activation object without a mode does not
    // count, and is answered with 423 while an activation is pending.
    const bool cancelling = body.contains("activation") && body["activation"].is_object() &&
                            body["activation"].contains("mode") && body["activation"]["mode"].is_null();
    if (connection.pending && !cancelling)
        return error(423, "a scheduled activation is pending; cancel it with an activation mode of null first");

    // Starts from the current document, so members and parameters the body does not mention keep
    // their staged values.
    json staged = connection.staged;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string& key = it.key();
        const json& value = it.value();
        if (key == "master_enable") {
            if (!value.is_boolean())
                return error(400, "master_enable must be a boolean");
            staged[key] = value;
        } else if (key == peerKey) {
            if (!value.is_null() && !(value.is_string() && identity::isUuid(value.get<std::string>())))
                return error(400, std::string(peerKey) + " must be a UUID or null");
            staged[key] = value;
        } else if (key == "transport_file" && !sender) {
            if (!value.is_object())
                return error(400, "transport_file must be an object");
            for (auto member = value.begin(); member != value.end(); ++member)
                if (member.key() != "data" && member.key() != "type")
                    return error(400, "transport_file has an unknown member " + member.key());
            const json data = value.value("data", json());
            const json type = value.value("type", json());
            if (!data.is_null() && !data.is_string())
                return error(400, "transport_file.data must be a string or null");
            if (!type.is_null() && !type.is_string())
                return error(400, "transport_file.type must be a string or null");
            if (data.is_string()) {
                if (type != "application/sdp")
                    return error(400, "transport_file.type must be \"application/sdp\" with data");
                std::vector<json> legs;
                std::string why;
                if (!receiverParamsFromSdp(data.get<std::string>(), legs, why))
                    return error(400, "transport_file.data: " + why);
                // Values from the SDP are staged as if the client had sent them, but only for legs
                // and parameters this receiver has. If json keeps its keys in name order, as
                // nlohmann::json does by default, transport_file comes before transport_params, so
                // explicit parameters in the same PATCH override the SDP.
                json& params = staged["transport_params"];
                for (size_t i = 0; i < legs.size() && i < params.size(); ++i)
                    for (auto p = legs[i].begin(); p != legs[i].end(); ++p)
                        if (params[i].contains(p.key()))
                            params[i][p.key()] = p.value();
            }
            staged["transport_file"] = {{"data", data}, {"type", type}};
        } else if (key == "transport_params") {
            if (!value.is_array())
                return error(400, "transport_params must be an array");
            json& params = staged["transport_params"];
            // The client must send one element per leg; an empty object leaves that leg unchanged.
            if (value.size() != params.size())
                return error(400, "transport_params must have " + std::to_string(params.size()) +
                                      (params.size() == 1 ? " element, one per leg" : " elements, one per leg"));
            for (size_t i = 0; i < value.size(); ++i) {
                if (!value[i].is_object())
                    return error(400, "transport_params[" + std::to_string(i) + "] must be an object");
                for (auto p = value[i].begin(); p != value[i].end(); ++p) {
                    const std::string where = "transport_params[" + std::to_string(i) + "]." + p.key();
                    const Param* param = findParam(sender, p.key());
                    // Two separate conditions: the name must be in the table for this side, and
                    // the device must support it on this leg. The second also ensures that the
                    // constraint looked up below exists.
                    if (!param || !params[i].contains(p.key()))
                        return error(400, where + " is not a parameter of this " + (sender ? "sender" : "receiver"));
                    const std::string type = typeProblem(*param, p.value());
                    if (!type.empty())
                        return error(400, where + " " + type);
                    const std::string outside = constraintProblem(connection.constraints[i][p.key()], p.value());
                    if (!outside.empty())
                        return error(400, where + " " + outside);
                    params[i][p.key()] = p.value();
                }
            }
        } else if (key != "activation") {
            return error(400, "unknown member " + key);
        }
    }

    std::string mode;
    std::string requested;
    identity::Tai due;
    if (body.contains("activation")) {
        const json& activation = body["activation"];
        if (!activation.is_object())
            return error(400, "activation must be an object");
        for (auto member = activation.begin(); member != activation.end(); ++member)
            if (member.key() != "mode" && member.key() != "requested_time" && member.key() != "activation_time")
                return error(400, "activation has an unknown member " + member.key());
        const json modeValue = activation.value("mode", json());
        const json requestedValue = activation.value("requested_time", json());
        if (!modeValue.is_null()) {
            bool known = false;
            for (const char* candidate : kModes)
                known = known || modeValue == candidate;
            if (!known)
                return error(400, "activation.mode must be null, activate_immediate, activate_scheduled_relative or "
                                  "activate_scheduled_absolute");
            mode = modeValue.get<std::string>();
        }
        if (!requestedValue.is_null() && !requestedValue.is_string())
            return error(400, "activation.requested_time must be a TAI time \"<seconds>:<nanoseconds>\" or null");
        // Matches both scheduled modes by their common prefix. An immediate activation skips this,
        // so its requested_time is checked for type but otherwise ignored.
        if (mode.rfind("activate_scheduled", 0) == 0) {
            identity::Tai time;
            if (!requestedValue.is_string() || !identity::parse(requestedValue.get<std::string>(), time))
                return error(400, "a scheduled activation needs activation.requested_time as "
                                  "\"<seconds>:<nanoseconds>\"");
            requested = requestedValue.get<std::string>();
            // An absolute time is used as given, and a relative one is added to the present TAI
            // time: "5:0" received at 100:0 is due at 105:0. An absolute time already past is
            // accepted and runs as soon as the scheduler looks.
            due = mode == "activate_scheduled_absolute" ? time : identity::add(identity::now(), time);
        }
        // Comes after the last check that can refuse the request, so a faulty PATCH cannot cancel
        // a pending activation.
        if (modeValue.is_null()) {
            connection.pending = false;
            staged["activation"] = nullActivation();
        }
    }

    connection.staged = staged;
    if (mode.empty())
        return jsonReply(200, staged);
    if (mode != "activate_immediate") {
        connection.pending = true;
        connection.due = due;
        connection.pendingMode = mode;
        connection.pendingRequested = requested;
        connection.staged["activation"] = {
            {"mode", mode}, {"requested_time", requested}, {"activation_time", identity::text(due)}};
        // The scheduler may be asleep with nothing pending or waiting for a later time, so it has
        // to wake and pick the earliest again.
        m_connCv.notify_all();
        return jsonReply(202, connection.staged);
    }
    // The lock must be released here. activate takes m_connMutex itself and then waits for a job
    // on the handler thread that takes it too, so holding it would deadlock.
    lock.unlock();
    std::string why;
    const bool ok = activate(resource, staged, mode, "", why);
    lock.lock();
    // The answer shows the completed activation with its mode and time, whereas the stored staged
    // document goes back to a null activation, ready for the next request.
    json answer = connection.staged;
    if (ok)
        answer["activation"] = connection.activeActivation;
    connection.staged["activation"] = nullActivation();
    // The status is chosen by comparing the text, so this string must stay identical to the one
    // activate sets.
    if (!ok)
        return error(why == "the node is stopping" ? 503 : 500, "the activation failed: " + why);
    return jsonReply(200, answer);
}

// Any thread but the handler thread; no API lock held.
bool Api::activate(SenderReceiverBase& resource, const json& staged, const std::string& mode,
                   const std::string& requested, std::string& why)
{
    const bool sender = resource.resourceType() == RESOURCE_SENDER;
    const bool enable = staged.value("master_enable", false);
    const json peerId = staged.value(sender ? "receiver_id" : "sender_id", json());
    const json file = sender ? json() : staged.value("transport_file", json());
    // file["data"] can be read without a check for the key because makeConnections and patch
    // always write transport_file with both data and type.
    const std::string fileText = file.is_object() && file["data"].is_string() ? file["data"].get<std::string>() : "";

    // The legs as they will be: the staged values on the node's record;
    // "auto" takes the device's own value, or when it has none what the
    // interface, the sender's own group and the RTP ports give. Resolved
    // here, as a node library resolves them before it activates: the
    // record and the plug-in's handler see concrete values.
    std::vector<TransportParams> next;
    std::vector<TransportParams> own;
    {
        std::lock_guard<std::mutex> lock(m_connMutex);
        auto found = m_connections.find(&resource);
        if (found != m_connections.end())
            own = found->second.own;
    }
    {
        std::lock_guard<std::mutex> stateLock(resource.m_stateMutex);
        next = resource.m_legs;
    }
    const json& params = staged["transport_params"];
    for (size_t i = 0; i < next.size() && i < params.size(); ++i) {
        for (auto it = params[i].begin(); it != params[i].end(); ++it) {
            const Param* param = findParam(sender, it.key());
            if (!param)
                continue;
            // "auto" goes back to the device's own value and not to the last activated one. If the
            // device set destination_port 5010 and a client activated 6000, next still holds 6000
            // here, and "auto" makes it 5010 again.
            if (it.value() != "auto")
                store(*param, it.value(), next[i]);
            else if (i < own.size())
                copyField(*param, own[i], next[i]);
            else
                store(*param, json(), next[i]);
        }
        // A second pass, because activeValue derives some values from others on the same leg: the
        // RTCP port needs the final RTP port. IpOrNull parameters are skipped, as null is a valid
        // final value for them.
        const LegDefaults defaults = defaultsOf(resource, i);
        for (auto it = params[i].begin(); it != params[i].end(); ++it)
            if (const Param* param = findParam(sender, it.key()))
                if (param->kind != Kind::IpOrNull)
                    store(*param, activeValue(*param, next[i], defaults), next[i]);
    }

    struct Outcome {
        bool ok = false;
        std::string why;
    };
    auto outcome = std::make_shared<Outcome>();
    Node::Impl& impl = m_impl;
    // Runs on the handler thread. The staged values are captured by copy, so a PATCH arriving
    // meanwhile cannot change them. With run false the job does nothing but record the reason.
    auto task = [this, &impl, &resource, next, enable, peerId, file, fileText, mode, requested, outcome](bool run) {
        if (!run) {
            outcome->why = "the node is stopping";
            return false;
        }
        std::shared_ptr<const reference_system::CustomResourceHandler> handler;
        {
            // Copies the shared pointer under the lock and then lets go, so the handler object
            // stays alive during the call while the mutex is not held through plug-in code.
            std::lock_guard<std::mutex> lock(impl.handlerMutex);
            handler = impl.handler;
        }
        bool ok = true;
        try {
            // Without a handler, or without the callback needed, ok stays true and the activation
            // goes on with the records alone.
            if (handler && enable && handler->activate) {
                System::ActivateResource message;
                message.resource = &resource;
                message.transport_params = next;
                message.first_text = mode;
                message.second_text = fileText;
                ok = handler->activate(message, handler->user);
            } else if (handler && !enable && handler->deactivate) {
                System::DeactivateResource message;
                message.resource = &resource;
                ok = handler->deactivate(message, handler->user);
            }
            if (!ok)
                outcome->why = std::string("the device's ") + (enable ? "activation" : "deactivation") +
                               " handler refused it";
        } catch (const std::exception& e) {
            ok = false;
            outcome->why = std::string("the device's handler threw: ") + e.what();
        } catch (...) {
            ok = false;
            outcome->why = "the device's handler threw";
        }
        if (!ok) {
            logger::log(3, "nmos node: activation of %s through the connection API failed: %s\n",
                        resource.name().c_str(), outcome->why.c_str());
            return false;
        }
        {
            // Written only after the handler has accepted, so a refusal leaves the active state
            // untouched. m_staged holds the master_enable in effect, which is what activeOf
            // reports. This lock and m_connMutex below are taken one after the other, never
            // nested, which keeps clear of the order used elsewhere.
            std::lock_guard<std::mutex> lock(resource.m_stateMutex);
            for (size_t i = 0; i < next.size() && i < resource.m_legs.size(); ++i)
                resource.m_legs[i] = next[i];
            resource.m_staged = enable;
        }
        {
            std::lock_guard<std::mutex> lock(m_connMutex);
            auto found = m_connections.find(&resource);
            if (found != m_connections.end()) {
                found->second.activeIds = peerId;
                found->second.activeActivation = {{"mode", mode},
                                                  {"requested_time", requested.empty() ? json() : json(requested)},
                                                  {"activation_time", identity::text(identity::now())}};
                if (!found->second.sender)
                    found->second.activeFile = file.is_object() ? file : json{{"data", nullptr}, {"type", nullptr}};
            }
        }
        // Called after both locks are released and the records are complete.
        changed(&resource);
        return true;
    };
    Node::Impl::Completion completion;
    if (!impl.post(Node::Impl::Job{task, &completion})) {
        why = "the node is stopping";
        return false;
    }
    // Blocks until the job has run, which is why activate must not be called on the handler
    // thread: it would wait for itself. The job uses completion and resource by address, so this
    // frame must not be left before the wait ends.
    const bool ok = completion.wait();
    if (!ok)
        why = outcome->why.empty() ? "the node is stopping" : outcome->why;
    return ok;
}

// Thread entry of the scheduler: activates each pending scheduled
// activation when its time comes, until the API stops.
void Api::runScheduler()
{
    std::unique_lock<std::mutex> lock(m_connMutex);
    while (!m_stopping) {
        Connection* next = nullptr;
        SenderReceiverBase* resource = nullptr;
        // Searches the whole map on each round and keeps no sorted queue, so an activation
        // cancelled or added during a wait is taken into account by itself. The cast is valid
        // because makeConnections registers non-const resources.
        for (auto& entry : m_connections) {
            if (entry.second.pending && (!next || entry.second.due < next->due)) {
                next = &entry.second;
                resource = const_cast<SenderReceiverBase*>(entry.first);
            }
        }
        if (!next) {
            // This wait has no time limit, so whoever sets m_stopping must also notify m_connCv or
            // the thread never ends.
            m_connCv.wait(lock);
            continue;
        }
        const identity::Tai present = identity::now();
        if (present < next->due) {
            // At most a second at a time (a time far ahead would overflow
            // in nanoseconds).
            const int64_t seconds = next->due.seconds - present.seconds;
            // Due at 12:700000000 and now 12:200000000 gives a wait of 500000000 ns. If the
            // seconds differ by more than one, it waits a full second and looks at the clock
            // again, which also picks up a clock that was set in the meantime.
            const int64_t nanoseconds =
                seconds > 1 ? 1000000000LL
                            : seconds * 1000000000LL + (next->due.nanoseconds - present.nanoseconds);
            m_connCv.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(nanoseconds, 1000000000LL)));
            continue;
        }
        // Cleared before the lock is released, so the same activation is not picked twice. What
        // activate needs is copied first, since a PATCH can change the record once the lock is
        // free.
        next->pending = false;
        const json staged = next->staged;
        const std::string mode = next->pendingMode;
        const std::string requested = next->pendingRequested;
        lock.unlock();
        std::string why;
        activate(*resource, staged, mode, requested, why);
        lock.lock();
        auto found = m_connections.find(resource);
        // A client may have scheduled another activation while this one ran. Its pending flag is
        // then set, and its activation entry must stay in the staged document.
        if (found != m_connections.end() && !found->second.pending)
            found->second.staged["activation"] = nullActivation();
    }
}

} // namespace api
} // namespace nmos
} // namespace vantoro
