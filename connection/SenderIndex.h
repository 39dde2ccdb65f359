#pragma once

#include "vantoro/nmos.h"

#include <string>
#include <string_view>
#include <utility>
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
    vantoro::nmos::Node* m_node;
    // By name, then node order.
    std::vector<std::pair<std::string_view, vantoro::nmos::Sender*>> m_senders;
    // Where the last lookup ended: a start asks in ascending name order, so
    // the next answer is usually the next entry.
    mutable size_t m_next = 0;
};

} // namespace Nmos
