#pragma once

#include "XP/Export.h"

#include <array>
#include <cstdint>
#include <string>

namespace XP {

class XP_API CMacAddress {
public:
    CMacAddress();
    CMacAddress(const std::string& text);

    // Six two-digit hexadecimal groups joined by ":"; upper-case digits when
    // upper is true.
    std::string ToString(bool upper) const;

    // Accepts ":" or "-" separators.
    static bool Parse(const std::string& text, CMacAddress& out);

    bool operator==(const CMacAddress& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const CMacAddress& other) const { return m_bytes != other.m_bytes; }

private:
    std::array<uint8_t, 6> m_bytes;
};

} // namespace XP
