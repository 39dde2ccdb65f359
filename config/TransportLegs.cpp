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

void AppendLeg(nlohmann::json& entry, LegSide side, const ConnectionConfig_t& leg, const std::string& binding)
{
    entry[Key(SENDER_RTP_PAYLOAD)].push_back(leg.rtp_payload);
    if (side == LegSide::SENDER)
        entry[Key(SENDER_SOURCE_PORT)].push_back(leg.source_port);
    entry[AddressKey(side)].push_back(leg.destination_ip.ToString());
    entry[Key(SENDER_DESTINATION_PORT)].push_back(leg.destination_port);
    for (const PepField& field : kPepFields)
        entry[Key(field.key)].push_back(leg.*field.value);
    entry[Key(COMMON_INTERFACE_BINDINGS)].push_back(binding);
}

} // namespace

void AddTransportLegs(nlohmann::json& entry, LegSide side, const ConnectionConfig_t (&legs)[2],
                      const std::string (&bindings)[2], bool redundant)
{
    entry[Key(SENDER_RTP_PAYLOAD)] = nlohmann::json::array();
    if (side == LegSide::SENDER)
        entry[Key(SENDER_SOURCE_PORT)] = nlohmann::json::array();
    entry[AddressKey(side)] = nlohmann::json::array();
    entry[Key(SENDER_DESTINATION_PORT)] = nlohmann::json::array();
    for (const PepField& field : kPepFields)
        entry[Key(field.key)] = nlohmann::json::array();
    entry[Key(COMMON_INTERFACE_BINDINGS)] = nlohmann::json::array();

    AppendLeg(entry, side, legs[0], bindings[0]);
    if (redundant)
        AppendLeg(entry, side, legs[1], bindings[1]);
    entry[Key(SENDER_ENABLE_ON_STARTUP)] = legs[0].enabled || legs[1].enabled;
}

std::string ResourceId(const char* prefix, unsigned long index)
{
    return prefix + std::to_string(index);
}

} // namespace Nmos
