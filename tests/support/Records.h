/*
 * Builds a configuration record in memory, so tests need no real network interfaces.
 */
#pragma once

#include "Nmos/Records.h"

#include <string>

namespace testsupport {

// A general configuration with interfaces eth0, eth1, ... at
// 192.168.1.10, 192.168.2.10, ...
inline Nmos::GeneralConfig_t GeneralConfig(const std::string& label, const std::string& hostName, bool redundant,
                                           int interfaceCount)
{
    Nmos::GeneralConfig_t g;
    g.label = label;
    g.host_name = hostName;
    g.redundant_interfaces = redundant;
    // A count of zero or less leaves the list empty.
    for (int i = 0; i < interfaceCount; ++i) {
        Nmos::GeneralConfig_t::EthNic_t nic;
        nic.name = "eth" + std::to_string(i);
        nic.alias_name = nic.name;
        // Index 0 gives third octet 1 and index 254 gives 255, so a count above 255 would leave
        // the valid range.
        nic.ip_address = XP::CIpAddress("192.168." + std::to_string(i + 1) + ".10");
        g.interfaces.push_back(nic);
    }
    return g;
}

} // namespace testsupport
