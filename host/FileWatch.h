#pragma once

// The configuration files a step created, replaced or removed, for the
// "files" event: name, change, size, SHA-256 and, with diffs, a unified
// diff against the previous content.

#include "host/JsonReader.h"

#include <cstddef>
#include <map>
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
    std::map<std::string, std::string> Read() const;

    std::string m_dir;
    std::size_t m_diffCap;
    std::map<std::string, std::string> m_files; // name to bytes
};

} // namespace nmoshost
