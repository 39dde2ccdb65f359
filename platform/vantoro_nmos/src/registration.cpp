// The node's resources as a registry receives them, and the registration
// client's place in the node's lifecycle.

#include "internal.h"

#include "api.h"
#include "registry_client.h"

#include "vantoro/logger.h"

namespace vantoro {
namespace nmos {
namespace api {

// Builds the snapshot the registration client posts, the node first and parents ahead of their
// children. registerAll posts in this order and rejects a list that does not open with the node,
// and deletions walk the posted order backwards.
std::vector<registration::Resource> Api::registrationList() const
{
    // Resources of an unregistered device leave the registry with it.
    auto deviceOf = [this](const Resource* resource) -> const Resource* {
        // Climbs to the device: a sender goes through its flow, anything else through the parent
        // name kept in entries. Four steps just fit the path sender, flow, source, device, and the
        // bound also ends the climb should parent names form a loop.
        for (int depth = 0; resource && depth < 4; ++depth) {
            if (resource->resourceType() == RESOURCE_DEVICE)
                return resource;
            if (resource->resourceType() == RESOURCE_SENDER)
                resource = static_cast<const Sender*>(resource)->flow();
            else {
                auto info = m_impl.entries.find(resource);
                auto parent = info == m_impl.entries.end() ? m_impl.byName.end() : m_impl.byName.find(info->second.parent);
                resource = parent == m_impl.byName.end() ? nullptr : parent->second;
            }
        }
        return nullptr;
    };
    auto withdrawn = [&](const Resource* resource) {
        const Resource* device = deviceOf(resource);
        // A climb that ends nowhere, such as a sender with no flow, counts as withdrawn, so the
        // resource is left out of the list.
        if (!device)
            return true;
        std::lock_guard<std::mutex> lock(device->m_stateMutex);
        return static_cast<const Device*>(device)->isUnregistered();
    };

    std::vector<registration::Resource> list;
    auto add = [&](const char* type, json value) {
        // Braced initialisers are evaluated left to right, so id and version are copied out before
        // the last element moves value away. A value without either key makes at() throw.
        list.push_back({type, value.at("id").get<std::string>(), value.at("version").get<std::string>(),
                        std::move(value)});
    };
    add("node", self());
    for (Device* item : m_impl.devices)
        if (!withdrawn(item))
            add("device", device(*item));
    for (Source* item : m_impl.sources)
        if (!withdrawn(item))
            add("source", source(*item));
    for (Flow* item : m_impl.flows)
        if (!withdrawn(item))
            add("flow", flow(*item));
    for (Sender* item : m_impl.senders)
        if (!withdrawn(item))
            add("sender", sender(*item));
    for (Receiver* item : m_impl.receivers)
        if (!withdrawn(item))
            add("receiver", receiver(*item));
    return list;
}

std::string Api::advertisedAddress() const
{
    for (const Interface& nic : m_interfaces)
        if (!nic.ip.empty())
            return nic.ip;
    // With no address on any interface the result is the loopback address, so callers do not get
    // an empty string.
    return "127.0.0.1";
}

} // namespace api

// The plug-in's registration thread (nmos_node_finish_config), after the
// APIs were made: decides between a registry and the simulated heartbeat.
// True when a registry is used; the client starts with the node.
bool Node::Impl::prepareRegistration()
{
    // Copied under the registry's lock, which is released before discovery and the making of the
    // API.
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
    if (!api) {
        try {
            api = std::make_unique<api::Api>(*this);
        } catch (const std::exception& error) {
            logger::log(3, "nmos node: the resources for the registry could not be made: %s\n", error.what());
            reportReason("registration_failed", std::string("the resources for the registry could not be made: ") +
                                                    error.what());
            return false;
        }
    }
    // The client's resource callback keeps this raw pointer, so api must outlive the registrar's
    // thread.
    api::Api* resources = api.get();
    // Unregistered until a registry says otherwise.
    registered.store(false);
    registrar = std::make_unique<registration::Client>(
        discovery, options, [resources] { return resources->registrationList(); },
        [this](bool ok) {
            // Stored before the callback is called, so code that reads registered from inside it
            // sees the new state.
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
