#include "config/TransportLegs.h"

#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

namespace Nmos {
namespace {

struct PepField {
    SenderCharacteristics_e key;
    std::string ConnectionConfig_t::*value;
};

const PepField kPepFields[] = {
    {SENDER_EXT_PRIVACY_PROTOCOL, &ConnectionConfig_t::ext_privacy_protocol},
    {SENDER_EXT_PRIVACY_MODE, &ConnectionConfig_t::ext_privacy_mode},
    {SENDER_EXT_PRIVACY_IV, &ConnectionConfig_t::ext_privacy_iv},
    {SENDER_EXT_PRIVACY_KEY_GENERATOR, &ConnectionConfig_t::ext_privacy_key_generator},
    {SENDER_EXT_PRIVACY_KEY_VERSION, &ConnectionConfig_t::ext_privacy_key_version},
    {SENDER_EXT_PRIVACY_KEY_ID, &ConnectionConfig_t::ext_privacy_key_id},
    {SENDER_EXT_PRIVACY_ECDH_SENDER_PUBLIC_KEY, &ConnectionConfig_t::ext_privacy_ecdh_sender_public_key},
    {SENDER_EXT_PRIVACY_ECDH_RECEIVER_PUBLIC_KEY, &ConnectionConfig_t::ext_privacy_ecdh_receiver_public_key},
    {SENDER_EXT_PRIVACY_ECDH_CURVE, &ConnectionConfig_t::ext_privacy_ecdh_curve},
};

const std::string& AddressKey(LegSide side)
{
    return side == LegSide::SENDER ? Key(SENDER_DESTINATION_IP) : Key(TRANSPORT_MULTICAST_IP);
}

// One array per key, filled with the listed legs before it is stored: the
// entry is searched once per key, not once per key and leg.
template <class Value>
nlohmann::json PerLeg(const Value& first, const Value& second, bool redundant)
{
    nlohmann::json values = nlohmann::json::array();
    values.get_ref<nlohmann::json::array_t&>().reserve(redundant ? 2 : 1);
    values.push_back(first);
    if (redundant)
        values.push_back(second);
    return values;
}

} // namespace

void AddTransportLegs(nlohmann::json& entry, LegSide side, const ConnectionConfig_t (&legs)[2],
                      const std::string (&bindings)[2], bool redundant)
{
    entry[Key(SENDER_RTP_PAYLOAD)] = PerLeg(legs[0].rtp_payload, legs[1].rtp_payload, redundant);
    if (side == LegSide::SENDER)
        entry[Key(SENDER_SOURCE_PORT)] = PerLeg(legs[0].source_port, legs[1].source_port, redundant);
    entry[AddressKey(side)] = PerLeg(legs[0].destination_ip.ToString(),
                                     redundant ? legs[1].destination_ip.ToString() : std::string(), redundant);
    entry[Key(SENDER_DESTINATION_PORT)] = PerLeg(legs[0].destination_port, legs[1].destination_port, redundant);
    for (const PepField& field : kPepFields)
        entry[Key(field.key)] = PerLeg(legs[0].*field.value, legs[1].*field.value, redundant);
    entry[Key(COMMON_INTERFACE_BINDINGS)] = PerLeg(bindings[0], bindings[1], redundant);
    entry[Key(SENDER_ENABLE_ON_STARTUP)] = legs[0].enabled || legs[1].enabled;
}

std::string ResourceId(const char* prefix, unsigned long index)
{
    return prefix + std::to_string(index);
}

} // namespace Nmos
