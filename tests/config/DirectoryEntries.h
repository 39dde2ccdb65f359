/*
 * Collects the names in a directory into a set, so tests can compare a listing regardless of
 * readdir order; a directory that can't be opened gives an empty set.
 */
#pragma once

#include <dirent.h>

#include <set>
#include <string>

namespace testsupport {

// Names in a directory, without "." and "..".
inline std::set<std::string> DirectoryEntries(const std::string& path)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

} // namespace testsupport
