// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

#include "records/RecordWriters.h"

#include "records/EnumTexts.h"
#include "records/PrivacyJson.h"

#include <nlohmann/json.hpp>

#include <type_traits>

namespace nmoshost {

template <class E>
Json EnumJson(E value)
{
    for (const auto& entry : EnumTexts<E>()) {
        if (entry.second == value)
            return entry.first;
    }
    return static_cast<int64_t>(value);
}

template Json EnumJson(Nmos::Update_e);
template Json EnumJson(Nmos::NmosLogLevel);
template Json EnumJson(Nmos::FlowMediaType_e);

namespace {

Json Put(const std::string& value) { return value; }
Json Put(bool value) { return value; }
Json Put(const XP::CIpAddress& value) { return value.ToString(); }
Json Put(const XP::CMacAddress& value) { return value.ToString(false); }

template <class T>
typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value, Json>::type Put(T value)
{
    return static_cast<int64_t>(value);
}

template <class T>
typename std::enable_if<std::is_enum<T>::value, Json>::type Put(T value)
{
    return EnumJson(value);
}

Json Put(const Nmos::Tags_t& tags)
{
    Json json = Json::object();
    for (const auto& entry : tags)
        json[entry.first] = entry.second;
    return json;
}

Json Put(const Nmos::ConnectionConfig_t& leg)
{
    Json json = Json::object();
    json["rtp_payload"] = Put(leg.rtp_payload);
    json["source_port"] = Put(leg.source_port);
    json["destination_ip"] = Put(leg.destination_ip);
    json["destination_port"] = Put(leg.destination_port);
    json["enabled"] = leg.enabled;
    AddPrivacy(json, leg);
    return json;
}

template <class T, std::size_t N>
Json Put(const T (&items)[N])
{
    Json json = Json::array();
    for (const T& item : items)
        json.push_back(Put(item));
    return json;
}

// A member by the name RecordReaders gives it.
#define NMOSHOST_PUT(json, record, member) (json)[#member] = Put((record).member)

template <class R>
void PutVideoFormat(Json& json, const R& r)
{
    NMOSHOST_PUT(json, r, frame_width);
    NMOSHOST_PUT(json, r, frame_height);
    NMOSHOST_PUT(json, r, frame_rate);
    NMOSHOST_PUT(json, r, colorspace);
    NMOSHOST_PUT(json, r, colorimetry);
    NMOSHOST_PUT(json, r, bit_depth);
    NMOSHOST_PUT(json, r, interlace_mode);
    NMOSHOST_PUT(json, r, transfer_characteristics);
}

template <class R>
void PutAudioFormat(Json& json, const R& r)
{
    NMOSHOST_PUT(json, r, sample_mode);
    NMOSHOST_PUT(json, r, sample_rate);
    NMOSHOST_PUT(json, r, bit_depth);
    NMOSHOST_PUT(json, r, num_channels);
    NMOSHOST_PUT(json, r, packet_time);
}

template <class R>
void PutLegs(Json& json, const R& r)
{
    NMOSHOST_PUT(json, r, legs);
    NMOSHOST_PUT(json, r, interface_bindings);
}

template <class R>
Json Owned(const R& r)
{
    Json json = Json::object();
    NMOSHOST_PUT(json, r, device);
    NMOSHOST_PUT(json, r, label);
    return json;
}

} // namespace

Json ToJson(const Nmos::GeneralConfig_t& r)
{
    Json json = Json::object();
    NMOSHOST_PUT(json, r, label);
    NMOSHOST_PUT(json, r, node_port);
    NMOSHOST_PUT(json, r, host_name);
    NMOSHOST_PUT(json, r, port);
    NMOSHOST_PUT(json, r, ip);
    NMOSHOST_PUT(json, r, registry_mode);
    NMOSHOST_PUT(json, r, ptp_domain_number);
    NMOSHOST_PUT(json, r, uuid_match_nic);
    NMOSHOST_PUT(json, r, enable_multicast);
    NMOSHOST_PUT(json, r, enable_unicast);
    NMOSHOST_PUT(json, r, redundant_interfaces);
    NMOSHOST_PUT(json, r, domain_name);
    NMOSHOST_PUT(json, r, dns_ip);
    Json interfaces = Json::array();
    for (const auto& nic : r.interfaces) {
        Json item = Json::object();
        NMOSHOST_PUT(item, nic, name);
        NMOSHOST_PUT(item, nic, alias_name);
        NMOSHOST_PUT(item, nic, mac_address);
        NMOSHOST_PUT(item, nic, ip_address);
        interfaces.push_back(std::move(item));
    }
    json["interfaces"] = std::move(interfaces);
    Json clocks = Json::array();
    for (const auto& clock : r.clocks) {
        Json item = Json::object();
        NMOSHOST_PUT(item, clock, name);
        NMOSHOST_PUT(item, clock, ref_type);
        clocks.push_back(std::move(item));
    }
    json["clocks"] = std::move(clocks);
    return json;
}

Json ToJson(const Nmos::Device_t& r)
{
    Json json = Json::object();
    NMOSHOST_PUT(json, r, name);
    NMOSHOST_PUT(json, r, type);
    NMOSHOST_PUT(json, r, label);
    NMOSHOST_PUT(json, r, tags);
    return json;
}

Json ToJson(const Nmos::VideoSender_t& r)
{
    Json json = Owned(r);
    PutVideoFormat(json, r);
    PutLegs(json, r);
    NMOSHOST_PUT(json, r, media_type);
    NMOSHOST_PUT(json, r, jpeg_xs_number);
    NMOSHOST_PUT(json, r, ipmx);
    NMOSHOST_PUT(json, r, jpeg_xs);
    NMOSHOST_PUT(json, r, asynchronous_media);
    NMOSHOST_PUT(json, r, jpeg_xs_texts);
    NMOSHOST_PUT(json, r, info_numbers);
    NMOSHOST_PUT(json, r, default_constraint);
    NMOSHOST_PUT(json, r, tags);
    return json;
}

Json ToJson(const Nmos::AudioSender_t& r)
{
    Json json = Owned(r);
    PutAudioFormat(json, r);
    NMOSHOST_PUT(json, r, aux_number);
    PutLegs(json, r);
    NMOSHOST_PUT(json, r, ipmx);
    NMOSHOST_PUT(json, r, asynchronous_media);
    NMOSHOST_PUT(json, r, ipmx_number);
    NMOSHOST_PUT(json, r, default_constraint);
    NMOSHOST_PUT(json, r, tags);
    return json;
}

Json ToJson(const Nmos::AncSender_t& r)
{
    Json json = Owned(r);
    PutLegs(json, r);
    NMOSHOST_PUT(json, r, default_constraint);
    NMOSHOST_PUT(json, r, tags);
    return json;
}

Json ToJson(const Nmos::VideoReceiver_t& r)
{
    Json json = Owned(r);
    PutVideoFormat(json, r);
    PutLegs(json, r);
    NMOSHOST_PUT(json, r, tags);
    return json;
}

Json ToJson(const Nmos::AudioReceiver_t& r)
{
    Json json = Owned(r);
    PutAudioFormat(json, r);
    PutLegs(json, r);
    NMOSHOST_PUT(json, r, tags);
    return json;
}

Json ToJson(const Nmos::AncReceiver_t& r)
{
    Json json = Owned(r);
    PutLegs(json, r);
    NMOSHOST_PUT(json, r, tags);
    return json;
}

Json ToJson(const Nmos::Input_t& r)
{
    Json json = Json::object();
    NMOSHOST_PUT(json, r, device);
    NMOSHOST_PUT(json, r, aux_text);
    NMOSHOST_PUT(json, r, name);
    NMOSHOST_PUT(json, r, label);
    NMOSHOST_PUT(json, r, connected);
    NMOSHOST_PUT(json, r, base_edid_support);
    NMOSHOST_PUT(json, r, edid_support);
    NMOSHOST_PUT(json, r, aux_flag);
    NMOSHOST_PUT(json, r, state);
    NMOSHOST_PUT(json, r, aux_text_2);
    NMOSHOST_PUT(json, r, tags);
    return json;
}

Json ToJson(const Nmos::Output_t& r)
{
    Json json = Json::object();
    NMOSHOST_PUT(json, r, device);
    NMOSHOST_PUT(json, r, name);
    NMOSHOST_PUT(json, r, label);
    NMOSHOST_PUT(json, r, connected);
    NMOSHOST_PUT(json, r, edid_support);
    NMOSHOST_PUT(json, r, state);
    NMOSHOST_PUT(json, r, aux_text);
    NMOSHOST_PUT(json, r, tags);
    return json;
}

#undef NMOSHOST_PUT

} // namespace nmoshost
