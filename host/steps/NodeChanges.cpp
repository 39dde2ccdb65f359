// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/NodeChanges.h"

#include "host/steps/Diagnostics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace nmoshost {

namespace {

// The state's lists of named resources, in the order the page shows them.
const char* const kResourceLists[] = {"devices", "sources", "flows", "senders", "receivers", "inputs", "outputs"};
// Added or removed resources of one list are named one by one up to this
// many; beyond it a line counts them.
const std::size_t kNamedOneByOne = 10;
const std::size_t kValueShown = 120;

// A value as the line shows it: a text bare (quoted only when empty), any
// other value as compact JSON, cut when long.
std::string Shown(const Json& value)
{
    std::string text = value.is_string() && !value.get<std::string>().empty()
                           ? value.get<std::string>()
                           : value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kValueShown)
        text = text.substr(0, kValueShown) + "…";
    return text;
}

class Collector {
public:
    explicit Collector(std::size_t limit) : m_limit(limit) {}

    void Add(std::string line)
    {
        ++m_count;
        if (m_lines.size() < m_limit)
            m_lines.push_back(std::move(line));
    }

    // where: what the line is about ("video_sender_vs1", "video_sender_vs1
    // leg 0", "" for the node); path: the member in it, dotted.
    void Value(const std::string& where, const std::string& path, const Json& before, const Json& after)
    {
        if (before == after)
            return;
        if (before.is_object() && after.is_object()) {
            for (auto it = before.begin(); it != before.end(); ++it) {
                const auto other = after.find(it.key());
                if (other == after.end())
                    Add(Line(where, Join(path, it.key())) + " removed");
                else
                    Value(where, Join(path, it.key()), it.value(), *other);
            }
            for (auto it = after.begin(); it != after.end(); ++it) {
                if (!before.contains(it.key()))
                    Add(Line(where, Join(path, it.key())) + " set to " + Shown(it.value()));
            }
            return;
        }
        // A member that appears (ptp once set): its members one by one.
        if (before.is_null() && after.is_object() && !after.empty()) {
            Value(where, path, Json::object(), after);
            return;
        }
        if (before.is_array() && after.is_array()) {
            if (path == "legs" && before.size() == after.size()) {
                for (std::size_t i = 0; i < before.size(); ++i)
                    Value(where + " leg " + std::to_string(i), "", before[i], after[i]);
                return;
            }
            // A list that grew at its end (events, peer calls): what came.
            if (after.size() > before.size() && std::equal(before.begin(), before.end(), after.begin())) {
                for (std::size_t i = before.size(); i < after.size(); ++i)
                    Add(Line(where, path) + " added " + Shown(after[i]));
                return;
            }
        }
        Add(Line(where, path) + " " + Shown(before) + " to " + Shown(after));
    }

    void Resources(const char* list, const Json& before, const Json& after)
    {
        std::map<std::string, const Json*> was, is;
        for (const Json* side : {&before, &after}) {
            if (!side->is_array())
                continue;
            for (const Json& resource : *side) {
                if (resource.is_object())
                    (side == &before ? was : is)[resource.value("name", std::string())] = &resource;
            }
        }
        std::vector<std::string> added, removed;
        for (const auto& entry : is) {
            if (!was.count(entry.first))
                added.push_back(entry.first);
        }
        for (const auto& entry : was) {
            const auto now = is.find(entry.first);
            if (now == is.end()) {
                removed.push_back(entry.first);
                continue;
            }
            Json a = *entry.second, b = *now->second;
            a.erase("name");
            b.erase("name");
            Value(entry.first, "", a, b);
        }
        Listed(list, added, "added");
        Listed(list, removed, "removed");
    }

    std::vector<std::string> Lines()
    {
        if (m_count > m_lines.size())
            m_lines.push_back("and " + Counted(m_count - m_lines.size(), "more change", "more changes"));
        return m_lines;
    }

private:
    static std::string Line(const std::string& where, const std::string& path)
    {
        return path.empty() ? where : where.empty() ? path : where + " " + path;
    }
    static std::string Join(const std::string& path, const std::string& member)
    {
        return path.empty() ? member : path + "." + member;
    }

    void Listed(const char* list, const std::vector<std::string>& names, const char* what)
    {
        if (names.size() <= kNamedOneByOne) {
            for (const std::string& name : names)
                Add(name + " " + what);
            return;
        }
        std::string first;
        for (std::size_t i = 0; i < 3; ++i)
            first += (first.empty() ? "" : ", ") + names[i];
        Add(std::to_string(names.size()) + " " + list + " " + what + ": " + first + " and " +
            std::to_string(names.size() - 3) + " more");
    }

    std::size_t m_limit;
    std::size_t m_count = 0;
    std::vector<std::string> m_lines;
};

} // namespace

std::vector<std::string> NodeChanges(const Json& before, const Json& after, std::size_t limit)
{
    Collector changes(limit);
    if (!before.is_object() && !after.is_object())
        return {};
    if (!after.is_object()) {
        changes.Add("the node is gone");
        return changes.Lines();
    }
    const Json none = Json::object();
    const Json& was = before.is_object() ? before : none;
    if (!before.is_object())
        changes.Add("a node was created");
    for (const char* list : kResourceLists)
        changes.Resources(list, was.contains(list) ? was.at(list) : Json::array(),
                          after.contains(list) ? after.at(list) : Json::array());
    // The node's own members: running, registered, ptp, vpid, events, ...
    for (auto it = after.begin(); it != after.end(); ++it) {
        bool resources = false;
        for (const char* list : kResourceLists)
            resources = resources || it.key() == list;
        if (resources)
            continue;
        if (!before.is_object()) {
            // A new node: only what is set.
            if (it.value().is_primitive() && !it.value().is_null())
                changes.Add(it.key() + " " + Shown(it.value()));
            continue;
        }
        const auto old = was.find(it.key());
        changes.Value("", it.key(), old == was.end() ? Json() : *old, it.value());
    }
    return changes.Lines();
}

} // namespace nmoshost
