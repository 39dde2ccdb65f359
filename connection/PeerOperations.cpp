#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"

#include <mutex>
#include <shared_mutex>

// The host's direct peer connections. Host threads, without m_mutex: each
// holds a shared lock on m_nodeStateMutex for its whole run, so the node and
// the name maps cannot go away under it. With no node they end after the
// name check. A name that several kinds share acts on the first of them
// (video, audio, ancillary) and says so. They throw only what the node
// library throws.

namespace Nmos {

namespace {

const char* const kNoReceiver = "The target receiver does not exist in the local.";
const char* const kNoSender = "The target sender does not exist in the local.";
// The peer operations know no kind: a name several kinds share goes to the
// first of them, with a message.
const MediaType_e kAnyKind = static_cast<MediaType_e>(0);

vantoro::nmos::System* SystemOf(vantoro::nmos::Node* node)
{
    return node ? node->system() : nullptr;
}

// Deactivates the first of the node's senders or receivers (list) that has
// the node resource name; nothing without a node.
template <class Object>
void ForceDisableFirst(vantoro::nmos::Node* node, const std::vector<Object*>& (vantoro::nmos::Node::*list)() const,
                       const std::string& nodeName)
{
    if (!node)
        return;
    for (Object* object : (node->*list)()) {
        if (object->name() == nodeName) {
            object->forceDisable();
            return;
        }
    }
}

} // namespace

bool VantoroNmosBroadcaster::ConnectToPeerSender(const std::string& peer, const std::string& peerResource,
                                                 const std::string& receiver, bool flag)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    std::string nodeName;
    if (!ReceiverNodeNameByName(receiver, "ConnectToPeerSender", nodeName)) {
        XP::MyPrintf("%s", kNoReceiver);
        return false;
    }
    vantoro::nmos::System* system = SystemOf(Node());
    return system && system->connectToPeerSender(peer, peerResource, nodeName, flag);
}

void VantoroNmosBroadcaster::DisconnectToPeerSender(const std::string& receiver)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    std::string nodeName;
    if (!ReceiverNodeNameByName(receiver, "DisconnectToPeerSender", nodeName)) {
        XP::MyPrintf("%s", kNoReceiver);
        return;
    }
    ForceDisableFirst(Node(), &vantoro::nmos::Node::receivers, nodeName);
}

bool VantoroNmosBroadcaster::ConnectToPeerReceiver(const std::string& peer, const std::string& peerResource,
                                                   const std::string& sender)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    std::string nodeName;
    if (!SenderNodeNameByName(sender, "ConnectToPeerReceiver", kAnyKind, nodeName)) {
        XP::MyPrintf("%s", kNoSender);
        return false;
    }
    vantoro::nmos::System* system = SystemOf(Node());
    return system && system->connectToPeerReceiver(peer, peerResource, nodeName);
}

void VantoroNmosBroadcaster::DisconnectToPeerReceiver(const std::string& sender)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    std::string nodeName;
    if (!SenderNodeNameByName(sender, "DisconnectToPeerReceiver", kAnyKind, nodeName)) {
        XP::MyPrintf("%s", kNoSender);
        return;
    }
    ForceDisableFirst(Node(), &vantoro::nmos::Node::senders, nodeName);
}

} // namespace Nmos
