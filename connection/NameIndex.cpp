#include "connection/NameIndex.h"

namespace Nmos {

void NameIndex::Add(Side side, const std::string& nodeName, const std::string& hostName)
{
    Of(side)[nodeName].insert(hostName);
}

void NameIndex::Remove(Side side, const std::string& nodeName, const std::string& hostName)
{
    Index& index = Of(side);
    Index::iterator it = index.find(nodeName);
    if (it == index.end())
        return;
    it->second.erase(hostName);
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
            hostName = *it->second.begin();
            return true;
        }
    }
    return false;
}

} // namespace Nmos
