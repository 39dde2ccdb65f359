#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"

#include <algorithm>

// The name maps change only while the listing is built and after the node
// has stopped, both under m_mutex; m_nodeStateMutex keeps the host
// operations that read them without m_mutex out of the way.

namespace Nmos {

namespace {

typedef std::map<std::string, std::string> NameMap;

// Sets host -> node in a kind-less map, keeping the index in step. Lock held.
void SetKindless(NameMap& names, NameIndex& index, NameIndex::Side side, const std::string& host,
                 const std::string& node)
{
    const std::pair<NameMap::iterator, bool> set = names.try_emplace(host, node);
    if (!set.second) {
        index.Remove(side, set.first->second, host);
        set.first->second = node;
    }
    index.Add(side, node, host);
}

// Names host under kind, then gives the kind-less map the first kind's
// node name. Lock held.
void SetOfKind(KindNames& byKind, NameMap& names, NameIndex& index, NameIndex::Side side, const std::string& host,
               const std::string& node, MediaType_e kind)
{
    std::string previous;
    const std::string* first = byKind.Set(kind, host, node, previous);
    if (!previous.empty())
        index.Remove(side, previous, host);
    index.Add(side, node, host);
    if (first)
        SetKindless(names, index, side, host, *first);
}

// The listing's names of one side. Each host's names are independent of
// the others', so the order of hosts does not change the result. Into
// empty maps they go in host order, each at the end of its map, and the
// index is filled in node name order: a large listing otherwise spends much
// of its time searching the maps for places. Lock held.
template <class Listed>
void SetListed(KindNames& byKind, NameMap& names, NameIndex& index, NameIndex::Side side,
               std::vector<Listed>& listed)
{
    bool inOrder = byKind.Empty() && names.empty() && index.Empty(side);
    if (inOrder) {
        // By host, then kind. Stable: a host listed twice under one kind
        // keeps its last name, and such a pair ends up side by side.
        std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
            const int host = a.host->compare(*b.host);
            return host != 0 ? host < 0 : a.kind < b.kind;
        });
        for (std::size_t i = 0; inOrder && i < listed.size(); ++i) {
            inOrder = listed[i].kind >= MEDIA_VIDEO && listed[i].kind <= MEDIA_ANC &&
                      (i == 0 || *listed[i - 1].host != *listed[i].host || listed[i - 1].kind != listed[i].kind);
        }
    }
    if (!inOrder) {
        for (const Listed& name : listed)
            SetOfKind(byKind, names, index, side, *name.host, name.node, name.kind);
        return;
    }

    // Each (node, host) pair once per map holding it: the kind's map, and
    // the kind-less one for the first kind of the host.
    std::vector<std::pair<const std::string*, const std::string*>> pairs;
    pairs.reserve(listed.size() * 2);
    std::string previous;
    for (std::size_t i = 0; i < listed.size();) {
        const std::string* host = listed[i].host;
        const std::string* first = nullptr;
        for (; i < listed.size() && *listed[i].host == *host; ++i) {
            first = byKind.Set(listed[i].kind, *host, listed[i].node, previous);
            pairs.emplace_back(&listed[i].node, host);
        }
        names.emplace_hint(names.end(), *host, *first);
        pairs.emplace_back(first, host);
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const std::pair<const std::string*, const std::string*>& a,
                 const std::pair<const std::string*, const std::string*>& b) {
                  const int node = a.first->compare(*b.first);
                  return node != 0 ? node < 0 : *a.second < *b.second;
              });
    index.AddInOrder(side, pairs);
}

// The node name of host for an operation by name alone; see the header.
bool NodeNameByName(const KindNames& byKind, const NameMap& names, const std::string& host,
                    const char* operation, MediaType_e preferred, const char* plural, const char* singular,
                    std::string& nodeName)
{
    const std::vector<MediaType_e> kinds = byKind.KindsOf(host);
    if (kinds.size() > 1) {
        if (std::find(kinds.begin(), kinds.end(), preferred) != kinds.end()) {
            nodeName = *byKind.Find(preferred, host);
            return true;
        }
        XP::MyPrintf("%s: the name %s is shared by %s; using the %s %s", operation, host.c_str(),
                     KindsPhrase(kinds, plural).c_str(), KindWord(kinds.front()), singular);
    }
    NameMap::const_iterator it = names.find(host);
    if (it == names.end())
        return false;
    nodeName = it->second;
    return true;
}

void ReportShared(const KindNames& byKind, const char* title, const char* plural, const char* singular)
{
    // Names the node reads alike are not listed together (the listing
    // leaves all but the first out), so only shared names are told here.
    const KindNames::Overlaps overlaps = byKind.FindOverlaps();
    for (const std::string& host : overlaps.shared) {
        const std::vector<MediaType_e> kinds = byKind.KindsOf(host);
        XP::MyPrintf("%s name %s is shared by %s; operations by name alone use the %s %s", title, host.c_str(),
                     KindsPhrase(kinds, plural).c_str(), KindWord(kinds.front()), singular);
    }
}

} // namespace

void VantoroNmosBroadcaster::SetDeviceResourceName(const std::string& host, const std::string& node)
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    m_deviceResourceNames[host] = node;
}

void VantoroNmosBroadcaster::SetSenderResourceName(const std::string& host, const std::string& node)
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    SetKindless(m_senderResourceNames, m_nameIndex, NameIndex::SENDERS, host, node);
}

void VantoroNmosBroadcaster::SetReceiverResourceName(const std::string& host, const std::string& node)
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    SetKindless(m_receiverResourceNames, m_nameIndex, NameIndex::RECEIVERS, host, node);
}

void VantoroNmosBroadcaster::SetSenderResourceName(const std::string& host, const std::string& node,
                                                   MediaType_e kind)
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    SetOfKind(m_senderResourceNamesByKind, m_senderResourceNames, m_nameIndex, NameIndex::SENDERS, host, node,
              kind);
}

void VantoroNmosBroadcaster::SetReceiverResourceName(const std::string& host, const std::string& node,
                                                     MediaType_e kind)
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    SetOfKind(m_receiverResourceNamesByKind, m_receiverResourceNames, m_nameIndex, NameIndex::RECEIVERS, host,
              node, kind);
}

void VantoroNmosBroadcaster::SetListedNames(std::vector<ListedName>& senders, std::vector<ListedName>& receivers)
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    SetListed(m_senderResourceNamesByKind, m_senderResourceNames, m_nameIndex, NameIndex::SENDERS, senders);
    SetListed(m_receiverResourceNamesByKind, m_receiverResourceNames, m_nameIndex, NameIndex::RECEIVERS, receivers);
}

void VantoroNmosBroadcaster::ClearSenderReceiverResourceNames()
{
    std::unique_lock<std::shared_mutex> lock(m_nodeStateMutex);
    m_senderResourceNames.clear();
    m_receiverResourceNames.clear();
    m_senderResourceNamesByKind.Clear();
    m_receiverResourceNamesByKind.Clear();
    m_nameIndex.Clear();
}

void VantoroNmosBroadcaster::ReportSharedNames() const
{
    ReportShared(m_senderResourceNamesByKind, "Sender", "senders", "sender");
    ReportShared(m_receiverResourceNamesByKind, "Receiver", "receivers", "receiver");
}

bool VantoroNmosBroadcaster::HostNameOf(const std::string& nodeName, std::string& hostName) const
{
    return m_nameIndex.Find(nodeName, hostName);
}

bool VantoroNmosBroadcaster::SenderNodeNameByName(const std::string& host, const char* operation,
                                                  MediaType_e preferred, std::string& nodeName) const
{
    return NodeNameByName(m_senderResourceNamesByKind, m_senderResourceNames, host, operation, preferred,
                          "senders", "sender", nodeName);
}

bool VantoroNmosBroadcaster::ReceiverNodeNameByName(const std::string& host, const char* operation,
                                                    std::string& nodeName) const
{
    return NodeNameByName(m_receiverResourceNamesByKind, m_receiverResourceNames, host, operation,
                          static_cast<MediaType_e>(0), "receivers", "receiver", nodeName);
}

} // namespace Nmos
