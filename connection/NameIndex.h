#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Nmos {

// Reverse index of the sender and receiver name maps: node resource name to
// the host names that map to it. Answers exactly as a walk of the maps by
// value would: a receiver match wins, and within a map the host name that
// sorts first. A pair may be held by more than one map of a side (the
// kind-less map and a per-kind one); it stays until each has let it go.
// Not thread-safe; it changes together with the name maps.
class NameIndex {
public:
    enum Side { SENDERS, RECEIVERS };

    void Add(Side side, const std::string& nodeName, const std::string& hostName);
    // Add for each (node name, host name) pair. Pairs in ascending order
    // that sort after those already held go in without a search.
    void AddInOrder(Side side, const std::vector<std::pair<const std::string*, const std::string*>>& pairs);
    bool Empty(Side side) const { return (side == SENDERS ? m_senders : m_receivers).empty(); }
    void Remove(Side side, const std::string& nodeName, const std::string& hostName);
    void Clear();

    // False when no host name maps to nodeName.
    bool Find(const std::string& nodeName, std::string& hostName) const;

private:
    // Node name to host names, each with the number of maps holding the pair.
    typedef std::map<std::string, std::map<std::string, unsigned int>> Index;
    Index& Of(Side side) { return side == SENDERS ? m_senders : m_receivers; }

    Index m_senders;
    Index m_receivers;
};

} // namespace Nmos
