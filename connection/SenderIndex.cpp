#include "connection/SenderIndex.h"

#include <algorithm>

namespace Nmos {

namespace {

typedef std::pair<std::string_view, vantoro::nmos::Sender*> Entry;

bool NameBefore(const Entry& a, const Entry& b)
{
    return a.first < b.first;
}

} // namespace

SenderIndex::SenderIndex(vantoro::nmos::Node* node) : m_node(node)
{
    if (!node)
        return;
    const std::vector<vantoro::nmos::Sender*>& senders = node->senders();
    m_senders.reserve(senders.size());
    for (vantoro::nmos::Sender* sender : senders)
        m_senders.emplace_back(sender->name(), sender);
    // Stable: of equal names the first in the node's order stays, the
    // others go. A node that lists its senders by name needs no sort.
    if (!std::is_sorted(m_senders.begin(), m_senders.end(), NameBefore))
        std::stable_sort(m_senders.begin(), m_senders.end(), NameBefore);
    m_senders.erase(std::unique(m_senders.begin(), m_senders.end(),
                                [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                    m_senders.end());
}

vantoro::nmos::Sender* SenderIndex::Find(const std::string& name) const
{
    if (m_next < m_senders.size() && m_senders[m_next].first == name)
        return m_senders[m_next++].second;
    const Entry key(name, nullptr);
    std::vector<Entry>::const_iterator it = std::lower_bound(m_senders.begin(), m_senders.end(), key, NameBefore);
    if (it == m_senders.end() || it->first != name)
        return nullptr;
    m_next = static_cast<size_t>(it - m_senders.begin()) + 1;
    return it->second;
}

} // namespace Nmos
