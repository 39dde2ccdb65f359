/*
 * Turns the two connection legs of a record into parallel arrays, one array per member instead of
 * one object per leg. The sender and receiver builders call AddTransportLegs last for the legs,
 * and ResourceId for the running id. With destination ports 5000 and 5002, a redundant entry lists
 * [5000, 5002] and any other [5000].
 */
#include "config/TransportLegs.h"

#include "config/EntryOut.h"
#include "model/TextMaps.h"

namespace Nmos {
namespace {

// Ties a key to the leg member holding its text, so that one loop in AddTransportLegs can write
// the whole table.
struct PepField {
    SenderCharacteristics_e key;
    std::string ConnectionConfig_t::*value;
};

// ConstraintObject in ProductFile.cpp walks the enumerators from SENDER_EXT_PRIVACY_PROTOCOL to
// SENDER_EXT_PRIVACY_ECDH_CURVE. A row added here with a key outside that range would be written
// to entries but get no constraint.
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

// Both sides keep the address in destination_ip; only the key it is written under differs.
const std::string& AddressKey(LegSide side)
{
    return side == LegSide::SENDER ? Key(SENDER_DESTINATION_IP) : Key(TRANSPORT_MULTICAST_IP);
}

} // namespace

void AddTransportLegs(EntryOut& entry, LegSide side, const ConnectionConfig_t (&legs)[2],
                      const std::string (&bindings)[2], bool redundant)
{
    // One element per listed leg: the first leg's, then the second's.
    const std::size_t count = redundant ? 2 : 1;
    // Both legs are always read, and count alone decides how many elements are written.
    const unsigned long long payloads[2] = {legs[0].rtp_payload, legs[1].rtp_payload};
    entry.Numbers(Key(SENDER_RTP_PAYLOAD), payloads, count);
    if (side == LegSide::SENDER) {
        const unsigned long long sourcePorts[2] = {legs[0].source_port, legs[1].source_port};
        entry.Numbers(Key(SENDER_SOURCE_PORT), sourcePorts, count);
    }
    // The second address is turned into text only when it will be listed; otherwise the empty
    // string just fills the slot. The strings are locals because addressList points at them during
    // the call.
    const std::string addresses[2] = {legs[0].destination_ip.ToString(),
                                      redundant ? legs[1].destination_ip.ToString() : std::string()};
    const std::string* addressList[2] = {&addresses[0], &addresses[1]};
    entry.Strings(AddressKey(side), addressList, count);
    const unsigned long long ports[2] = {legs[0].destination_port, legs[1].destination_port};
    entry.Numbers(Key(SENDER_DESTINATION_PORT), ports, count);
    for (const PepField& field : kPepFields) {
        const std::string* values[2] = {&(legs[0].*field.value), &(legs[1].*field.value)};
        entry.Strings(Key(field.key), values, count);
    }
    const std::string* bindingList[2] = {&bindings[0], &bindings[1]};
    entry.Strings(Key(COMMON_INTERFACE_BINDINGS), bindingList, count);
    entry.Bool(Key(SENDER_ENABLE_ON_STARTUP), legs[0].enabled || legs[1].enabled);
}

std::string ResourceId(const char* prefix, unsigned long index)
{
    return prefix + std::to_string(index);
}

} // namespace Nmos
