// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

#include "records/StatusJson.h"

#include "records/PrivacyJson.h"
#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

namespace nmoshost {

namespace {

using B = Nmos::NmosBroadcaster;

Json ToJson(const B::SenderConnection_t& leg)
{
    Json json = Json::object();
    json["destination_ip"] = leg.destination_ip;
    json["destination_port"] = leg.destination_port;
    json["source_port"] = leg.source_port;
    AddPrivacy(json, leg);
    return json;
}

Json ToJson(const B::ReceiverConnection_t& leg)
{
    Json json = Json::object();
    json["multicast_ip"] = leg.multicast_ip;
    json["rtp_enabled"] = leg.rtp_enabled;
    json["destination_port"] = leg.destination_port;
    json["source_ip"] = leg.source_ip;
    AddPrivacy(json, leg);
    return json;
}

Json ToJson(const B::TransportParam_t& leg)
{
    Json json = Json::object();
    json["aux_number"] = leg.aux_number;
    json["destination_port"] = leg.destination_port;
    json["destination_ip"] = leg.destination_ip;
    json["source_ip"] = leg.source_ip;
    json["multicast_ip"] = leg.multicast_ip;
    json["interface_ip"] = leg.interface_ip;
    json["rtp_enabled"] = leg.rtp_enabled;
    json["source_port"] = leg.source_port;
    AddPrivacy(json, leg);
    json["rtcp_enabled"] = leg.rtcp_enabled;
    json["rtcp_destination_ip"] = leg.rtcp_destination_ip;
    json["rtcp_destination_port"] = leg.rtcp_destination_port;
    json["rtcp_source_port"] = leg.rtcp_source_port;
    json["aux_number_2"] = leg.aux_number_2;
    return json;
}

Json ToJson(const B::StreamInfo_t& stream);

template <class T>
Json List(const std::vector<T>& items)
{
    Json json = Json::array();
    for (const T& item : items)
        json.push_back(ToJson(item));
    return json;
}

// A media type as its text, or as its number when it has none (0).
Json MediaType(Nmos::FlowMediaType_e type)
{
    const auto it = Nmos::FlowMediaTypeMap.find(type);
    if (it == Nmos::FlowMediaTypeMap.end())
        return static_cast<int>(type);
    return it->second;
}

Json ToJson(const B::StreamInfo_t& stream)
{
    Json json = Json::object();
    json["text_1"] = stream.text_1;
    json["text_2"] = stream.text_2;
    json["number"] = stream.number;
    json["media_type"] = MediaType(stream.media_type);
    json["transport_params"] = List(stream.transport_params);
    return json;
}

Json ToJson(const B::DeviceInfo_t& device)
{
    Json json = Json::object();
    json["text_1"] = device.text_1;
    json["text_2"] = device.text_2;
    json["texts"] = device.texts;
    json["text_3"] = device.text_3;
    json["number_1"] = device.number_1;
    json["number_2"] = device.number_2;
    json["number_3"] = device.number_3;
    json["senders"] = List(device.senders);
    json["receivers"] = List(device.receivers);
    json["text_map"] = Json::object();
    for (const auto& entry : device.text_map)
        json["text_map"][entry.first] = entry.second;
    return json;
}

} // namespace

Json ToJson(const B::ResourceStatus_t& status)
{
    Json json = Json::object();
    json["name"] = status.name;
    json["active"] = status.active;
    json["second_text"] = status.second_text;
    json["senders"] = List(status.senders);
    json["receivers"] = List(status.receivers);
    json["first_text"] = status.first_text;
    return json;
}

Json ToJson(const B::P2pStatus_t& status)
{
    Json devices = Json::object();
    for (const auto& entry : status.devices)
        devices[entry.first] = ToJson(entry.second);
    return Json::object({{"devices", devices}});
}

Json ToJson(const B::PrivateCtlStatus_t& status) { return Json::object({{"message", status.message}}); }

Json ToJson(const B::Is11ConstraintsStatus_t& status)
{
    Json json = Json::object();
    json["first_text"] = status.first_text;
    json["second_text"] = status.second_text;
    json["third_text"] = status.third_text;
    return json;
}

} // namespace nmoshost
