#include "connection/SenderIndex.h"

namespace Nmos {

SenderIndex::SenderIndex(vantoro::nmos::Node* node) : m_node(node)
{
    if (!node)
        return;
    const std::vector<vantoro::nmos::Sender*>& senders = node->senders();
    m_senders.reserve(senders.size());
    for (vantoro::nmos::Sender* sender : senders)
        m_senders.emplace(sender->name(), sender); // keeps the first
}

vantoro::nmos::Sender* SenderIndex::Find(const std::string& name) const
{
    std::unordered_map<std::string_view, vantoro::nmos::Sender*>::const_iterator it = m_senders.find(name);
    return it == m_senders.end() ? nullptr : it->second;
}

} // namespace Nmos
