#pragma once

// Reading a recording back. A recording comes from a device in the field
// and is read as untrusted input: every line is parsed with its nesting
// bounded and every member the replay reads is checked for its type, so
// that a damaged or hostile line is skipped with the reason, never a crash.

#include "records/JsonReader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace nmoshost {

// Arrays and objects deeper than this make a line unreadable. The deepest
// line the recorder writes (a peer-to-peer status) nests about ten deep.
constexpr int kRecordingDepthLimit = 64;

// A complete line the replay cannot use, and why.
struct UnreadableLine {
    std::size_t number = 0; // from 1
    std::string why;
};

// The lines of a recording file, parsed and checked.
struct RecordingLines {
    std::vector<Json> lines;
    std::vector<std::size_t> lineNumbers; // from 1, per parsed line
    std::size_t cutLine = 0;              // the incomplete last line, 0 when none
    std::vector<UnreadableLine> unreadable;
    bool continued = false; // a file begun at the size limit
    std::string continues;  // where its beginning went
};

// Throws FileError when the file cannot be read or is no recording: empty,
// no "recording" header on its first line, or nothing after the header.
RecordingLines ReadRecording(const std::string& path);
// The same for the text of a file; file names it in messages.
RecordingLines ReadRecordingText(const std::string& text, const std::string& file);

// Why a parsed line cannot be used (a member missing or of another type
// than the replay reads), or an empty string.
std::string ProblemOf(const Json& line);

} // namespace nmoshost
