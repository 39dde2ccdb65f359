#pragma once

// Appending a line to a recording whole or not at all. The recorder and
// nmos-host (its simulation notes) append to the same file through their
// own descriptors; each append holds an exclusive flock on the file, so that
// a line the disk takes only in part can be cut off again before the other
// writer appends after it.

#include <cstdint>
#include <string>

namespace nmoshost {

enum class Appended {
    Whole,
    Nothing, // none of it stays in the file
    Torn,    // a part stays that could not be cut off: end it before the next line
};

struct AppendResult {
    Appended appended = Appended::Nothing;
    int error = 0;     // errno when not whole
    int64_t size = -1; // the file's size after it, -1 when unknown
};

// fd: opened with O_APPEND. Any thread; blocks only while the other writer
// appends a line. Does not throw.
AppendResult AppendWhole(int fd, const std::string& bytes);

} // namespace nmoshost
