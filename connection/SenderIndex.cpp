#include "connection/SenderIndex.h"

#include <algorithm>

namespace Nmos {

namespace {

const std::vector<vantoro::nmos::Sender*> kNoSenders;

} // namespace

SenderIndex::SenderIndex(vantoro::nmos::Node* node) : SenderIndex(node, node ? node->senders() : kNoSenders) {}

SenderIndex::SenderIndex(vantoro::nmos::Node* node, const std::vector<vantoro::nmos::Sender*>& senders)
    : m_node(node), m_list(&senders)
{
}

vantoro::nmos::Sender* SenderIndex::Find(const std::string& name) const
{
    if (m_sorted)
        return FindSorted(name);
    // Every sender before a checked one has a smaller name: a match within
    // the checked part is the first of its name.
    if (m_next < m_checked && NameAt(m_next) == name)
        return (*m_list)[m_next++];
    if (m_checked > 0 && !(NameAt(m_checked - 1) < name)) {
        const auto begin = m_list->begin();
        const auto end = begin + static_cast<std::ptrdiff_t>(m_checked);
        const auto it = std::lower_bound(begin, end, name, [](const vantoro::nmos::Sender* sender,
                                                               const std::string& key) { return sender->name() < key; });
        if (it != end && (*it)->name() == name) {
            m_next = static_cast<std::size_t>(it - begin) + 1;
            return *it;
        }
    } else {
        while (CheckNext()) {
            const std::string& last = NameAt(m_checked - 1);
            if (last == name) {
                m_next = m_checked;
                return (*m_list)[m_checked - 1];
            }
            if (name < last)
                break;
        }
        if (m_sorted)
            return FindSorted(name);
    }
    // Not in the checked part: only a sender past a break of the order can
    // still have the name, so the rest is checked before saying none has.
    while (CheckNext()) {
    }
    return m_sorted ? FindSorted(name) : nullptr;
}

bool SenderIndex::CheckNext() const
{
    if (m_sorted || m_checked == m_list->size())
        return false;
    if (m_checked > 0 && !(NameAt(m_checked - 1) < NameAt(m_checked))) {
        Sort();
        return false;
    }
    ++m_checked;
    return true;
}

void SenderIndex::Sort() const
{
    m_sorted = true;
    m_next = 0;
    m_senders.reserve(m_list->size());
    m_names.reserve(m_list->size() * 24);
    for (vantoro::nmos::Sender* sender : *m_list) {
        const std::string& name = sender->name();
        m_senders.push_back(Entry{m_names.size(), name.size(), sender});
        m_names += name;
    }
    // Stable: of equal names the first in the node's order stays, the
    // others go.
    const auto before = [this](const Entry& a, const Entry& b) { return NameOf(a) < NameOf(b); };
    std::stable_sort(m_senders.begin(), m_senders.end(), before);
    m_senders.erase(std::unique(m_senders.begin(), m_senders.end(),
                                [this](const Entry& a, const Entry& b) { return NameOf(a) == NameOf(b); }),
                    m_senders.end());
}

vantoro::nmos::Sender* SenderIndex::FindSorted(const std::string& name) const
{
    if (m_next < m_senders.size() && NameOf(m_senders[m_next]) == name)
        return m_senders[m_next++].sender;
    const std::vector<Entry>::const_iterator it =
        std::lower_bound(m_senders.begin(), m_senders.end(), std::string_view(name),
                         [this](const Entry& entry, std::string_view key) { return NameOf(entry) < key; });
    if (it == m_senders.end() || NameOf(*it) != name)
        return nullptr;
    m_next = static_cast<std::size_t>(it - m_senders.begin()) + 1;
    return it->sender;
}

} // namespace Nmos
