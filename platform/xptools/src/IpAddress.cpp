/*
 * Converts IPv4 addresses between dotted text and a host-order integer whose top byte is the first
 * octet.
 */
#include "XP/IpAddress.h"

#include <arpa/inet.h>

#include <cstdio>

namespace XP {

CIpAddress::CIpAddress() : m_value(0) {}

CIpAddress::CIpAddress(const std::string& dotted) : m_value(0)
{
    Parse(dotted, *this);
}

CIpAddress::CIpAddress(const char* dotted) : CIpAddress(std::string(dotted ? dotted : "")) {}

bool CIpAddress::Parse(const std::string& dotted, CIpAddress& out)
{
    in_addr addr{};
    // On failure out stays untouched, so a constructor given bad text keeps 0.
    if (inet_pton(AF_INET, dotted.c_str(), &addr) != 1)
        return false;
    out.m_value = ntohl(addr.s_addr);
    return true;
}

std::string CIpAddress::GetIp(bool padded) const
{
    char text[16];
    std::snprintf(text, sizeof text, padded ? "%03u.%03u.%03u.%03u" : "%u.%u.%u.%u", (m_value >> 24) & 0xffu,
                  (m_value >> 16) & 0xffu, (m_value >> 8) & 0xffu, m_value & 0xffu);
    return text;
}

} // namespace XP
