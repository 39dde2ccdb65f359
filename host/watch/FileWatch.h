#pragma once

// nmos-host, watch: the configuration files a step changed, and their diffs.

// The configuration files a step created, replaced or removed, for the
// "files" event: name, change, size, SHA-256 and, with diffs, a unified
// diff against the previous content.

#include "records/JsonReader.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace nmoshost {

// The largest diff a "files" event carries per file.
constexpr std::size_t kDiffCap = 32768;

class FileWatch {
public:
    // Takes the directory's first picture now. diffCap: 0 for no diffs.
    FileWatch(std::string dir, std::size_t diffCap);

    // The files whose bytes changed since the last call, in name order; an
    // empty array when none did. Host thread only.
    Json Changes();

private:
    // A file as last read; its bytes are read again only when the stamp
    // moved (every step of a large set-up would otherwise reread them all).
    struct Picture {
        std::uintmax_t inode = 0, size = 0;
        std::int64_t modifiedNs = 0, changedNs = 0;
        std::shared_ptr<const std::string> bytes; // shared between pictures, never copied
        bool SameStamp(const Picture& other) const
        {
            return inode == other.inode && size == other.size && modifiedNs == other.modifiedNs &&
                   changedNs == other.changedNs;
        }
    };

    std::map<std::string, Picture> Read() const;

    std::string m_dir;
    std::size_t m_diffCap;
    std::map<std::string, Picture> m_files; // by name
};

} // namespace nmoshost
