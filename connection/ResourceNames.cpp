#include "plugin/VantoroNmosBroadcaster.h"

// The name maps change only while the listing is built and after the node
// has stopped, both under m_mutex; m_nodeStateMutex keeps the host
// operations that read them without m_mutex out of the way.

namespace Nmos {

void VantoroNmosBroadcaster::SetDeviceResourceName(const std::string& host, const std::string& node)
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    m_deviceResourceNames[host] = node;
}

void VantoroNmosBroadcaster::SetSenderResourceName(const std::string& host, const std::string& node)
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    std::map<std::string, std::string>::iterator it = m_senderResourceNames.find(host);
    if (it != m_senderResourceNames.end())
        m_nameIndex.Remove(NameIndex::SENDERS, it->second, host);
    m_senderResourceNames[host] = node;
    m_nameIndex.Add(NameIndex::SENDERS, node, host);
}

void VantoroNmosBroadcaster::SetReceiverResourceName(const std::string& host, const std::string& node)
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    std::map<std::string, std::string>::iterator it = m_receiverResourceNames.find(host);
    if (it != m_receiverResourceNames.end())
        m_nameIndex.Remove(NameIndex::RECEIVERS, it->second, host);
    m_receiverResourceNames[host] = node;
    m_nameIndex.Add(NameIndex::RECEIVERS, node, host);
}

void VantoroNmosBroadcaster::ClearSenderReceiverResourceNames()
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    m_senderResourceNames.clear();
    m_receiverResourceNames.clear();
    m_nameIndex.Clear();
}

bool VantoroNmosBroadcaster::HostNameOf(const std::string& nodeName, std::string& hostName) const
{
    return m_nameIndex.Find(nodeName, hostName);
}

} // namespace Nmos
