#pragma once

// A number beyond a double in JSON text (1e999, -1e999, a 400-digit
// integer): nlohmann's parse throws out_of_range 406 for it, which carries
// no place. Its event interface gives the place, so the text is parsed
// again through it to find where the number stands.

#include <cstddef>
#include <optional>
#include <string>

namespace nmoshost {

struct NumberOverflow {
    std::size_t offset = 0; // of the number's first byte in the text
    std::string detail;     // "number overflow parsing '1e999'", a long number cut short
};

// The number the parse of text stops at; none when the parse stops at
// something else or not at all. Only worth its cost after a parse threw 406.
std::optional<NumberOverflow> FindNumberOverflow(const std::string& text);

// The id of nlohmann's out_of_range for such a number.
constexpr int kNumberOverflowId = 406;

} // namespace nmoshost
