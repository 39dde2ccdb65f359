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
class SenderIndex {
public:
    explicit SenderIndex(vantoro::nmos::Node* node);

    vantoro::nmos::Node* node() const { return m_node; }
    // Null when no sender has the name. Not thread-safe (one caller, under
    // m_mutex).
    vantoro::nmos::Sender* Find(const std::string& name) const;

private:
    struct Entry {
        std::size_t at; // the name in m_names
        std::size_t size;
        vantoro::nmos::Sender* sender;
    };
    std::string_view NameOf(const Entry& entry) const { return std::string_view(m_names).substr(entry.at, entry.size); }

    vantoro::nmos::Node* m_node;
    // By name, then node order. The names are copied side by side: each
    // sender is read once, and the lookups compare within one block.
    std::vector<Entry> m_senders;
    std::string m_names;
    // Where the last lookup ended: a start asks in ascending name order, so
    // the next answer is usually the next entry.
    mutable size_t m_next = 0;
};

} // namespace Nmos
