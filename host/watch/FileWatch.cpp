// nmos-host, watch: the configuration files a step changed, and their diffs.

#include "host/watch/FileWatch.h"

#include "host/watch/UnifiedDiff.h"
#include "recorder/Sha256.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nmoshost {

// Tells which regular files in one directory changed between two calls. The constructor stores a
// first picture of the directory; Changes takes a new one, compares the two in name order and then
// keeps the new one as the next baseline. The stored picture also serves Read as a cache, from
// which it takes the bytes of files whose stamp has not moved.
FileWatch::FileWatch(std::string dir, std::size_t diffCap) : m_dir(std::move(dir)), m_diffCap(diffCap)
{
    m_files = Read();
}

// Regular files only; the writer's hidden temporary files are not the
// node's files.
std::map<std::string, FileWatch::Picture> FileWatch::Read() const
{
    std::map<std::string, Picture> files;
    std::error_code error;
    // The error_code forms do not throw: a directory that cannot be opened gives an empty map.
    for (std::filesystem::directory_iterator it(m_dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat info {};
        if (name.empty() || name[0] == '.' || ::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        Picture picture;
        picture.inode = info.st_ino;
        picture.size = static_cast<std::uintmax_t>(info.st_size);
        // Widened to 64 bits before the multiplication; 2 s and 5 ns become 2000000005.
        picture.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        picture.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        const auto known = m_files.find(name);
        // Sharing the pointer saves the read and also lets Changes see at once that the content is
        // the same.
        if (known != m_files.end() && known->second.SameStamp(picture)) {
            picture.bytes = known->second.bytes;
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            picture.bytes = std::make_shared<const std::string>(bytes.str());
        }
        files[name] = std::move(picture);
    }
    return files;
}

Json FileWatch::Changes()
{
    std::map<std::string, Picture> now = Read();
    Json changes = Json::array();
    auto entry = [this](const std::string& name, const char* change, const std::string* before,
                        const std::string* after) {
        Json file = Json::object();
        file["name"] = name;
        file["change"] = change;
        // A removed file has no after, so it reports size 0 and no hash.
        file["size"] = after ? after->size() : 0;
        if (after)
            file["sha256"] = vantoro::Sha256Hex(*after);
        if (m_diffCap) {
            // The two flags keep a missing file apart from an empty one, since both are passed as
            // empty text.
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
        // Both maps are sorted by name, so one walk in step is enough. With a and b before and b
        // and c now, a is removed, b is compared and c is created.
        if (cur == now.end() || (old != m_files.end() && old->first < cur->first)) {
            changes.push_back(entry(old->first, "removed", old->second.bytes.get(), nullptr));
            ++old;
        } else if (old == m_files.end() || cur->first < old->first) {
            changes.push_back(entry(cur->first, "created", nullptr, cur->second.bytes.get()));
            ++cur;
        } else {
            // Equal pointers settle it without looking at the bytes. A file rewritten with the
            // same content has a new stamp but equal bytes, and is not reported.
            if (old->second.bytes != cur->second.bytes && *old->second.bytes != *cur->second.bytes)
                changes.push_back(entry(cur->first, "replaced", old->second.bytes.get(), cur->second.bytes.get()));
            ++old;
            ++cur;
        }
    }
    // Only after the walk, since old and the pointers given to entry lead into the previous map.
    m_files = std::move(now);
    return changes;
}

} // namespace nmoshost
