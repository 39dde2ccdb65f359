/*
 * Keeps up to three node names per host name, one for each media kind, in an ordered map. Set does
 * the writing and also lists the few host names that FindOverlaps must examine, so the report
 * sorts that short list instead of walking the map. Entries are blanked, not erased singly, so a
 * listed name stays findable until Clear.
 */
#include "connection/KindNames.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Nmos {

namespace {

// Kinds 1 to 3 give slots 0 to 2. Other values would index outside the array, so callers test
// Valid first or take the kind from kKinds.
int SlotOf(MediaType_e kind)
{
    return static_cast<int>(kind) - 1;
}

bool Valid(MediaType_e kind)
{
    return kind >= MEDIA_VIDEO && kind <= MEDIA_ANC;
}

// Only names with bytes above 0x7f can be respelled.
bool Ascii(const std::string& name)
{
    // Read as unsigned char: where plain char is signed, a byte such as 0xC3 would be negative and
    // pass as ASCII.
    for (unsigned char c : name) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

int Listed(const std::string (&node)[3])
{
    int listed = 0;
    for (const std::string& name : node)
        listed += name.empty() ? 0 : 1;
    return listed;
}

} // namespace

const MediaType_e KindNames::kKinds[3] = {MEDIA_VIDEO, MEDIA_AUDIO, MEDIA_ANC};

const std::string* KindNames::Set(MediaType_e kind, const std::string& host, const std::string& node,
                                  std::string& previous)
{
    previous.clear();
    Slots* slots = nullptr;
    // A kind out of range writes nothing and adds no entry, but the names already listed still
    // decide the result.
    if (Valid(kind)) {
        slots = &SlotsOf(host);
        std::string& slot = slots->node[SlotOf(kind)];
        previous.swap(slot);
        slot = node;
        // The flag keeps m_noted free of duplicates: a second kind for "cam" makes Listed return 2
        // and notes the name, a third finds it already noted.
        if (!slots->noted && (!Ascii(host) || Listed(slots->node) > 1))
            Note(host, *slots);
    } else {
        const Map::iterator it = m_names.find(host);
        slots = it == m_names.end() ? nullptr : &it->second;
    }
    if (!slots)
        return nullptr;
    for (MediaType_e listed : kKinds) {
        if (!slots->node[SlotOf(listed)].empty())
            return &slots->node[SlotOf(listed)];
    }
    return nullptr;
}

const std::string* KindNames::Find(MediaType_e kind, const std::string& host) const
{
    if (!Valid(kind))
        return nullptr;
    Map::const_iterator it = m_names.find(host);
    if (it == m_names.end() || it->second.node[SlotOf(kind)].empty())
        return nullptr;
    return &it->second.node[SlotOf(kind)];
}

std::vector<MediaType_e> KindNames::KindsOf(const std::string& host) const
{
    std::vector<MediaType_e> kinds;
    Map::const_iterator it = m_names.find(host);
    if (it == m_names.end())
        return kinds;
    for (MediaType_e kind : kKinds) {
        if (!it->second.node[SlotOf(kind)].empty())
            kinds.push_back(kind);
    }
    return kinds;
}

KindNames::Slots& KindNames::SlotsOf(const std::string& host)
{
    // With "a" and "c" listed, "c" again returns at once, "d" goes in at the end, and "b" takes
    // the ordinary search.
    if (!m_names.empty()) {
        const Map::iterator last = std::prev(m_names.end());
        if (last->first == host)
            return last->second;
        if (last->first < host)
            return m_names.emplace_hint(m_names.end(), host, Slots())->second;
    }
    return m_names[host];
}

void KindNames::Note(const std::string& host, Slots& slots)
{
    slots.noted = true;
    m_noted.push_back(host);
}

KindNames::Overlaps KindNames::FindOverlaps() const
{
    Overlaps overlaps;
    std::vector<const Map::value_type*> noted;
    noted.reserve(m_noted.size());
    // This find cannot miss, because names leave the map only in Clear, which empties m_noted too.
    // The pointers hold because map nodes do not move.
    for (const std::string& host : m_noted)
        noted.push_back(&*m_names.find(host));
    std::sort(noted.begin(), noted.end(),
              [](const Map::value_type* a, const Map::value_type* b) { return a->first < b->first; });
    // Walked in ascending order, each group comes out sorted.
    std::map<std::string, std::vector<std::string>> byNode[3];
    for (const Map::value_type* entry : noted) {
        // Counted again, since a name noted as shared may have lost a kind meanwhile.
        if (Listed(entry->second.node) > 1)
            overlaps.shared.push_back(entry->first);
        if (Ascii(entry->first))
            continue;
        for (int slot = 0; slot < 3; ++slot) {
            if (!entry->second.node[slot].empty())
                byNode[slot][entry->second.node[slot]].push_back(entry->first);
        }
    }
    for (int slot = 0; slot < 3; ++slot) {
        for (std::map<std::string, std::vector<std::string>>::value_type& entry : byNode[slot]) {
            if (entry.second.size() > 1)
                overlaps.spelledAlike[slot].push_back(std::move(entry.second));
        }
    }
    return overlaps;
}

KindNames::Cursor::Cursor(const KindNames& names, MediaType_e kind)
    : m_it(names.m_names.begin()), m_end(names.m_names.end()), m_slot(Valid(kind) ? SlotOf(kind) : -1)
{
}

const std::string* KindNames::Cursor::Find(const std::string& host)
{
    if (m_slot < 0)
        return nullptr;
    // Stops on the first name not below host and stays there after a miss, so the next host asked
    // can still match that entry.
    while (m_it != m_end && m_it->first < host)
        ++m_it;
    if (m_it == m_end || m_it->first != host || m_it->second.node[m_slot].empty())
        return nullptr;
    return &m_it->second.node[m_slot];
}

const char* KindWord(MediaType_e kind)
{
    switch (kind) {
    case MEDIA_VIDEO:
        return "video";
    case MEDIA_AUDIO:
        return "audio";
    case MEDIA_ANC:
        return "ancillary";
    }
    return "unknown";
}

std::string KindsPhrase(const std::vector<MediaType_e>& kinds, const char* side)
{
    std::string phrase = "the ";
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Of three kinds, the second is preceded by a comma and the last by "and".
        if (i > 0)
            phrase += i + 1 == kinds.size() ? " and " : ", ";
        phrase += KindWord(kinds[i]);
    }
    return phrase + " " + side;
}

} // namespace Nmos
