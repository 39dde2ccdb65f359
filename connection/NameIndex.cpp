/*
 * Stores pairs with a count in two ordered maps, one per side. Adding raises a pair's count;
 * removing lowers it and drops the pair at zero, then the node name once it has no hosts left.
 * Lookup relies on that pruning to take the first host directly.
 */
#include "connection/NameIndex.h"

#include <iterator>

namespace Nmos {

void NameIndex::Add(Side side, const std::string& nodeName, const std::string& hostName)
{
    ++Of(side)[nodeName][hostName];
}

void NameIndex::AddInOrder(Side side, const std::vector<std::pair<const std::string*, const std::string*>>& pairs)
{
    Index& index = Of(side);
    for (const std::pair<const std::string*, const std::string*>& pair : pairs) {
        Index::iterator node = index.end();
        if (!index.empty() && std::prev(index.end())->first == *pair.first)
            node = std::prev(index.end());
        else
            node = index.try_emplace(index.end(), *pair.first);
        // The end position is only a hint: a pair out of order is still placed correctly, just
        // with a search, and one already held once goes from 1 to 2.
        ++node->second.try_emplace(node->second.end(), *pair.second, 0u)->second;
    }
}

void NameIndex::Remove(Side side, const std::string& nodeName, const std::string& hostName)
{
    Index& index = Of(side);
    Index::iterator it = index.find(nodeName);
    if (it == index.end())
        return;
    std::map<std::string, unsigned int>::iterator held = it->second.find(hostName);
    if (held == it->second.end())
        return;
    if (--held->second == 0)
        it->second.erase(held);
    if (it->second.empty())
        index.erase(it);
}

void NameIndex::Clear()
{
    m_senders.clear();
    m_receivers.clear();
}

bool NameIndex::Find(const std::string& nodeName, std::string& hostName) const
{
    for (const Index* index : {&m_receivers, &m_senders}) {
        Index::const_iterator it = index->find(nodeName);
        if (it != index->end()) {
            hostName = it->second.begin()->first;
            return true;
        }
    }
    return false;
}

} // namespace Nmos
