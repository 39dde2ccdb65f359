#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"

// The lookups take no lock of their own: their callers hold m_mutex or a
// shared lock on m_nodeStateMutex, which keeps m_pNode and the name maps
// still. They never insert into a name map. They do not throw.

namespace Nmos {

namespace {

struct LookupTexts {
    const char* operation;
    int line;
    const char* notRunning; // "%s()%d: ..."
    const char* error;      // "... %s" with the node resource name
};

const LookupTexts kDeviceTexts = {"FindDevice", 886, "%s()%d: Cannot find device when node is not running.",
                                  "Error finding device %s"};
const LookupTexts kSenderTexts = {"FindSender", 907, "%s()%d: Cannot find sender when node is not running.",
                                  "Error finding sender %s"};
const LookupTexts kReceiverTexts = {"FindReceiver", 2967,
                                    "%s()%d: Cannot find receiver when node is not running.",
                                    "Error finding receiver %s"};

// A host name the map lacks is searched as the empty name.
template <class Object, class List>
Object* FindByHostName(vantoro::nmos::Node* node, const std::map<std::string, std::string>& names,
                       const std::string& hostName, List (vantoro::nmos::Node::*list)() const,
                       const LookupTexts& texts)
{
    std::map<std::string, std::string>::const_iterator it = names.find(hostName);
    const std::string nodeName = it == names.end() ? std::string() : it->second;
    if (!node) {
        XP::MyPrintf(texts.notRunning, texts.operation, texts.line);
        return nullptr;
    }
    for (Object* object : (node->*list)()) {
        if (object->name() == nodeName)
            return object;
    }
    XP::MyPrintf(texts.error, nodeName.c_str());
    return nullptr;
}

} // namespace

vantoro::nmos::Device* VantoroNmosBroadcaster::FindDevice(const std::string& name)
{
    return FindByHostName<vantoro::nmos::Device>(Node(), m_deviceResourceNames, name,
                                                 &vantoro::nmos::Node::devices, kDeviceTexts);
}

vantoro::nmos::Sender* VantoroNmosBroadcaster::FindSender(const std::string& name)
{
    return FindByHostName<vantoro::nmos::Sender>(Node(), m_senderResourceNames, name,
                                                 &vantoro::nmos::Node::senders, kSenderTexts);
}

vantoro::nmos::Receiver* VantoroNmosBroadcaster::FindReceiver(const std::string& name)
{
    return FindByHostName<vantoro::nmos::Receiver>(Node(), m_receiverResourceNames, name,
                                                   &vantoro::nmos::Node::receivers, kReceiverTexts);
}

} // namespace Nmos
