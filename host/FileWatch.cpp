/*
 * Reports which files of a directory changed between two moments by comparing whole contents held
 * in memory. The constructor stores a first picture through Read; Changes takes a second one,
 * walks both maps side by side and then makes the new picture the baseline for its next call.
 * Entries for changed files carry the size, a hash while the file still exists and, with a
 * non-zero cap, the text from UnifiedDiff.
 */
#include "host/FileWatch.h"

#include "host/UnifiedDiff.h"
#include "recorder/Sha256.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nmoshost {

FileWatch::FileWatch(std::string dir, std::size_t diffCap) : m_dir(std::move(dir)), m_diffCap(diffCap)
{
    m_files = Read();
}

// Regular files only; the writer's hidden temporary files are not the
// node's files.
std::map<std::string, std::string> FileWatch::Read() const
{
    std::map<std::string, std::string> files;
    std::error_code error;
    // With the error_code overloads, a directory that cannot be opened gives an empty map instead
    // of an exception, so files that appear there later count as created.
    for (std::filesystem::directory_iterator it(m_dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || !it->is_regular_file(error))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[name] = bytes.str();
    }
    return files;
}

Json FileWatch::Changes()
{
    const std::map<std::string, std::string> now = Read();
    Json changes = Json::array();
    auto entry = [this](const std::string& name, const char* change, const std::string* before,
                        const std::string* after) {
        Json file = Json::object();
        file["name"] = name;
        file["change"] = change;
        file["size"] = after ? after->size() : 0;
        if (after)
            file["sha256"] = vantoro::Sha256Hex(*after);
        if (m_diffCap) {
            const DiffText diff = UnifiedDiff(before ? *before : std::string(), after ? *after : std::string(), name,
                                              m_diffCap, before != nullptr, after != nullptr);
            file["diff"] = diff.text;
            if (diff.cut)
                file["diff_cut"] = true;
        }
        return file;
    };
    auto old = m_files.begin();
    auto cur = now.begin();
    while (old != m_files.end() || cur != now.end()) {
        // Both maps are sorted by name, so the smaller name is missing from the other side. With
        // old a, b and now b, c: a is removed, b is compared, c is created.
        if (cur == now.end() || (old != m_files.end() && old->first < cur->first)) {
            changes.push_back(entry(old->first, "removed", &old->second, nullptr));
            ++old;
        } else if (old == m_files.end() || cur->first < old->first) {
            changes.push_back(entry(cur->first, "created", nullptr, &cur->second));
            ++cur;
        } else {
            if (old->second != cur->second)
                changes.push_back(entry(cur->first, "replaced", &old->second, &cur->second));
            ++old;
            ++cur;
        }
    }
    m_files = now;
    return changes;
}

} // namespace nmoshost
