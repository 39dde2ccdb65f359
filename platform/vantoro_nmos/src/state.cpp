// The node's observable state for the simulation interface.

#include "internal.h"

#include "registry_client.h"

namespace vantoro {
namespace nmos {
namespace {

using nlohmann::json;

// Keys match the member names. nlohmann turns a braced list of pairs whose first item is a string
// into an object; describe() adds interface_binding afterwards.
json legOf(const TransportParams& leg)
{
    return {{"aux_number", leg.aux_number},
            {"destination_port", leg.destination_port},
            {"destination_ip", leg.destination_ip},
            {"source_ip", leg.source_ip},
            {"multicast_ip", leg.multicast_ip},
            {"interface_ip", leg.interface_ip},
            {"rtp_enabled", leg.rtp_enabled},
            {"source_port", leg.source_port},
            {"ext_privacy_protocol", leg.ext_privacy_protocol},
            {"ext_privacy_mode", leg.ext_privacy_mode},
            {"ext_privacy_iv", leg.ext_privacy_iv},
            {"ext_privacy_key_generator", leg.ext_privacy_key_generator},
            {"ext_privacy_key_version", leg.ext_privacy_key_version},
            {"ext_privacy_key_id", leg.ext_privacy_key_id},
            {"ext_privacy_ecdh_sender_public_key", leg.ext_privacy_ecdh_sender_public_key},
            {"ext_privacy_ecdh_receiver_public_key", leg.ext_privacy_ecdh_receiver_public_key},
            {"ext_privacy_ecdh_curve", leg.ext_privacy_ecdh_curve},
            {"rtcp_enabled", leg.rtcp_enabled},
            {"rtcp_destination_ip", leg.rtcp_destination_ip},
            {"rtcp_destination_port", leg.rtcp_destination_port},
            {"rtcp_source_port", leg.rtcp_source_port},
            {"aux_number_2", leg.aux_number_2},
            {"rtp_payload", leg.rtp_payload}};
}

} // namespace

// A data tree nobody asked for yet is shown without being made.
json Node::Impl::dataOf(Resource& resource) const
{
    std::lock_guard<std::mutex> lock(resource.mutex());
    // The flag is tested first: while it is unset, dataValue() supplies the value and m_data is
    // left alone.
    if (!resource.m_dataMade.load(std::memory_order_acquire))
        return dataValue(resource);
    cJSON* data = resource.m_data;
    if (!data)
        return nullptr;
    // The cJSON tree is converted by printing and parsing it again. A null tree, a failed print or
    // text that does not parse each end as JSON null; the false argument makes parse() return a
    // discarded value instead of throwing.
    char* text = cJSON_PrintUnformatted(data);
    json value = text ? json::parse(text, nullptr, false) : json();
    // text came from cJSON's allocator, so cJSON_free() must release it; value holds its own copy
    // by then.
    cJSON_free(text);
    return value.is_discarded() ? json() : value;
}

json Node::Impl::describe() const
{
    auto common = [this](Resource& resource) {
        json item = {{"name", resource.name()},
                     {"kind", resource.resourceType()},
                     {"media_kind", resource.mediaKind()},
                     {"data", dataOf(resource)}};
        auto info = entries.find(&resource);
        item["label"] = info == entries.end() ? "" : info->second.label;
        item["parent"] = info == entries.end() ? "" : info->second.parent;
        std::lock_guard<std::mutex> lock(resource.m_stateMutex);
        item["tags"] = resource.m_tags;
        item["notifications"] = resource.m_notifications;
        return item;
    };
    auto legsOf = [this](auto& resource, json& item) {
        auto info = entries.find(&resource);
        std::lock_guard<std::mutex> lock(resource.m_stateMutex);
        json legs = json::array();
        for (size_t i = 0; i < resource.m_legs.size(); ++i) {
            json leg = legOf(resource.m_legs[i]);
            leg["interface_binding"] =
                info != entries.end() && i < info->second.interfaceBindings.size() ? info->second.interfaceBindings[i]
                                                                                   : "";
            legs.push_back(leg);
        }
        item["legs"] = legs;
        item["staged"] = resource.m_staged;
        auto virtualResource = virtualResources.find(resource.name());
        item["virtual_enabled"] =
            virtualResource == virtualResources.end() ? json() : json(virtualResource->second.enabled);
    };

    // Every resource of a list with what its kind adds.
    auto describeAll = [&common](const auto& resources, auto extra) {
        json list = json::array();
        for (auto* resource : resources) {
            json item = common(*resource);
            extra(*resource, item);
            list.push_back(item);
        }
        return list;
    };
    auto nothing = [](Resource&, json&) {};

    json state = {{"running", running.load()}, {"registered", registered.load()}};
    // Only a node that registers with a registry names it.
    if (registrar)
        state["registry"] = registrar->describe();
    state["devices"] = describeAll(devices, [](Device& device, json& item) {
        std::lock_guard<std::mutex> lock(device.m_stateMutex);
        item["unregistered"] = device.isUnregistered();
    });
    state["sources"] = describeAll(sources, nothing);
    state["flows"] = describeAll(flows, [](Flow& flow, json& item) {
        std::lock_guard<std::mutex> lock(flow.m_stateMutex);
        const FlowAttributes& published = flow.m_published;
        item["attributes"] = {{"interlace_mode", published.interlace_mode},
                              {"colorspace", published.colorspace},
                              {"colorimetry", published.colorimetry},
                              {"transfer_characteristics", published.transfer_characteristics},
                              {"frame_rate", published.frame_rate},
                              {"sample_mode", published.sample_mode},
                              {"media_type", published.media_type},
                              {"bit_depth", published.bit_depth},
                              {"frame_width", published.frame_width},
                              {"frame_height", published.frame_height},
                              {"sample_rate", published.sample_rate},
                              {"video_ipmx", published.video_ipmx},
                              {"audio_ipmx", published.audio_ipmx},
                              {"jpeg_xs", published.jpeg_xs},
                              {"jpeg_xs_number", published.jpeg_xs_number},
                              {"jpeg_xs_texts", published.jpeg_xs_texts},
                              {"channel_count", published.channel_count}};
        item["anc_did_sdid"] = flow.m_ancDidSdid;
    });
    state["senders"] = describeAll(senders, [&legsOf](Sender& sender, json& item) {
        legsOf(sender, item);
        std::lock_guard<std::mutex> lock(sender.m_stateMutex);
        item["resource_id"] = sender.m_resourceId;
        item["flow"] = sender.m_flow ? json(sender.m_flow->name()) : json();
        item["attributes"] = {{"num_channels", sender.num_channels}, {"packet_time", sender.packet_time}};
        item["ipmx_connection_status"] = sender.m_ipmxStatus;
    });
    state["receivers"] = describeAll(receivers, [&legsOf](Receiver& receiver, json& item) {
        legsOf(receiver, item);
        item["resource_id"] = receiver.m_resourceId;
    });
    state["inputs"] = describeAll(inputs, [](Input& input, json& item) {
        std::lock_guard<std::mutex> lock(input.m_stateMutex);
        item["effective_edid"] = input.effectiveEdidFile();
        item["base_edid"] = input.baseEdidFilePath();
    });
    state["outputs"] = describeAll(outputs, nothing);

    std::lock_guard<std::mutex> lock(systemMutex);
    state["ptp"] = ptp;
    state["vpid"] = vpid;
    state["ipmx_video"] = ipmxVideo;
    state["ipmx_audio"] = ipmxAudio;
    state["jpeg_xs"] = jpegXs;
    state["peer_calls"] = peerCalls;
    state["events"] = events;
    return state;
}

} // namespace nmos
} // namespace vantoro
