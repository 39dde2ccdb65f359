#pragma once

// nmos-host, watch: the configuration files a step changed, and their diffs.

// A unified diff of two texts, line by line, as diff -u writes it.

#include <cstddef>
#include <string>

namespace nmoshost {

struct DiffText {
    std::string text; // empty when the texts are equal
    bool cut = false; // text stops at the cap, at a line end
};

// name labels both sides ("--- a/name", "+++ b/name"); an empty side (a
// file created or removed) is "/dev/null". context: unchanged lines kept
// around each change.
DiffText UnifiedDiff(const std::string& before, const std::string& after, const std::string& name,
                     std::size_t cap, bool beforeExists = true, bool afterExists = true, std::size_t context = 3);

} // namespace nmoshost
