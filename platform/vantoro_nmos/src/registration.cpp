// The node's resources as a registry receives them, their versions, and
// the registration client's place in the node's lifecycle.

#include "internal.h"

#include "registry_client.h"

#include "vantoro/logger.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace vantoro {
namespace nmos {
namespace {

using nlohmann::json;

// FNV-1a over the text with a seed: two of them give the 128 bits of a
// name-based id that is the same on every machine.
uint64_t fnv(const std::string& text, uint64_t seed)
{
    uint64_t hash = 14695981039346656037ull ^ seed;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Shaped as a version 5 UUID (IS-04's id pattern asks for a version digit
// and the variant bits).
std::string idOf(const std::string& name)
{
    const uint64_t high = (fnv(name, 0x9e3779b97f4a7c15ull) & ~0xf000ull) | 0x5000ull;
    const uint64_t low = (fnv(name, 0xc2b2ae3d27d4eb4full) & 0x3fffffffffffffffull) | 0x8000000000000000ull;
    char text[40];
    std::snprintf(text, sizeof text, "%08" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%012" PRIx64,
                  high >> 32, (high >> 16) & 0xffff, high & 0xffff, low >> 48, low & uint64_t{0xffffffffffff});
    return text;
}

const char* formatOf(int mediaKind)
{
    switch (mediaKind) {
    case MEDIA_KIND_VIDEO: return "urn:x-nmos:format:video";
    case MEDIA_KIND_AUDIO: return "urn:x-nmos:format:audio";
    case MEDIA_KIND_DATA: return "urn:x-nmos:format:data";
    default: return "urn:x-nmos:format:mux";
    }
}

const char* mediaTypeOf(int mediaKind)
{
    switch (mediaKind) {
    case MEDIA_KIND_VIDEO: return "video/raw";
    case MEDIA_KIND_AUDIO: return "audio/L24";
    case MEDIA_KIND_DATA: return "video/smpte291";
    default: return "video/SMPTE2022-6";
    }
}

} // namespace

std::string Node::Impl::nextVersion()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t seconds = now.tv_sec;
    int64_t nanoseconds = now.tv_nsec;
    // Versions only advance, also within one clock tick.
    if (seconds < lastVersion.first || (seconds == lastVersion.first && nanoseconds <= lastVersion.second)) {
        seconds = lastVersion.first;
        nanoseconds = lastVersion.second + 1;
        if (nanoseconds >= 1000000000) {
            ++seconds;
            nanoseconds = 0;
        }
    }
    lastVersion = {seconds, nanoseconds};
    return std::to_string(seconds) + ":" + std::to_string(nanoseconds);
}

void Node::Impl::resourceChanged(const Resource* resource)
{
    if (!registrar)
        return;
    {
        std::lock_guard<std::mutex> lock(versionMutex);
        versions[resource] = nextVersion();
    }
    registrar->changed();
}

std::vector<registration::Resource> Node::Impl::registrationResources()
{
    std::map<const Resource*, std::string> known;
    std::string nodeVersion;
    {
        std::lock_guard<std::mutex> lock(versionMutex);
        known = versions;
        nodeVersion = versions[nullptr];
    }
    const std::string hostName = nodeSettings.value("host_name", std::string());
    const std::string nodeName = "node:" + hostName + ":" + std::to_string(nodeSettings.value("node_port", 0));
    const std::string nodeId = idOf(nodeName);
    auto id = [&](const Resource* resource) { return resource ? idOf(nodeName + "/" + resource->name()) : nodeId; };
    auto core = [&](const Resource& resource) {
        auto info = entries.find(&resource);
        json tags = json::object();
        {
            std::lock_guard<std::mutex> lock(resource.m_stateMutex);
            tags = resource.m_tags;
        }
        return json{{"id", id(&resource)},
                    {"version", known.count(&resource) ? known[&resource] : nodeVersion},
                    {"label", info == entries.end() ? resource.name() : info->second.label},
                    {"description", resource.name()},
                    {"tags", tags}};
    };
    auto parentOf = [&](const Resource& resource) -> const Resource* {
        auto info = entries.find(&resource);
        if (info == entries.end())
            return nullptr;
        auto found = byName.find(info->second.parent);
        return found == byName.end() ? nullptr : found->second;
    };
    // The device a resource belongs to, through its parents.
    auto deviceOf = [&](const Resource* resource) -> const Device* {
        for (int depth = 0; resource && depth < 4; ++depth) {
            if (resource->resourceType() == RESOURCE_DEVICE)
                return static_cast<const Device*>(resource);
            resource = parentOf(*resource);
        }
        return nullptr;
    };
    auto withdrawn = [&](const Resource* resource) {
        const Device* device = deviceOf(resource);
        if (!device)
            return true;
        std::lock_guard<std::mutex> lock(device->m_stateMutex);
        return device->isUnregistered();
    };

    std::string host = "127.0.0.1";
    const json interfaces = hwInterface.value("net_interface_name", json::array());
    if (interfaces.is_array() && !interfaces.empty() && interfaces[0].is_object())
        host = interfaces[0].value("ip_address", host);
    const int port = nodeSettings.value("node_port", 8181);
    const std::string href = "http://" + host + ":" + std::to_string(port) + "/";

    std::vector<registration::Resource> list;
    json node = {{"id", nodeId},
                 {"version", nodeVersion},
                 {"label", hostName},
                 {"description", hostName},
                 {"tags", json::object()},
                 {"href", href},
                 {"caps", json::object()},
                 {"api",
                  {{"versions", {"v1.2", "v1.3"}},
                   {"endpoints", {{{"host", host}, {"port", port}, {"protocol", "http"}}}}}},
                 {"services", json::array()},
                 {"clocks", json::array()},
                 {"interfaces", json::array()}};
    if (!hostName.empty())
        node["hostname"] = hostName;
    list.push_back({"node", nodeId, nodeVersion, node});

    for (const Device* device : devices) {
        if (withdrawn(device))
            continue;
        json data = core(*device);
        json senderIds = json::array();
        json receiverIds = json::array();
        for (const Sender* sender : senders)
            if (deviceOf(sender) == device)
                senderIds.push_back(id(sender));
        for (const Receiver* receiver : receivers)
            if (deviceOf(receiver) == device)
                receiverIds.push_back(id(receiver));
        data["type"] = "urn:x-nmos:device:generic";
        data["node_id"] = nodeId;
        data["senders"] = senderIds;
        data["receivers"] = receiverIds;
        data["controls"] = json::array();
        list.push_back({"device", data["id"], data["version"], data});
    }
    for (const Source* source : sources) {
        if (withdrawn(source))
            continue;
        json data = core(*source);
        data["caps"] = json::object();
        data["device_id"] = id(deviceOf(source));
        data["parents"] = json::array();
        data["clock_name"] = nullptr;
        data["format"] = formatOf(source->mediaKind());
        if (source->mediaKind() == MEDIA_KIND_AUDIO)
            data["channels"] = json::array({{{"label", "channel 1"}}});
        list.push_back({"source", data["id"], data["version"], data});
    }
    for (const Flow* flow : flows) {
        if (withdrawn(flow))
            continue;
        json data = core(*flow);
        const Resource* source = parentOf(*flow);
        data["source_id"] = id(source);
        data["device_id"] = id(deviceOf(flow));
        data["parents"] = json::array();
        data["format"] = formatOf(flow->mediaKind());
        std::lock_guard<std::mutex> lock(flow->m_stateMutex);
        data["media_type"] = flow->media_type.empty() ? mediaTypeOf(flow->mediaKind()) : flow->media_type;
        list.push_back({"flow", data["id"], data["version"], data});
    }
    auto bindings = [&](const Resource& resource) {
        auto info = entries.find(&resource);
        json names = json::array();
        if (info != entries.end())
            for (const std::string& name : info->second.interfaceBindings)
                names.push_back(name);
        return names;
    };
    for (const Sender* sender : senders) {
        if (withdrawn(sender))
            continue;
        json data = core(*sender);
        data["flow_id"] = sender->flow() ? json(id(sender->flow())) : json();
        data["transport"] = "urn:x-nmos:transport:rtp";
        data["device_id"] = id(deviceOf(sender));
        data["manifest_href"] = nullptr;
        data["interface_bindings"] = bindings(*sender);
        data["subscription"] = {{"receiver_id", nullptr}, {"active", false}};
        data["caps"] = json::object();
        list.push_back({"sender", data["id"], data["version"], data});
    }
    for (const Receiver* receiver : receivers) {
        if (withdrawn(receiver))
            continue;
        json data = core(*receiver);
        data["device_id"] = id(deviceOf(receiver));
        data["transport"] = "urn:x-nmos:transport:rtp";
        data["interface_bindings"] = bindings(*receiver);
        data["subscription"] = {{"sender_id", nullptr}, {"active", false}};
        data["format"] = formatOf(receiver->mediaKind());
        data["caps"] = {{"media_types", {mediaTypeOf(receiver->mediaKind())}}};
        list.push_back({"receiver", data["id"], data["version"], data});
    }
    return list;
}

// The plug-in's registration thread (nmos_node_finish_config): decides
// between a registry and the simulated heartbeat. True when a registry is
// used; the client starts with the node.
bool Node::Impl::prepareRegistration()
{
    sim::RegistrationOptions options;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        options = registry().registration;
    }
    if (!options.enabled)
        return false;
    const registration::Discovery discovery = registration::discoveryOf(dnsSd);
    if (discovery.mode == registration::Discovery::Mode::None) {
        logger::log(2, "nmos node: %s\n", discovery.why.c_str());
        reportRegistry(sim::RegistryEvent{"peer_to_peer", std::string(), 0, discovery.why, std::string()});
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(versionMutex);
        versions[nullptr] = nextVersion();
    }
    registrar = std::make_unique<registration::Client>(
        discovery, options, [this] { return registrationResources(); },
        [this](bool ok) {
            registered.store(ok);
            std::lock_guard<std::mutex> lock(callbackMutex);
            if (callback)
                callback(ok, callbackUser);
        },
        [](const sim::RegistryEvent& event) { reportRegistry(event); });
    return true;
}

} // namespace nmos
} // namespace vantoro
