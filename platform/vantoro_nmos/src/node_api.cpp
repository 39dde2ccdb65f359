// The IS-04 Node API's resources, made from the node's configuration and
// its objects' current state; identity and versions.

#include "api.h"

#include "registry_client.h"
#include "vantoro/logger.h"

#include <cmath>
#include <cstring>

namespace vantoro {
namespace nmos {
namespace api {
namespace {

// A small member of the full configuration as JSON; null when missing.
json member(const cJSON* tree, const std::vector<std::string>& path)
{
    const cJSON* item = vto_json_get(tree, path);
    if (!item || cJSON_IsRaw(item))
        return nullptr;
    char* text = cJSON_PrintUnformatted(item);
    json value = text ? json::parse(text, nullptr, false) : json();
    cJSON_free(text);
    return value.is_discarded() ? json() : value;
}

std::string lowerMac(std::string mac)
{
    for (char& c : mac) {
        if (c == ':')
            c = '-';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return mac;
}

bool isMac(const std::string& mac)
{
    if (mac.size() != 17)
        return false;
    for (size_t i = 0; i < mac.size(); ++i) {
        const char c = mac[i];
        if (i % 3 == 2 ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool isClockName(const std::string& name)
{
    if (name.size() < 4 || name.compare(0, 3, "clk") != 0)
        return false;
    for (size_t i = 3; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

const char* formatOf(int mediaKind)
{
    switch (mediaKind) {
    case MEDIA_KIND_VIDEO: return "urn:x-nmos:format:video";
    case MEDIA_KIND_AUDIO: return "urn:x-nmos:format:audio";
    default: return "urn:x-nmos:format:data";
    }
}

// Components of an uncompressed picture from the sampling text the plug-in
// writes ("YCR422", ...).
json componentsOf(const std::string& sampling, int width, int height, int depth)
{
    struct Plane {
        const char* name;
        int xDivisor;
        int yDivisor;
    };
    static const Plane kRgb[] = {{"R", 1, 1}, {"G", 1, 1}, {"B", 1, 1}};
    static const Plane k420[] = {{"Y", 1, 1}, {"Cb", 2, 2}, {"Cr", 2, 2}};
    static const Plane k444[] = {{"Y", 1, 1}, {"Cb", 1, 1}, {"Cr", 1, 1}};
    static const Plane k422[] = {{"Y", 1, 1}, {"Cb", 2, 1}, {"Cr", 2, 1}};
    const Plane* planes = sampling == "RGB"      ? kRgb
                          : sampling == "YCR420" ? k420
                          : sampling == "YCR444" ? k444
                                                 : k422;
    json components = json::array();
    for (int i = 0; i < 3; ++i) {
        const Plane& plane = planes[i];
        components.push_back({{"name", plane.name},
                              {"width", width / plane.xDivisor},
                              {"height", height / plane.yDivisor},
                              {"bit_depth", depth}});
    }
    return components;
}

// DID/SDID pairs as IS-04 writes them ("0x41"); pairs that are no byte
// are left out.
json didSdidOf(const std::string& document)
{
    json pairs = json::array();
    const json parsed = json::parse(document, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("DID_SDID") || !parsed["DID_SDID"].is_array())
        return pairs;
    auto byte = [](const json& value, std::string& out) {
        if (!value.is_string())
            return false;
        std::string text = value.get<std::string>();
        if (text.size() == 4 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            text = text.substr(2);
        if (text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(text[0])) ||
            !std::isxdigit(static_cast<unsigned char>(text[1])))
            return false;
        out = "0x" + text;
        return true;
    };
    for (const json& pair : parsed["DID_SDID"]) {
        std::string did, sdid;
        if (pair.is_object() && byte(pair.value("DID", json()), did) && byte(pair.value("SDID", json()), sdid))
            pairs.push_back({{"DID", did}, {"SDID", sdid}});
    }
    return pairs;
}

} // namespace

json rateOf(const std::string& frameRate)
{
    char* end = nullptr;
    const double value = std::strtod(frameRate.c_str(), &end);
    if (frameRate.empty() || !end || *end != '\0' || !(value > 0) || value > 1e6)
        return nullptr;
    const double whole = std::round(value);
    if (std::fabs(value - whole) < 1e-6)
        return {{"numerator", static_cast<int64_t>(whole)}, {"denominator", 1}};
    // The NTSC family: n * 1000 / 1001.
    const double ntsc = std::round(value * 1.001);
    if (std::fabs(ntsc * 1000.0 / 1001.0 - value) < 0.01)
        return {{"numerator", static_cast<int64_t>(ntsc * 1000)}, {"denominator", 1001}};
    return {{"numerator", static_cast<int64_t>(std::round(value * 1000))}, {"denominator", 1000}};
}

Api::Api(Node::Impl& impl) : m_impl(impl)
{
    const cJSON* full = impl.fullConfig;
    const json node = member(full, {"node", "host_name"});
    m_hostName = node.is_string() ? node.get<std::string>() : "";
    const json port = member(full, {"node", "node_port"});
    m_nodePort = port.is_number_integer() ? port.get<int>() : 0;
    const json domain = member(full, {"node", "ptp_domain_number"});
    m_ptpDomain = domain.is_number_integer() ? domain.get<int>() : 0;
    const json label = member(full, {"node", "label"});
    m_label = label.is_string() ? label.get<std::string>() : "";
    // IS-04 names clocks "clk<n>"; a clock named otherwise is left out of
    // the APIs (and a source that names it has no clock there).
    const json clocks = member(full, {"node", "clocks"});
    if (clocks.is_array())
        for (const json& clock : clocks) {
            const json name = clock.is_object() ? clock.value("name", json()) : json();
            if (name.is_string() && isClockName(name.get<std::string>()))
                m_clocks.push_back(clock);
            else
                logger::log(2, "nmos node: the clock %s is left out of the APIs: IS-04 names clocks clk<n>\n",
                            name.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
        }
    const json interfaces = member(full, {"hw-interface", "net_interface_name"});
    if (interfaces.is_array()) {
        for (const json& item : interfaces) {
            if (!item.is_object())
                continue;
            Interface nic;
            nic.name = item.value("name", "");
            nic.ip = item.value("ip_address", "");
            const std::string mac = lowerMac(item.value("mac_address", ""));
            nic.mac = isMac(mac) ? mac : "";
            m_interfaces.push_back(nic);
        }
    }
    for (const char* key : {"sender_constraints", "receiver_constraints"}) {
        const json list = member(full, {"node", key});
        if (list.is_array())
            (std::strcmp(key, "sender_constraints") == 0 ? m_senderConstraints : m_receiverConstraints) = list;
    }

    // Deterministic ids: the node's own names (and the MAC of the interface
    // named to match, when there is one) seed every id, so the same device
    // file gives the same ids everywhere and two nodes differ.
    const json deterministic = member(full, {"node", "use_deterministic_uuids"});
    const json matchNic = member(full, {"node", "uuid_match_nic"});
    const bool named = !deterministic.is_boolean() || deterministic.get<bool>();
    std::string seed = "nmos-node/" + m_hostName + "/" + m_label;
    if (matchNic.is_string())
        if (const Interface* nic = interfaceOf(matchNic.get<std::string>()))
            seed += "/" + nic->mac;
    auto idFor = [&](const std::string& name) {
        return named ? identity::nameUuid(seed + "/" + name) : identity::randomUuid();
    };
    m_nodeId = idFor("");
    for (const std::unique_ptr<Resource>& resource : impl.owned) {
        const std::string id = idFor(resource->name());
        m_ids[resource.get()] = id;
        m_byId[id] = resource.get();
    }
    const std::string first = m_clock.next();
    m_nodeVersion = first;
    for (const std::unique_ptr<Resource>& resource : impl.owned)
        m_versions[resource.get()] = first;
    makeConnections();
}

const std::string& Api::idOf(const Resource* resource) const
{
    static const std::string kNone;
    auto found = m_ids.find(resource);
    return found == m_ids.end() ? kNone : found->second;
}

Resource* Api::byId(const std::string& id) const
{
    auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
}

void Api::changed(const Resource* resource)
{
    const std::string version = m_clock.next();
    // After the version: an answer built from now on carries it.
    struct Bump {
        std::atomic<uint64_t>& generation;
        ~Bump() { generation.fetch_add(1); }
    } bump{m_generation};
    std::lock_guard<std::mutex> lock(m_versionMutex);
    if (!resource) {
        m_nodeVersion = version;
        if (m_impl.registrar)
            m_impl.registrar->changed();
        return;
    }
    auto found = m_versions.find(resource);
    if (found != m_versions.end())
        found->second = version;
    if (m_impl.registrar)
        m_impl.registrar->changed();
}

std::string Api::versionOf(const Resource* resource) const
{
    std::lock_guard<std::mutex> lock(m_versionMutex);
    if (!resource)
        return m_nodeVersion;
    auto found = m_versions.find(resource);
    return found == m_versions.end() ? m_nodeVersion : found->second;
}

const Interface* Api::interfaceOf(const std::string& name) const
{
    for (const Interface& nic : m_interfaces)
        if (nic.name == name)
            return &nic;
    return nullptr;
}

std::string Api::interfaceIpOf(const SenderReceiverBase& resource, size_t leg) const
{
    auto info = m_impl.entries.find(&resource);
    if (info == m_impl.entries.end() || leg >= info->second.interfaceBindings.size())
        return std::string();
    const Interface* nic = interfaceOf(info->second.interfaceBindings[leg]);
    return nic ? nic->ip : std::string();
}

std::string Api::href() const
{
    const std::string host = m_address.find(':') != std::string::npos ? "[" + m_address + "]" : m_address;
    return "http://" + host + ":" + std::to_string(m_port) + "/";
}

json Api::core(Resource& resource) const
{
    auto info = m_impl.entries.find(&resource);
    json value = {{"id", idOf(&resource)},
                  {"version", versionOf(&resource)},
                  {"label", info == m_impl.entries.end() ? resource.name() : info->second.label},
                  {"description", resource.name()}};
    std::lock_guard<std::mutex> lock(resource.m_stateMutex);
    value["tags"] = resource.m_tags;
    return value;
}

json Api::anyResource(Resource& resource) const
{
    switch (resource.resourceType()) {
    case RESOURCE_DEVICE: return device(static_cast<Device&>(resource));
    case RESOURCE_SOURCE: return source(static_cast<Source&>(resource));
    case RESOURCE_FLOW: return flow(static_cast<Flow&>(resource));
    case RESOURCE_SENDER: return sender(static_cast<Sender&>(resource));
    default: return receiver(static_cast<Receiver&>(resource));
    }
}

std::string Api::resourceBody(Resource& resource) const
{
    const uint64_t generation = m_generation.load();
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        auto found = m_cached.find(&resource);
        if (found != m_cached.end() && found->second.generation == generation)
            return found->second.body;
    }
    std::string body = anyResource(resource).dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_cached[&resource] = Cached{generation, body};
    return body;
}

template <class Kind>
std::string Api::listBody(int type, const std::vector<Kind*>& resources) const
{
    const uint64_t generation = m_generation.load();
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        auto found = m_cachedLists.find(type);
        if (found != m_cachedLists.end() && found->second.generation == generation)
            return found->second.body;
    }
    std::string body = "[";
    for (size_t i = 0; i < resources.size(); ++i) {
        if (i)
            body += ',';
        body += resourceBody(*resources[i]);
    }
    body += ']';
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_cachedLists[type] = Cached{generation, body};
    return body;
}

template std::string Api::listBody(int, const std::vector<Device*>&) const;
template std::string Api::listBody(int, const std::vector<Source*>&) const;
template std::string Api::listBody(int, const std::vector<Flow*>&) const;
template std::string Api::listBody(int, const std::vector<Sender*>&) const;
template std::string Api::listBody(int, const std::vector<Receiver*>&) const;

json Api::self() const
{
    json clocks = json::array();
    json ptp;
    {
        std::lock_guard<std::mutex> lock(m_impl.systemMutex);
        ptp = m_impl.ptp;
    }
    for (const json& clock : m_clocks) {
        if (!clock.is_object() || !clock.value("name", json()).is_string())
            continue;
        const std::string name = clock["name"].get<std::string>();
        if (clock.value("ref_type", "") == "ptp") {
            std::string gmid = ptp.is_object() ? lowerMac(ptp.value("gmid", "")) : "";
            if (gmid.size() != 23)
                gmid = "00-00-00-00-00-00-00-00";
            clocks.push_back({{"name", name},
                              {"ref_type", "ptp"},
                              {"traceable", false},
                              {"version", "IEEE1588-2008"},
                              {"gmid", gmid},
                              {"locked", ptp.is_object() && ptp.value("locked", false)}});
        } else {
            clocks.push_back({{"name", name}, {"ref_type", "internal"}});
        }
    }
    json interfaces = json::array();
    for (const Interface& nic : m_interfaces) {
        json item = {{"name", nic.name}, {"chassis_id", nullptr}, {"port_id", nic.mac.empty() ? "00-00-00-00-00-00" : nic.mac}};
        interfaces.push_back(item);
    }
    json endpoints = json::array();
    if (m_port > 0)
        endpoints.push_back({{"host", m_address}, {"port", m_port}, {"protocol", "http"}, {"authorization", false}});
    json value = {{"id", m_nodeId},
                  {"version", versionOf(nullptr)},
                  {"label", m_label.empty() ? m_hostName : m_label},
                  {"description", "NMOS node " + (m_hostName.empty() ? m_label : m_hostName)},
                  {"tags", json::object()},
                  {"href", href()},
                  {"api",
                   {{"versions", {"v1.3"}},
                    {"endpoints", endpoints}}},
                  {"caps", json::object()},
                  {"services", json::array()},
                  {"clocks", clocks},
                  {"interfaces", interfaces}};
    if (!m_hostName.empty())
        value["hostname"] = m_hostName;
    return value;
}

json Api::device(Device& device) const
{
    json value = core(device);
    auto info = m_impl.entries.find(&device);
    const std::string type = info == m_impl.entries.end() ? "" : info->second.extra;
    value["type"] = type.rfind("urn:x-nmos:device:", 0) == 0 ? type : "urn:x-nmos:device:generic";
    value["node_id"] = m_nodeId;
    json senders = json::array();
    for (Sender* sender : m_impl.senders) {
        auto flow = m_impl.entries.find(sender->flow());
        auto source = flow == m_impl.entries.end() ? m_impl.entries.end()
                                                   : m_impl.entries.find(m_impl.byName.at(flow->second.parent));
        if (source != m_impl.entries.end() && source->second.parent == device.name())
            senders.push_back(idOf(sender));
    }
    json receivers = json::array();
    for (Receiver* receiver : m_impl.receivers) {
        auto entry = m_impl.entries.find(receiver);
        if (entry != m_impl.entries.end() && entry->second.parent == device.name())
            receivers.push_back(idOf(receiver));
    }
    value["senders"] = senders;
    value["receivers"] = receivers;
    value["controls"] = {{{"href", href() + "x-nmos/connection/v1.1/"},
                          {"type", "urn:x-nmos:control:sr-ctrl/v1.1"},
                          {"authorization", false}}};
    return value;
}

json Api::source(Source& source) const
{
    json value = core(source);
    auto info = m_impl.entries.find(&source);
    value["caps"] = json::object();
    value["parents"] = json::array();
    value["device_id"] = info == m_impl.entries.end() ? "" : idOf(m_impl.byName.at(info->second.parent));
    // The template's clock when the node has it, else the node's first.
    json clockName = nullptr;
    auto templateData = m_impl.templates.find("source");
    const std::string wanted =
        templateData != m_impl.templates.end() ? templateData->second.value("clock_name", "") : "";
    for (const json& clock : m_clocks)
        if (clock.is_object() && clock.value("name", "") == wanted && !wanted.empty())
            clockName = wanted;
    if (clockName.is_null() && !m_clocks.empty() && m_clocks[0].is_object() && m_clocks[0].value("name", json()).is_string())
        clockName = m_clocks[0]["name"];
    value["clock_name"] = clockName;
    value["format"] = formatOf(source.mediaKind());
    if (source.mediaKind() == MEDIA_KIND_AUDIO) {
        int count = 8;
        for (Flow* flow : m_impl.flows) {
            auto flowInfo = m_impl.entries.find(flow);
            if (flowInfo != m_impl.entries.end() && flowInfo->second.parent == source.name()) {
                std::lock_guard<std::mutex> lock(flow->m_stateMutex);
                if (flow->m_published.channel_count > 0)
                    count = flow->m_published.channel_count;
            }
        }
        json channels = json::array();
        for (int i = 0; i < count; ++i)
            channels.push_back({{"label", "Channel " + std::to_string(i + 1)}});
        value["channels"] = channels;
    }
    return value;
}

json Api::flow(Flow& flow) const
{
    json value = core(flow);
    auto info = m_impl.entries.find(&flow);
    Resource* source = info == m_impl.entries.end() ? nullptr : m_impl.byName.at(info->second.parent);
    auto sourceInfo = source ? m_impl.entries.find(source) : m_impl.entries.end();
    value["source_id"] = source ? idOf(source) : "";
    value["device_id"] = sourceInfo == m_impl.entries.end() ? "" : idOf(m_impl.byName.at(sourceInfo->second.parent));
    value["parents"] = json::array();
    value["format"] = formatOf(flow.mediaKind());
    std::lock_guard<std::mutex> lock(flow.m_stateMutex);
    const FlowAttributes& published = flow.m_published;
    if (flow.mediaKind() == MEDIA_KIND_VIDEO) {
        const json rate = rateOf(published.frame_rate);
        if (!rate.is_null())
            value["grain_rate"] = rate;
        value["frame_width"] = published.frame_width;
        value["frame_height"] = published.frame_height;
        value["interlace_mode"] = published.interlace_mode.empty() ? "progressive" : published.interlace_mode;
        // Required of every video flow; the register's value for a device
        // that names none.
        value["colorspace"] = published.colorimetry.empty() ? "UNSPECIFIED" : published.colorimetry;
        if (!published.transfer_characteristics.empty())
            value["transfer_characteristic"] = published.transfer_characteristics;
        const std::string mediaType = published.media_type.empty() ? "video/raw" : published.media_type;
        value["media_type"] = mediaType;
        if (mediaType == "video/raw")
            value["components"] = componentsOf(published.colorspace, published.frame_width, published.frame_height, published.bit_depth);
    } else if (flow.mediaKind() == MEDIA_KIND_AUDIO) {
        const std::string mode = published.sample_mode.empty() ? "L24" : published.sample_mode;
        value["media_type"] = "audio/" + mode;
        value["sample_rate"] = {{"numerator", published.sample_rate > 0 ? published.sample_rate : 48000}, {"denominator", 1}};
        if (mode.size() > 1 && mode[0] == 'L')
            value["bit_depth"] = published.bit_depth > 0 ? published.bit_depth : std::atoi(mode.c_str() + 1);
    } else {
        value["media_type"] = "video/smpte291";
        value["DID_SDID"] = didSdidOf(flow.m_ancDidSdid);
    }
    return value;
}

json Api::sender(Sender& sender) const
{
    json value = core(sender);
    auto info = m_impl.entries.find(&sender);
    Resource* flow = sender.flow();
    auto flowInfo = flow ? m_impl.entries.find(flow) : m_impl.entries.end();
    Resource* source = flowInfo == m_impl.entries.end() ? nullptr : m_impl.byName.at(flowInfo->second.parent);
    auto sourceInfo = source ? m_impl.entries.find(source) : m_impl.entries.end();
    value["flow_id"] = flow ? json(idOf(flow)) : json();
    value["device_id"] = sourceInfo == m_impl.entries.end() ? "" : idOf(m_impl.byName.at(sourceInfo->second.parent));
    value["manifest_href"] = href() + "x-nmos/connection/v1.1/single/senders/" + idOf(&sender) + "/transportfile";
    value["interface_bindings"] = info == m_impl.entries.end() ? json::array() : json(info->second.interfaceBindings);
    value["caps"] = json::object();
    bool multicast = true;
    bool active = false;
    {
        std::lock_guard<std::mutex> lock(sender.m_stateMutex);
        if (!sender.m_legs.empty()) {
            // Without an address of its own the sender sends to its own
            // multicast group (what "auto" resolves to).
            const std::string& ip = sender.m_legs[0].destination_ip;
            const int first = std::atoi(ip.c_str());
            multicast = ip.empty() || ip == "0.0.0.0" ||
                        (ip.find(':') != std::string::npos ? ip.rfind("ff", 0) == 0 : first >= 224 && first <= 239);
        }
        active = sender.m_staged;
    }
    value["transport"] = multicast ? "urn:x-nmos:transport:rtp.mcast" : "urn:x-nmos:transport:rtp.ucast";
    json receiverId;
    {
        std::lock_guard<std::mutex> lock(m_connMutex);
        auto found = m_connections.find(&sender);
        if (found != m_connections.end())
            receiverId = found->second.activeIds;
    }
    value["subscription"] = {{"receiver_id", receiverId}, {"active", active}};
    return value;
}

json Api::receiver(Receiver& receiver) const
{
    json value = core(receiver);
    auto info = m_impl.entries.find(&receiver);
    value["device_id"] = info == m_impl.entries.end() ? "" : idOf(m_impl.byName.at(info->second.parent));
    value["transport"] = "urn:x-nmos:transport:rtp";
    value["interface_bindings"] = info == m_impl.entries.end() ? json::array() : json(info->second.interfaceBindings);
    value["format"] = formatOf(receiver.mediaKind());
    std::string mediaType = info == m_impl.entries.end() ? "" : info->second.extra;
    if (mediaType.empty())
        mediaType = receiver.mediaKind() == MEDIA_KIND_VIDEO   ? "video/raw"
                    : receiver.mediaKind() == MEDIA_KIND_AUDIO ? "audio/L24"
                                                               : "video/smpte291";
    value["caps"] = {{"media_types", {mediaType}}};
    bool active = false;
    {
        std::lock_guard<std::mutex> lock(receiver.m_stateMutex);
        active = receiver.m_staged;
    }
    json senderId;
    {
        std::lock_guard<std::mutex> lock(m_connMutex);
        auto found = m_connections.find(&receiver);
        if (found != m_connections.end())
            senderId = found->second.activeIds;
    }
    value["subscription"] = {{"sender_id", senderId}, {"active", active}};
    return value;
}

} // namespace api
} // namespace nmos
} // namespace vantoro
