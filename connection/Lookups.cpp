/*
 * Turns a host's resource name into the node library's object in two steps: a name map gives the
 * node resource name, then the node's list is scanned for an object of that name. Senders can skip
 * the scan when the caller supplies an index of the same node. A lookup that finds nothing prints
 * a message and returns null, so callers must test the result.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"

// The lookups take no lock of their own: their callers hold m_mutex or a
// shared lock on m_nodeStateMutex, which keeps m_pNode and the name maps
// still. They never insert into a name map. They do not throw.

namespace Nmos {

namespace {

// These are printf formats, so their specifiers must fit the arguments in FindByNodeName: a text
// and an int for notRunning, one text for error.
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

// Has static lifetime because NodeNameOf returns it by reference; a local empty string would
// dangle.
const std::string kNoName;

// A host name the map lacks is searched as the empty name.
const std::string& NodeNameOf(const std::map<std::string, std::string>& names, const std::string& hostName)
{
    std::map<std::string, std::string>::const_iterator it = names.find(hostName);
    return it == names.end() ? kNoName : it->second;
}

// The reference points into names, so it holds only until that host's entry is changed or cleared.
const std::string& NodeNameOf(const KindNames& names, MediaType_e kind, const std::string& hostName)
{
    const std::string* nodeName = names.Find(kind, hostName);
    return nodeName ? *nodeName : kNoName;
}

// Shared by devices, senders and receivers: list selects the Node getter to scan. The first object
// with the name wins, and a null node is reported before any name is compared.
template <class Object, class List>
Object* FindByNodeName(vantoro::nmos::Node* node, const std::string& nodeName,
                       List (vantoro::nmos::Node::*list)() const, const LookupTexts& texts)
{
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

// The index is used only if it was built for this very node, since one of another node would yield
// that node's senders. A null node also takes the scan path, which prints the "not running"
// message. A miss in a matching index is final: it is reported like a failed scan, without
// scanning as well.
vantoro::nmos::Sender* FindSenderOf(vantoro::nmos::Node* node, const std::string& nodeName, const SenderIndex* index)
{
    if (!index || !node || index->node() != node)
        return FindByNodeName<vantoro::nmos::Sender>(node, nodeName, &vantoro::nmos::Node::senders, kSenderTexts);
    vantoro::nmos::Sender* sender = index->Find(nodeName);
    if (!sender)
        XP::MyPrintf(kSenderTexts.error, nodeName.c_str());
    return sender;
}

} // namespace

vantoro::nmos::Device* VantoroNmosBroadcaster::FindDevice(const std::string& name)
{
    return FindByNodeName<vantoro::nmos::Device>(Node(), NodeNameOf(m_deviceResourceNames, name),
                                                 &vantoro::nmos::Node::devices, kDeviceTexts);
}

// This map holds one node name per host name, so it cannot tell apart a video and an audio sender
// that share a name; the overload taking a kind can.
vantoro::nmos::Sender* VantoroNmosBroadcaster::FindSender(const std::string& name)
{
    return FindSenderOf(Node(), NodeNameOf(m_senderResourceNames, name), nullptr);
}

vantoro::nmos::Receiver* VantoroNmosBroadcaster::FindReceiver(const std::string& name)
{
    return FindByNodeName<vantoro::nmos::Receiver>(Node(), NodeNameOf(m_receiverResourceNames, name),
                                                   &vantoro::nmos::Node::receivers, kReceiverTexts);
}

// A kind outside 1 to 3 finds no node name and is searched as the empty name, like a host name not
// listed under the kind.
vantoro::nmos::Sender* VantoroNmosBroadcaster::FindSender(const std::string& name, MediaType_e kind,
                                                          const SenderIndex* index)
{
    return FindSenderOf(Node(), NodeNameOf(m_senderResourceNamesByKind, kind, name), index);
}

vantoro::nmos::Receiver* VantoroNmosBroadcaster::FindReceiver(const std::string& name, MediaType_e kind)
{
    return FindByNodeName<vantoro::nmos::Receiver>(Node(), NodeNameOf(m_receiverResourceNamesByKind, kind, name),
                                                   &vantoro::nmos::Node::receivers, kReceiverTexts);
}

// Takes a pointer as KindNames::Find returns it, so a null result can be passed on without a test.
vantoro::nmos::Sender* VantoroNmosBroadcaster::FindSenderByNodeName(const std::string* nodeName,
                                                                    const SenderIndex* index)
{
    return FindSenderOf(Node(), nodeName ? *nodeName : kNoName, index);
}

// Starts with an empty nodeName, so if SenderNodeNameByName leaves it empty, the search is for the
// empty name. No index is passed, so each call scans the senders.
vantoro::nmos::Sender* VantoroNmosBroadcaster::FindSenderByName(const std::string& name, const char* operation,
                                                                MediaType_e preferred)
{
    std::string nodeName;
    SenderNodeNameByName(name, operation, preferred, nodeName);
    return FindSenderOf(Node(), nodeName, nullptr);
}

} // namespace Nmos
