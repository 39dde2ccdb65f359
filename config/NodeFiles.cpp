/*
 * Builds the node, system and general configuration documents as JSON trees and passes each to
 * WriteJsonFile, whose result is returned. While WriteConfigurationFiles runs, that only stages
 * the file; otherwise it replaces the file at once. The node document is a constant template,
 * while the other two are filled from m_generalConfig without checking its values. Since the
 * documents are complete before they are written, an exception during building leaves the file
 * untouched.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace Nmos {

// m_mutex held (StartNmos). The node library fills the template itself.
bool VantoroNmosBroadcaster::CreateNodeJson()
{
    nlohmann::json endpoint = nlohmann::json::object();
    endpoint[Key(NODE_JSON_PORT)] = "";
    endpoint[Key(NODE_JSON_PROTOCOL)] = "";

    nlohmann::json api = nlohmann::json::object();
    // A list with one endpoint, whose port and protocol are empty strings.
    api[Key(NODE_JSON_ENDPOINTS)] = nlohmann::json::array({endpoint});
    api[Key(NODE_JSON_VERSIONS)] = nlohmann::json::array({"v1.2", "v1.3"});

    nlohmann::json data = nlohmann::json::object();
    data[Key(NODE_JSON_API)] = api;
    // Empty members are given their type explicitly, object or array, because a default json value
    // would be dumped as null.
    data[Key(COMMON_CAPS)] = nlohmann::json::object();
    data[Key(NODE_JSON_CLOCKS)] = nlohmann::json::array();
    data[Key(COMMON_DESCRIPTION)] = "";
    data[Key(NODE_JSON_HOSTNAME)] = "";
    data[Key(COMMON_HREF)] = "";
    data[Key(COMMON_ID)] = "";
    data[Key(NODE_JSON_INTERFACES)] = nlohmann::json::array();
    data[Key(COMMON_LABEL)] = "";
    data[Key(NODE_JSON_SERVICES)] = nlohmann::json::array();
    data[Key(COMMON_TAGS)] = nlohmann::json::object();
    data[Key(COMMON_VERSION)] = "";

    nlohmann::json document;
    document[Key(COMMON_DATA)] = data;
    document[Key(COMMON_TYPE)] = "node";
    return WriteJsonFile("node.json", document);
}

// m_mutex held (StartNmos).
bool VantoroNmosBroadcaster::CreateSystemJson()
{
    // Stays an empty array when no interface is configured; otherwise it keeps the configured
    // order.
    nlohmann::json interfaces = nlohmann::json::array();
    for (const GeneralConfig_t::EthNic_t& nic : m_generalConfig.interfaces) {
        std::string mac = nic.mac_address.ToString(true);
        // The file uses hyphens between the bytes: "0a:1b" becomes "0a-1b".
        std::replace(mac.begin(), mac.end(), ':', '-');
        nlohmann::json entry = nlohmann::json::object();
        entry[Key(COMMON_ALIAS_NAME)] = nic.alias_name;
        entry[Key(SYSTEM_IP_ADDRESS)] = nic.ip_address.ToString();
        entry[Key(SYSTEM_MAC_ADDRESS)] = mac;
        entry[Key(COMMON_NAME)] = nic.name;
        interfaces.push_back(entry);
    }

    nlohmann::json hw = nlohmann::json::object();
    hw[Key(SYSTEM_NET_INTERFACE_NAME)] = interfaces;
    // Follows the redundancy flag, not the number of interfaces listed above.
    hw[Key(SYSTEM_NUM_CONTROL_INTERFACES)] = m_generalConfig.redundant_interfaces ? 2 : 1;

    nlohmann::json document;
    document[Key(SYSTEM_HW_INTERFACE)] = hw;
    return WriteJsonFile("system.json", document);
}

// m_mutex held (StartNmos).
bool VantoroNmosBroadcaster::CreateConfigJson()
{
    const GeneralConfig_t& config = m_generalConfig;

    nlohmann::json dnsSd = nlohmann::json::object();
    dnsSd[Key(GENERAL_DNS_IP)] = config.dns_ip;
    dnsSd[Key(GENERAL_DOMAIN_NAME)] = config.domain_name;
    dnsSd[Key(GENERAL_ENABLE_MULTICAST)] = config.enable_multicast;
    dnsSd[Key(GENERAL_ENABLE_UNICAST)] = config.enable_unicast;
    // Only mode 1 writes a fixed registry; for other modes the key is absent, not null.
    if (config.registry_mode == 1) {
        nlohmann::json reg = nlohmann::json::object();
        // The host key is present with a null value, and the registry is given by ip and port.
        reg[Key(GENERAL_HOST)] = nullptr;
        reg[Key(GENERAL_IP)] = config.ip;
        reg[Key(GENERAL_PORT)] = config.port;
        reg[Key(GENERAL_SECURE)] = false;
        reg[Key(GENERAL_VERSION)] = "v1.3";
        dnsSd[Key(GENERAL_REG)] = reg;
    }

    nlohmann::json is09 = nlohmann::json::object();
    is09[Key(GENERAL_ENABLE)] = "true";

    nlohmann::json node = nlohmann::json::object();
    node[Key(GENERAL_HOST_NAME)] = config.host_name;
    node[Key(GENERAL_NODE_PORT)] = config.node_port;
    node[Key(GENERAL_PTP_DOMAIN_NUMBER)] = config.ptp_domain_number;
    node[Key(GENERAL_USE_DETERMINISTIC_UUIDS)] = true;
    node[Key(GENERAL_UUID_MATCH_NIC)] = config.uuid_match_nic;

    nlohmann::json document;
    document[Key(GENERAL_DNS_SD)] = dnsSd;
    document[Key(GENERAL_IS_09)] = is09;
    document[Key(GENERAL_NODE)] = node;
    // The first name must stay the one CreateSystemJson writes, so rename both together.
    document[Key(GENERAL_PATCH_CONFIGS)] = nlohmann::json::array({"system.json", "product.json"});
    return WriteJsonFile("config.json", document);
}

} // namespace Nmos
