/*
 * Defines the constant tables that turn enumerators into the numbers or texts used for them, and
 * one reverse lookup from media type text. The tables are filled once while the library loads and
 * are const, so threads can read them without a lock. Being const they have no operator[]: use
 * find(), or at(), which throws std::out_of_range for an enumerator that is not listed. A new
 * enumerator therefore needs its entry here, and if a key is listed twice, only the first entry is
 * kept.
 */
#include "model/TextMaps.h"

// Built before any other static object of the library, so that nothing that
// runs while the library loads can see an empty map.
#define VANTORO_LOAD_FIRST __attribute__((init_priority(101)))

namespace Nmos {

// Widths and heights are separate tables and nothing here ties them into valid pairs. 720, 1024,
// 1440 and 1600 occur in both, so a bare number does not tell which one it came from.
const std::map<FrameWidth_e, int> FrameWidthMap VANTORO_LOAD_FIRST = {
    {FRAME_WIDTH_640, 640},
    {FRAME_WIDTH_720, 720},
    {FRAME_WIDTH_800, 800},
    {FRAME_WIDTH_1024, 1024},
    {FRAME_WIDTH_1280, 1280},
    {FRAME_WIDTH_1440, 1440},
    {FRAME_WIDTH_1600, 1600},
    {FRAME_WIDTH_1680, 1680},
    {FRAME_WIDTH_1920, 1920},
    {FRAME_WIDTH_2304, 2304},
    {FRAME_WIDTH_2560, 2560},
    {FRAME_WIDTH_3840, 3840},
    {FRAME_WIDTH_4096, 4096},
};

// Heights count the lines of a whole frame, so 1080 serves progressive and interlaced pictures
// alike.
const std::map<FrameHeight_e, int> FrameHeightMap VANTORO_LOAD_FIRST = {
    {FRAME_HEIGHT_480, 480},
    {FRAME_HEIGHT_576, 576},
    {FRAME_HEIGHT_600, 600},
    {FRAME_HEIGHT_720, 720},
    {FRAME_HEIGHT_768, 768},
    {FRAME_HEIGHT_900, 900},
    {FRAME_HEIGHT_1024, 1024},
    {FRAME_HEIGHT_1050, 1050},
    {FRAME_HEIGHT_1080, 1080},
    {FRAME_HEIGHT_1200, 1200},
    {FRAME_HEIGHT_1440, 1440},
    {FRAME_HEIGHT_1600, 1600},
    {FRAME_HEIGHT_2160, 2160},
    {FRAME_HEIGHT_2880, 2880},
};

// Texts, not numbers: the fractional rates are rounded to two decimals, as 30000/1001 = 29.970...
// becomes "29.97". Parsing the text back does not give the exact rate.
const std::map<FrameRate_e, std::string> FrameRateMap VANTORO_LOAD_FIRST = {
    {FRAME_RATE_23_98, "23.98"},
    {FRAME_RATE_24, "24"},
    {FRAME_RATE_25, "25"},
    {FRAME_RATE_29_97, "29.97"},
    {FRAME_RATE_30, "30"},
    {FRAME_RATE_50, "50"},
    {FRAME_RATE_59_94, "59.94"},
    {FRAME_RATE_60, "60"},
    {FRAME_RATE_100, "100"},
    {FRAME_RATE_120, "120"},
};

// These spellings differ from the SDP sampling names of ST 2110-20, such as "YCbCr-4:2:2", and
// cannot be compared with them directly.
const std::map<VideoColorspace_e, std::string> VideoColorspaceMap VANTORO_LOAD_FIRST = {
    {COLORSPACE_YCR444, "YCR444"},
    {COLORSPACE_YCR422, "YCR422"},
    {COLORSPACE_YCR420, "YCR420"},
    {COLORSPACE_RGB, "RGB"},
};

// The two values NMOS IS-04 allows for a clock's ref_type, in lower case.
const std::map<ClockType_e, std::string> ClockTypeMap VANTORO_LOAD_FIRST = {
    {CLOCK_INTERNAL, "internal"},
    {CLOCK_PTP, "ptp"},
};

// Written without a dot or hyphen, "BT709" and not "BT.709", as IS-04 has it for video flows.
const std::map<VideoColorimetry_e, std::string> VideoColorimetryMap VANTORO_LOAD_FIRST = {
    {COLORIMETRY_BT601, "BT601"},
    {COLORIMETRY_BT709, "BT709"},
    {COLORIMETRY_BT2020, "BT2020"},
    {COLORIMETRY_BT2100, "BT2100"},
};

// The interlace_mode values of IS-04. The field order is part of the text: tff is top field first,
// bff bottom field first.
const std::map<ScanMode_e, std::string> ScanModeMap VANTORO_LOAD_FIRST = {
    {SCAN_PROGRESSIVE, "progressive"},
    {SCAN_INTERLACED_TFF, "interlaced_tff"},
    {SCAN_INTERLACED_BFF, "interlaced_bff"},
    {SCAN_INTERLACED_PSF, "interlaced_psf"},
};

// Upper case matters, because IS-04 spells the transfer characteristics this way.
const std::map<TransferChars_e, std::string> TransferCharsMap VANTORO_LOAD_FIRST = {
    {TRANSFER_SDR, "SDR"},
    {TRANSFER_PQ, "PQ"},
    {TRANSFER_HLG, "HLG"},
};

// Bare encoding names. FlowMediaTypeMap holds the same ones with a prefix: "L24" here is
// "audio/L24" there.
const std::map<AudioSampleMode_e, std::string> AudioSampleModeMap VANTORO_LOAD_FIRST = {
    {SAMPLE_MODE_L16, "L16"},
    {SAMPLE_MODE_L20, "L20"},
    {SAMPLE_MODE_L24, "L24"},
    {SAMPLE_MODE_AM824, "AM824"},
};

// Key texts are matched by exact spelling, and the separators are mixed: "dns-sd" and "is-09" have
// hyphens, the others underscores. "host" and "host_name" are two different keys.
const std::map<GeneralConfig_t_e, std::string> GeneralConfigMap VANTORO_LOAD_FIRST = {
    {GENERAL_NODE, "node"},
    {GENERAL_NODE_PORT, "node_port"},
    {GENERAL_HOST_NAME, "host_name"},
    {GENERAL_PTP_DOMAIN_NUMBER, "ptp_domain_number"},
    {GENERAL_USE_DETERMINISTIC_UUIDS, "use_deterministic_uuids"},
    {GENERAL_UUID_MATCH_NIC, "uuid_match_nic"},
    {GENERAL_DNS_SD, "dns-sd"},
    {GENERAL_ENABLE_UNICAST, "enable_unicast"},
    {GENERAL_ENABLE_MULTICAST, "enable_multicast"},
    {GENERAL_DOMAIN_NAME, "domain_name"},
    {GENERAL_DNS_IP, "dns_ip"},
    {GENERAL_REG, "reg"},
    {GENERAL_IP, "ip"},
    {GENERAL_HOST, "host"},
    {GENERAL_PORT, "port"},
    {GENERAL_VERSION, "version"},
    {GENERAL_SECURE, "secure"},
    {GENERAL_IS_09, "is-09"},
    {GENERAL_ENABLE, "enable"},
    {GENERAL_PATCH_CONFIGS, "patch_configs"},
};

// "hw-interface" has a hyphen while its neighbours use underscores. ProductConfigMap holds the
// same text under its own enumerator, so a change here does not reach it.
const std::map<SystemConfig_t_e, std::string> SystemConfigMap VANTORO_LOAD_FIRST = {
    {SYSTEM_HW_INTERFACE, "hw-interface"},
    {SYSTEM_NET_INTERFACE_NAME, "net_interface_name"},
    {SYSTEM_MAC_ADDRESS, "mac_address"},
    {SYSTEM_IP_ADDRESS, "ip_address"},
    {SYSTEM_NUM_CONTROL_INTERFACES, "num_control_interfaces"},
};

// "parent" and "parents" are separate keys. Some texts here, such as "version", "href" and
// "format", recur in other tables under other enum types, so pick the table by the enum and not by
// the text.
const std::map<CommonCharacteristics_e, std::string> CommonCharacteristicsMap VANTORO_LOAD_FIRST = {
    {COMMON_LABEL, "label"},
    {COMMON_PARENT, "parent"},
    {COMMON_PARENTS, "parents"},
    {COMMON_TYPE, "type"},
    {COMMON_NAME, "name"},
    {COMMON_ALIAS_NAME, "alias_name"},
    {COMMON_TAGS, "tags"},
    {COMMON_CAPS, "caps"},
    {COMMON_VERSION, "version"},
    {COMMON_DESCRIPTION, "description"},
    {COMMON_ID, "id"},
    {COMMON_DEVICE_ID, "device_id"},
    {COMMON_HREF, "href"},
    {COMMON_FORMAT, "format"},
    {COMMON_TRANSPORT, "transport"},
    {COMMON_INTERFACE_BINDINGS, "interface_bindings"},
    {COMMON_DATA, "data"},
};

// "hostname" is one word here, as in the IS-04 node resource, whereas GeneralConfigMap has
// "host_name"; the two are not interchangeable.
const std::map<NodeJsonCharacteristics_e, std::string> NodeJsonCharacteristicsMap VANTORO_LOAD_FIRST = {
    {NODE_JSON_HOSTNAME, "hostname"},
    {NODE_JSON_API, "api"},
    {NODE_JSON_VERSIONS, "versions"},
    {NODE_JSON_ENDPOINTS, "endpoints"},
    {NODE_JSON_HOST, "host"},
    {NODE_JSON_PORT, "port"},
    {NODE_JSON_PROTOCOL, "protocol"},
    {NODE_JSON_SERVICES, "services"},
    {NODE_JSON_CLOCKS, "clocks"},
    {NODE_JSON_REF_TYPE, "ref_type"},
    {NODE_JSON_INTERFACES, "interfaces"},
};

// Member names of an IS-04 device. "node_id" refers to the owning node, and "controls" appears
// again in DeviceCharacteristicsMap.
const std::map<DeviceJsonCharacteristics_e, std::string> DeviceJsonCharacteristicsMap VANTORO_LOAD_FIRST = {
    {DEVICE_JSON_NODE_ID, "node_id"},
    {DEVICE_JSON_RECEIVERS, "receivers"},
    {DEVICE_JSON_SENDERS, "senders"},
    {DEVICE_JSON_CONTROLS, "controls"},
};

// In IS-04 the value under this key names one of the clocks listed by the node, so the two must
// agree.
const std::map<SourceJsonCharacteristics_e, std::string> SourceJsonCharacteristicsMap VANTORO_LOAD_FIRST = {
    {SOURCE_JSON_CLOCK_NAME, "clock_name"},
};

// "source_id" links a flow to its source; the values that go with "media_type" have the form
// listed in FlowMediaTypeMap.
const std::map<FlowJsonCharacteristics_e, std::string> FlowJsonCharacteristicsMap VANTORO_LOAD_FIRST = {
    {FLOW_JSON_SOURCE_ID, "source_id"},
    {FLOW_JSON_MEDIA_TYPE, "media_type"},
};

// In IS-04 "manifest_href" is the address where the sender's transport file, usually SDP, can be
// fetched.
const std::map<SenderJsonCharacteristics_e, std::string> SenderJsonCharacteristicsMap VANTORO_LOAD_FIRST = {
    {SENDER_JSON_FLOW_ID, "flow_id"},
    {SENDER_JSON_MANIFEST_HREF, "manifest_href"},
};

// Two levels share this table: "subscription" is the enclosing object, the others are its members.
// In IS-04 a sender's subscription carries "receiver_id" and a receiver's carries "sender_id".
const std::map<SubscriptionJsonCharacteristics_e, std::string> SubscriptionJsonCharacteristicsMap VANTORO_LOAD_FIRST = {
    {SUBSCRIPTION_JSON_ACTIVE, "active"},
    {SUBSCRIPTION_JSON_RECEIVER_ID, "receiver_id"},
    {SUBSCRIPTION_JSON_SENDER_ID, "sender_id"},
    {SUBSCRIPTION_JSON_SUBSCRIPTION, "subscription"},
};

// "resources" and "node_type_resources" are distinct keys, so match the whole text and not a part
// of it.
const std::map<ProductConfig_t_e, std::string> ProductConfigMap VANTORO_LOAD_FIRST = {
    {PRODUCT_NODE_TYPE, "node_type"},
    {PRODUCT_RESOURCES, "resources"},
    {PRODUCT_NODE_TYPE_RESOURCES, "node_type_resources"},
    {PRODUCT_HW_INTERFACE, "hw-interface"},
};

// Repeats texts found in other tables, so that code working with this enum needs only one lookup
// table.
const std::map<DeviceCharacteristics_e, std::string> DeviceCharacteristicsMap VANTORO_LOAD_FIRST = {
    {DEVICE_CONTROLS, "controls"},
    {DEVICE_HREF, "href"},
    {DEVICE_TYPE, "type"},
};

// "channels" belongs to audio sources in IS-04; the other formats do without it.
const std::map<SourceCharacteristics_e, std::string> SourceCharacteristicsMap VANTORO_LOAD_FIRST = {
    {SOURCE_FORMAT, "format"},
    {SOURCE_CHANNELS, "channels"},
};

// Mixes video, audio and ancillary data keys. The DID and SDID texts are upper case, as in IS-04,
// where "DID_SDID" is a list whose entries hold "DID" and "SDID".
const std::map<FlowCharacteristics_e, std::string> FlowCharacteristicsMap VANTORO_LOAD_FIRST = {
    {FLOW_MEDIA_TYPE, "media_type"},
    {FLOW_FRAME_HEIGHT, "frame_height"},
    {FLOW_FRAME_WIDTH, "frame_width"},
    {FLOW_FRAME_RATE, "frame_rate"},
    {FLOW_INTERLACE_MODE, "interlace_mode"},
    {FLOW_COLORSPACE, "colorspace"},
    {FLOW_COLORIMETRY, "colorimetry"},
    {FLOW_TRANSFER_CHARACTERISTICS, "transfer_characteristics"},
    {FLOW_BIT_DEPTH, "bit_depth"},
    {FLOW_SAMPLE_RATE, "sample_rate"},
    {FLOW_SAMPLE_MODE, "sample_mode"},
    {FLOW_DID_SDID, "DID_SDID"},
    {FLOW_DID, "DID"},
    {FLOW_SDID, "SDID"},
    {FLOW_IPMX, "ipmx"},
};

// Holds the names of parameters, not their values. The "ext_" prefix is how IS-05 marks transport
// parameters that extend its own set, so it has to stay in the text.
const std::map<SenderCharacteristics_e, std::string> SenderCharacteristicsMap VANTORO_LOAD_FIRST = {
    {SENDER_RTP_PAYLOAD, "rtp_payload"},
    {SENDER_SOURCE_PORT, "source_port"},
    {SENDER_DESTINATION_IP, "destination_ip"},
    {SENDER_DESTINATION_PORT, "destination_port"},
    {SENDER_RTCP_SOURCE_PORT, "rtcp_source_port"},
    {SENDER_RTCP_DESTINATION_IP, "rtcp_destination_ip"},
    {SENDER_RTCP_DESTINATION_PORT, "rtcp_destination_port"},
    {SENDER_PACKING_MODE, "packing_mode"},
    {SENDER_TRANSFER_PROFILE, "transfer_profile"},
    {SENDER_RESOURCE_ID, "resource_id"},
    {SENDER_INPUT, "input"},
    {SENDER_PACKET_TIME, "packet_time"},
    {SENDER_NUM_CHANNELS, "num_channels"},
    {SENDER_ENABLE_ON_STARTUP, "enable_on_startup"},
    {SENDER_ASYNCHRONOUS_MEDIA, "asynchronous_media"},
    {SENDER_EXT_PRIVACY_PROTOCOL, "ext_privacy_protocol"},
    {SENDER_EXT_PRIVACY_MODE, "ext_privacy_mode"},
    {SENDER_EXT_PRIVACY_IV, "ext_privacy_iv"},
    {SENDER_EXT_PRIVACY_KEY_GENERATOR, "ext_privacy_key_generator"},
    {SENDER_EXT_PRIVACY_KEY_VERSION, "ext_privacy_key_version"},
    {SENDER_EXT_PRIVACY_KEY_ID, "ext_privacy_key_id"},
    {SENDER_EXT_PRIVACY_ECDH_SENDER_PUBLIC_KEY, "ext_privacy_ecdh_sender_public_key"},
    {SENDER_EXT_PRIVACY_ECDH_RECEIVER_PUBLIC_KEY, "ext_privacy_ecdh_receiver_public_key"},
    {SENDER_EXT_PRIVACY_ECDH_CURVE, "ext_privacy_ecdh_curve"},
    {SENDER_DEFAULT_CONSTRAINT, "default_constraint"},
};

// Outer and inner keys of the IS-05 staged endpoint in one table: "mode", "requested_time" and
// "activation_time" sit inside "activation", and "data" inside "transport_file".
const std::map<TransportStaged_e, std::string> TransportStagedMap VANTORO_LOAD_FIRST = {
    {STAGED_MASTER_ENABLE, "master_enable"},
    {STAGED_ACTIVATION, "activation"},
    {STAGED_REQUESTED_TIME, "requested_time"},
    {STAGED_ACTIVATION_TIME, "activation_time"},
    {STAGED_MODE, "mode"},
    {STAGED_TRANSPORT_PARAMS, "transport_params"},
    {STAGED_TRANSPORT_FILE, "transport_file"},
    {STAGED_DATA, "data"},
};

// Covers only part of the transport parameters; ports and destination addresses are in
// SenderCharacteristicsMap. "maximum" and "minimum" are the range limits in an IS-05 constraint.
const std::map<TransportParameters_e, std::string> TransportParametersMap VANTORO_LOAD_FIRST = {
    {TRANSPORT_SENDER_CONSTRAINTS, "sender_constraints"},
    {TRANSPORT_RECEIVER_CONSTRAINTS, "receiver_constraints"},
    {TRANSPORT_SOURCE_IP, "source_ip"},
    {TRANSPORT_MULTICAST_IP, "multicast_ip"},
    {TRANSPORT_INTERFACE_IP, "interface_ip"},
    {TRANSPORT_RTP_ENABLED, "rtp_enabled"},
    {TRANSPORT_RTCP_ENABLED, "rtcp_enabled"},
    {TRANSPORT_MAXIMUM, "maximum"},
    {TRANSPORT_MINIMUM, "minimum"},
};

// Also read backwards by FlowMediaTypeFromText, so the texts must stay unique: of two equal ones
// only the entry with the lower enumerator would be found.
const std::map<FlowMediaType_e, std::string> FlowMediaTypeMap VANTORO_LOAD_FIRST = {
    {MEDIA_TYPE_VIDEO_RAW, "video/raw"},
    {MEDIA_TYPE_VIDEO_H264, "video/H264"},
    {MEDIA_TYPE_VIDEO_VC2, "video/vc2"},
    {MEDIA_TYPE_VIDEO_JXSV, "video/jxsv"},
    {MEDIA_TYPE_AUDIO_L16, "audio/L16"},
    {MEDIA_TYPE_AUDIO_L20, "audio/L20"},
    {MEDIA_TYPE_AUDIO_L24, "audio/L24"},
    {MEDIA_TYPE_AUDIO_AM824, "audio/AM824"},
};

// Complete capability names including the URN prefix, ready for comparison as they are. Those
// under "meta" describe a constraint set, those under "format" restrict the stream itself.
const std::map<Is11SenderConstraints_e, std::string> Is11SenderConstraintsMap VANTORO_LOAD_FIRST = {
    {IS11_CAP_META_LABEL, "urn:x-nmos:cap:meta:label"},
    {IS11_CAP_META_PREFERENCE, "urn:x-nmos:cap:meta:preference"},
    {IS11_CAP_META_ENABLED, "urn:x-nmos:cap:meta:enabled"},
    {IS11_CAP_FORMAT_MEDIA_TYPE, "urn:x-nmos:cap:format:media_type"},
    {IS11_CAP_FORMAT_GRAIN_RATE, "urn:x-nmos:cap:format:grain_rate"},
    {IS11_CAP_FORMAT_FRAME_WIDTH, "urn:x-nmos:cap:format:frame_width"},
    {IS11_CAP_FORMAT_FRAME_HEIGHT, "urn:x-nmos:cap:format:frame_height"},
    {IS11_CAP_FORMAT_INTERLACE_MODE, "urn:x-nmos:cap:format:interlace_mode"},
    {IS11_CAP_FORMAT_COLOR_SAMPLING, "urn:x-nmos:cap:format:color_sampling"},
    {IS11_CAP_FORMAT_COMPONENT_DEPTH, "urn:x-nmos:cap:format:component_depth"},
    {IS11_CAP_FORMAT_CHANNEL_COUNT, "urn:x-nmos:cap:format:channel_count"},
    {IS11_CAP_FORMAT_SAMPLE_RATE, "urn:x-nmos:cap:format:sample_rate"},
    {IS11_CAP_FORMAT_SAMPLE_DEPTH, "urn:x-nmos:cap:format:sample_depth"},
};

// Has a single entry, kept as a map so that it is looked up like the other tables.
const std::map<Is11SenderCharacteristics_e, std::string> Is11SenderCharacteristicsMap VANTORO_LOAD_FIRST = {
    {IS11_SENDER_IS11_SENDER_CONSTRAINTS, "is11_sender_constraints"},
};

// Reverse of FlowMediaTypeMap. The map is keyed the other way round, so this walks its eight
// entries in enumerator order and stops at the first match.
FlowMediaType_e FlowMediaTypeFromText(const std::string& text)
{
    // The comparison is exact and case-sensitive: "video/H264" is found, "video/h264" is not, and
    // neither is a text with parameters after the type.
    for (const auto& entry : FlowMediaTypeMap) {
        if (entry.second == text)
            return entry.first;
    }
    // Unknown or empty text gives the value 0 and no exception, so a caller that must detect
    // unknown text has to allow for that value.
    return static_cast<FlowMediaType_e>(0);
}

} // namespace Nmos
