#pragma once

#include "XP/Export.h"

#include <cstdint>
#include <string>

namespace XP {

// IPv4 address value; "0.0.0.0" by default and for text that does not parse.
class XP_API CIpAddress {
public:
    CIpAddress();
    CIpAddress(const std::string& dotted);
    CIpAddress(const char* dotted);

    // Dotted text; with padded true every group has three digits.
    std::string GetIp(bool padded) const;
    std::string ToString() const { return GetIp(false); }
    operator std::string() const { return GetIp(false); }

    uint32_t GetValue() const { return m_value; }
    static bool Parse(const std::string& dotted, CIpAddress& out);

    bool operator==(const CIpAddress& other) const { return m_value == other.m_value; }
    bool operator!=(const CIpAddress& other) const { return m_value != other.m_value; }

private:
    uint32_t m_value; // host byte order
};

} // namespace XP
