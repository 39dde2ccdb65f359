// The node's system as the base library provides it: every call is
// journalled and its effect recorded for the simulation interface.

#include "internal.h"

#include "api.h"

namespace vantoro {
namespace nmos {
namespace {

// A null sender is recorded under the key "null", so the setters that take one never dereference
// it.
std::string nameOf(const Resource* resource)
{
    return resource ? resource->name() : std::string("null");
}

// The array reference fixes the length at three, so passing another size does not compile.
std::vector<std::string> textsOf(const int32_t (&numbers)[3])
{
    return {std::to_string(numbers[0]), std::to_string(numbers[1]), std::to_string(numbers[2])};
}

} // namespace

// node may be null: the methods then still call record(), but store nothing and return null or
// false where they return a value.
System::System(Node* node) : m_node(node) {}

System::~System() = default;

// The result points into the node's own map, so a change to enabled made through it shows up in
// describe() as virtual_enabled. An unknown name gives null and adds no entry.
System::VirtualResource* System::getVirtualResourceByName(const std::string& name)
{
    record(m_node, "system", "getVirtualResourceByName", name);
    if (!m_node)
        return nullptr;
    auto& resources = m_node->impl()->virtualResources;
    auto found = resources.find(name);
    return found == resources.end() ? nullptr : &found->second;
}

// No connection is made here: the call is added to peerCalls, even when the result is false. True
// needs a local receiver of that name; the name of a sender gives false.
bool System::connectToPeerSender(const std::string& peer, const std::string& peerResource,
                                 const std::string& receiver, bool flag)
{
    record(m_node, "system", "connectToPeerSender", peer, peerResource, receiver, flag);
    if (!m_node)
        return false;
    Node::Impl* impl = m_node->impl();
    std::lock_guard<std::mutex> lock(impl->systemMutex);
    impl->peerCalls.push_back({{"operation", "connectToPeerSender"},
                               {"peer", peer},
                               {"peer_resource", peerResource},
                               {"receiver", receiver},
                               {"flag", flag}});
    Resource* resource = m_node->getResourceWithName(receiver);
    return resource && resource->resourceType() == RESOURCE_RECEIVER;
}

// Mirror of connectToPeerSender(): here the local name must belong to a sender, and the call is
// kept in the same list.
bool System::connectToPeerReceiver(const std::string& peer, const std::string& peerResource,
                                   const std::string& sender)
{
    record(m_node, "system", "connectToPeerReceiver", peer, peerResource, sender);
    if (!m_node)
        return false;
    Node::Impl* impl = m_node->impl();
    std::lock_guard<std::mutex> lock(impl->systemMutex);
    impl->peerCalls.push_back(
        {{"operation", "connectToPeerReceiver"}, {"peer", peer}, {"peer_resource", peerResource}, {"sender", sender}});
    Resource* resource = m_node->getResourceWithName(sender);
    return resource && resource->resourceType() == RESOURCE_SENDER;
}

void System::setJpegXsVideoInfo(Sender* sender, const JpegXsVideoInfo& info)
{
    const std::vector<std::string> texts{info.texts[0], info.texts[1], info.texts[2]};
    // record() gets the info numbers as text, while the JSON below keeps them as a numeric array.
    record(m_node, "system", "setJpegXsVideoInfo", nameOf(sender), info.number, info.number_2, texts, info.text_4,
           info.number_3, textsOf(info.info_numbers));
    if (!m_node)
        return;
    Node::Impl* impl = m_node->impl();
    std::lock_guard<std::mutex> lock(impl->systemMutex);
    // Keyed by sender name, so a second call for the same sender replaces the first.
    impl->jpegXs[nameOf(sender)] = {{"number", info.number},
                                    {"number_2", info.number_2},
                                    {"texts", texts},
                                    {"text_4", info.text_4},
                                    {"number_3", info.number_3},
                                    {"info_numbers", info.info_numbers}};
}

void System::setIpmxVideoInfo(Sender* sender, const IpmxVideoInfo& info)
{
    record(m_node, "system", "setIpmxVideoInfo", nameOf(sender), info.numbers[0], info.numbers[1], info.numbers[2]);
    if (!m_node)
        return;
    Node::Impl* impl = m_node->impl();
    std::lock_guard<std::mutex> lock(impl->systemMutex);
    impl->ipmxVideo[nameOf(sender)] = info.numbers;
}

void System::setIpmxAudioInfo(Sender* sender, const IpmxAudioInfo& info)
{
    record(m_node, "system", "setIpmxAudioInfo", nameOf(sender), info.number);
    if (!m_node)
        return;
    Node::Impl* impl = m_node->impl();
    std::lock_guard<std::mutex> lock(impl->systemMutex);
    impl->ipmxAudio[nameOf(sender)] = info.number;
}

void System::setPtpStatus(const PtpStatus& status)
{
    record(m_node, "system", "setPtpStatus", status.number, status.locked, status.gmid);
    if (!m_node)
        return;
    Node::Impl* impl = m_node->impl();
    std::lock_guard<std::mutex> lock(impl->systemMutex);
    impl->ptp = {{"number", status.number}, {"locked", status.locked}, {"gmid", status.gmid}};
    // The node's clocks show the lock state.
    if (impl->api)
        impl->api->changed(nullptr);
}

void System::setAncVpid(std::string resourceId, uint8_t vpid)
{
    // uint8_t is usually a character type, so without the cast 65 could be written as "A".
    record(m_node, "system", "setAncVpid", resourceId, static_cast<unsigned int>(vpid));
    if (!m_node)
        return;
    Node::Impl* impl = m_node->impl();
    std::lock_guard<std::mutex> lock(impl->systemMutex);
    // The id is stored without checking that such a resource exists.
    impl->vpid[resourceId] = vpid;
}

void System::resourceEvent(const ResourceEvent& event)
{
    record(m_node, "system", "resourceEvent", event.kind, event.name);
    if (!m_node)
        return;
    Node::Impl* impl = m_node->impl();
    std::lock_guard<std::mutex> lock(impl->systemMutex);
    // Events are appended in call order, so repeats are kept, unlike the setters above, which keep
    // the latest value.
    impl->events.push_back({{"kind", event.kind}, {"name", event.name}});
}

} // namespace nmos
} // namespace vantoro
