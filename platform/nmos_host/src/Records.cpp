/*
 * Compares configuration records field by field to tell whether two of them differ. The connection
 * record is compared through tuples of references, the general record through a chain of equality
 * tests with element-wise comparison of its two lists. A new field takes part in the comparison
 * only once it is added here.
 */
#include "Nmos/Records.h"

#include <tuple>

namespace Nmos {
namespace {

// std::tie stores references into c, so the result must not outlive the record.
auto Fields(const ConnectionConfig_t& c)
{
    return std::tie(c.rtp_payload, c.source_port, c.destination_ip, c.destination_port, c.enabled,
                    c.ext_privacy_protocol, c.ext_privacy_mode, c.ext_privacy_iv, c.ext_privacy_key_generator,
                    c.ext_privacy_key_version, c.ext_privacy_key_id, c.ext_privacy_ecdh_sender_public_key,
                    c.ext_privacy_ecdh_receiver_public_key, c.ext_privacy_ecdh_curve);
}

bool Equal(const GeneralConfig_t::EthNic_t& a, const GeneralConfig_t::EthNic_t& b)
{
    return a.name == b.name && a.alias_name == b.alias_name && a.mac_address == b.mac_address &&
           a.ip_address == b.ip_address;
}

bool Equal(const GeneralConfig_t::Clock_t& a, const GeneralConfig_t::Clock_t& b)
{
    return a.name == b.name && a.ref_type == b.ref_type;
}

// Order counts: the same elements in another sequence make the lists differ.
template <class T>
bool EqualLists(const std::vector<T>& a, const std::vector<T>& b)
{
    // Equal sizes keep b[i] in range in the loop below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Equal(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace

bool ConnectionConfig_t::operator!=(const ConnectionConfig_t& other) const
{
    return Fields(*this) != Fields(other);
}

bool GeneralConfig_t::operator!=(const GeneralConfig_t& o) const
{
    const bool same = label == o.label && node_port == o.node_port && host_name == o.host_name && port == o.port &&
                      ip == o.ip && registry_mode == o.registry_mode && ptp_domain_number == o.ptp_domain_number &&
                      uuid_match_nic == o.uuid_match_nic && enable_multicast == o.enable_multicast &&
                      enable_unicast == o.enable_unicast && redundant_interfaces == o.redundant_interfaces &&
                      domain_name == o.domain_name && dns_ip == o.dns_ip && EqualLists(interfaces, o.interfaces) &&
                      EqualLists(clocks, o.clocks);
    return !same;
}

} // namespace Nmos
