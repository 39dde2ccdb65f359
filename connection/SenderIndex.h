#pragma once

#include "vantoro/nmos.h"

#include <string>
#include <string_view>
#include <vector>

namespace Nmos {

// One node's senders by name, for the pushes of a whole start: the first
// of equal names is kept, as a walk of senders() finds it. It points into
// the node, so it lives only as long as the caller holds m_mutex (StopNmos,
// the only destroyer of a node, takes it too), and lookups through it check
// first that it still indexes the published node.
//
// A node lists its senders in ascending name order, each name once. The
// index relies on that order only as far as it has checked it, and checks
// it as the lookups go: each sender is read just before its push reads it
// again, rather than once for the index and once more long after. Where the
// order breaks, the index sorts a copy of the names and answers from that.
class SenderIndex {
public:
    explicit SenderIndex(vantoro::nmos::Node* node);
    // Indexes senders as those of node; senders must outlive the index and
    // stay as they are.
    SenderIndex(vantoro::nmos::Node* node, const std::vector<vantoro::nmos::Sender*>& senders);

    vantoro::nmos::Node* node() const { return m_node; }
    // Null when no sender has the name. A lookup may check more of the
    // order or sort the copy, hence const with mutable state. Not
    // thread-safe (one caller, under m_mutex).
    vantoro::nmos::Sender* Find(const std::string& name) const;

private:
    struct Entry {
        std::size_t at; // the name in m_names
        std::size_t size;
        vantoro::nmos::Sender* sender;
    };
    std::string_view NameOf(const Entry& entry) const { return std::string_view(m_names).substr(entry.at, entry.size); }

    const std::string& NameAt(std::size_t position) const { return (*m_list)[position]->name(); }
    // Checks one more sender against the one before it: false at the end
    // of the list, or when the order breaks (the copy is then sorted).
    bool CheckNext() const;
    void Sort() const;
    vantoro::nmos::Sender* FindSorted(const std::string& name) const;

    vantoro::nmos::Node* m_node;
    const std::vector<vantoro::nmos::Sender*>* m_list;
    // The first m_checked senders are known to ascend strictly.
    mutable std::size_t m_checked = 0;
    // Where the last lookup ended (in the list, or in m_senders once
    // sorted): a start asks in ascending name order, so the next answer is
    // usually the next sender.
    mutable std::size_t m_next = 0;
    mutable bool m_sorted = false;
    // Only once the order broke: by name, then node order, the names
    // copied side by side.
    mutable std::vector<Entry> m_senders;
    mutable std::string m_names;
};

} // namespace Nmos
