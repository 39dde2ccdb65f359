#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Reads a fuzzer's bytes as a stream of small decisions. Every byte string
// is a valid input: past the end every read yields zero. The encoding is
// the one fuzz/make_seeds.py writes.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_pos >= m_size; }

    uint8_t Byte();
    bool Bool() { return (Byte() & 1) != 0; }
    uint16_t U16();
    int32_t I32();
    // A value below count (count > 0).
    size_t Below(size_t count) { return Byte() % count; }

    // A text: a short literal, one of the well-known texts (names that
    // collide on purpose, empty, non-ASCII, invalid UTF-8, enumeration
    // texts), or a long literal of up to 64 KiB.
    std::string Text();

    // An enumeration value: mostly one of the valid ones, sometimes any
    // 32-bit value (the host may send values without a text).
    template <class E, size_t N>
    E Enum(const E (&valid)[N])
    {
        const uint8_t b = Byte();
        if (b >= 0xF0)
            return static_cast<E>(I32());
        return valid[b % N];
    }

    static const std::vector<std::string>& WellKnownTexts();

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace fuzz
