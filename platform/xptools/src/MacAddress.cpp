/*
 * Converts between 17-character MAC text and six bytes, the first group in byte 0.
 */
#include "XP/MacAddress.h"

#include <cctype>
#include <cstdio>

namespace XP {

CMacAddress::CMacAddress() : m_bytes{} {}

CMacAddress::CMacAddress(const std::string& text) : m_bytes{}
{
    Parse(text, *this);
}

bool CMacAddress::Parse(const std::string& text, CMacAddress& out)
{
    if (text.size() != 17)
        return false;
    std::array<uint8_t, 6> bytes{};
    for (std::size_t group = 0; group < 6; ++group) {
        // Two digits plus a separator per group: group 5 starts at 15 and ends at 16, the last
        // index the length check allows.
        const std::size_t at = group * 3;
        if (group > 0 && text[at - 1] != ':' && text[at - 1] != '-')
            return false;
        // Checked before stoul, which throws on non-digits and would accept a sign, as in "+5".
        if (!std::isxdigit(static_cast<unsigned char>(text[at])) ||
            !std::isxdigit(static_cast<unsigned char>(text[at + 1])))
            return false;
        bytes[group] = static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16));
    }
    // Stored only after every group passed, so bad text leaves out unchanged.
    out.m_bytes = bytes;
    return true;
}

std::string CMacAddress::ToString(bool upper) const
{
    char text[18];
    std::snprintf(text, sizeof text, upper ? "%02X:%02X:%02X:%02X:%02X:%02X" : "%02x:%02x:%02x:%02x:%02x:%02x",
                  m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3], m_bytes[4], m_bytes[5]);
    return text;
}

} // namespace XP
