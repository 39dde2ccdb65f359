#include "connection/SenderIndex.h"

#include <algorithm>

namespace Nmos {

SenderIndex::SenderIndex(vantoro::nmos::Node* node) : m_node(node)
{
    if (!node)
        return;
    const std::vector<vantoro::nmos::Sender*>& senders = node->senders();
    m_senders.reserve(senders.size());
    m_names.reserve(senders.size() * 24);
    // A node that lists its senders in ascending name order, each name
    // once, needs no sort; checked while each sender is at hand.
    bool ascending = true;
    const std::string* previous = nullptr;
    for (vantoro::nmos::Sender* sender : senders) {
        const std::string& name = sender->name();
        if (previous && !(*previous < name))
            ascending = false;
        previous = &name;
        m_senders.push_back(Entry{m_names.size(), name.size(), sender});
        m_names += name;
    }
    if (ascending)
        return;
    // Stable: of equal names the first in the node's order stays, the
    // others go.
    const auto before = [this](const Entry& a, const Entry& b) { return NameOf(a) < NameOf(b); };
    std::stable_sort(m_senders.begin(), m_senders.end(), before);
    m_senders.erase(std::unique(m_senders.begin(), m_senders.end(),
                                [this](const Entry& a, const Entry& b) { return NameOf(a) == NameOf(b); }),
                    m_senders.end());
}

vantoro::nmos::Sender* SenderIndex::Find(const std::string& name) const
{
    if (m_next < m_senders.size() && NameOf(m_senders[m_next]) == name)
        return m_senders[m_next++].sender;
    const std::vector<Entry>::const_iterator it =
        std::lower_bound(m_senders.begin(), m_senders.end(), std::string_view(name),
                         [this](const Entry& entry, std::string_view key) { return NameOf(entry) < key; });
    if (it == m_senders.end() || NameOf(*it) != name)
        return nullptr;
    m_next = static_cast<size_t>(it - m_senders.begin()) + 1;
    return it->sender;
}

} // namespace Nmos
