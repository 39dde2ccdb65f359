#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"

#include <mutex>
#include <shared_mutex>

// The host's direct peer connections. Host threads, without m_mutex: each
// holds a shared lock on m_nodeStateMutex for its whole run, so the node and
// the name maps cannot go away under it. With no node they end after the
// name check. They throw only what the node library throws.

namespace Nmos {

namespace {

const char* const kNoReceiver = "The target receiver does not exist in the local.";
const char* const kNoSender = "The target sender does not exist in the local.";

// The node resource name of a host name; false (with the message) when the
// map does not hold it.
bool NodeNameOf(const std::map<std::string, std::string>& names, const std::string& hostName,
                const char* missing, std::string& nodeName)
{
    std::map<std::string, std::string>::const_iterator it = names.find(hostName);
    if (it == names.end()) {
        XP::MyPrintf("%s", missing);
        return false;
    }
    nodeName = it->second;
    return true;
}

vantoro::nmos::System* SystemOf(vantoro::nmos::Node* node)
{
    return node ? node->system() : nullptr;
}

// Deactivates the first of the node's senders or receivers (list) that has
// the host name's node resource name; nothing without a node.
template <class Object>
void ForceDisableFirst(vantoro::nmos::Node* node, const std::vector<Object*>& (vantoro::nmos::Node::*list)() const,
                       const std::map<std::string, std::string>& names, const std::string& hostName,
                       const char* missing)
{
    std::string nodeName;
    if (!NodeNameOf(names, hostName, missing, nodeName) || !node)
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
    if (!NodeNameOf(m_receiverResourceNames, receiver, kNoReceiver, nodeName))
        return false;
    vantoro::nmos::System* system = SystemOf(Node());
    return system && system->connectToPeerSender(peer, peerResource, nodeName, flag);
}

void VantoroNmosBroadcaster::DisconnectToPeerSender(const std::string& receiver)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    ForceDisableFirst(Node(), &vantoro::nmos::Node::receivers, m_receiverResourceNames, receiver, kNoReceiver);
}

bool VantoroNmosBroadcaster::ConnectToPeerReceiver(const std::string& peer, const std::string& peerResource,
                                                   const std::string& sender)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    std::string nodeName;
    if (!NodeNameOf(m_senderResourceNames, sender, kNoSender, nodeName))
        return false;
    vantoro::nmos::System* system = SystemOf(Node());
    return system && system->connectToPeerReceiver(peer, peerResource, nodeName);
}

void VantoroNmosBroadcaster::DisconnectToPeerReceiver(const std::string& sender)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    ForceDisableFirst(Node(), &vantoro::nmos::Node::senders, m_senderResourceNames, sender, kNoSender);
}

} // namespace Nmos
