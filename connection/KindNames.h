#pragma once

#include "Nmos/Enums.h"

#include <string>
#include <map>
#include <vector>

namespace Nmos {

// The node resource names one side (senders or receivers) gave its host
// names, per media kind: the host may use one name for a video, an audio
// and an ancillary-data resource alike, and each keeps its own node
// resource. Not thread-safe; it changes together with the name maps.
class KindNames {
public:
    // Kinds in the order the listing names them; a name shared by kinds
    // resolves to the first of them where the kind is not known.
    static const MediaType_e kKinds[3];

    // Sets the node name of host under kind (1 to 3); previous receives the
    // name it replaces, empty when there was none. Returns the node name of
    // the first kind listing host afterwards (in the order of kKinds), null
    // when none does.
    const std::string* Set(MediaType_e kind, const std::string& host, const std::string& node, std::string& previous);
    // Null when host is not listed under kind.
    const std::string* Find(MediaType_e kind, const std::string& host) const;
    // The kinds listing host, in the order of kKinds.
    std::vector<MediaType_e> KindsOf(const std::string& host) const;
    // What a listing reports, from one walk of the names.
    struct Overlaps {
        // Per kind (in the order of kKinds), the groups of host names
        // (ascending) that it lists under one node name: names that differ
        // only in bytes that are not UTF-8.
        std::vector<std::vector<std::string>> spelledAlike[3];
        // Host names listed under more than one kind, in ascending order.
        std::vector<std::string> shared;
    };
    Overlaps FindOverlaps() const;
    bool Empty() const { return m_names.empty(); }
    void Clear()
    {
        m_names.clear();
        m_noted.clear();
    }

private:
    struct Slots {
        std::string node[3]; // empty: not listed under that kind
        bool noted = false;  // in m_noted
    };
    typedef std::map<std::string, Slots> Map;

public:
    // Finds the node names of one kind for host names asked in ascending
    // byte order, walking the names once instead of searching each; valid
    // while the names do not change.
    class Cursor {
    public:
        Cursor(const KindNames& names, MediaType_e kind);
        // Null when host is not listed under the kind. host must not sort
        // before the one asked last.
        const std::string* Find(const std::string& host);

    private:
        Map::const_iterator m_it;
        Map::const_iterator m_end;
        int m_slot;
    };

private:
    // The slots of host, new ones when it is not listed yet; a name after
    // all the others goes in at the end without a search.
    Slots& SlotsOf(const std::string& host);
    void Note(const std::string& host, Slots& slots);

    Map m_names;
    // The names FindOverlaps may report, noted as they are set: those with
    // bytes above 0x7f and those once listed under more than one kind. A
    // large listing has few of them, so the report need not walk every name.
    std::vector<std::string> m_noted;
};

// "video", "audio" or "ancillary".
const char* KindWord(MediaType_e kind);
// "the video and audio senders", "the video, audio and ancillary receivers".
std::string KindsPhrase(const std::vector<MediaType_e>& kinds, const char* side);

} // namespace Nmos
