/*
 * Turns enumerators into the key and value texts of NMOS documents and configuration files. A
 * writer passes an enumerator to Key, overload resolution picks the map from the enumerator's
 * type, and the result is a reference to the text stored in that map. The value enumerations from
 * Nmos/Enums.h have no Key overload and are looked up in their maps directly. A new enumerator
 * also needs an entry in the matching map: without it the code still compiles, and the lookup
 * fails at run time.
 */
#pragma once

// The vocabulary shared by the resource model and the configuration files:
// key enumerations and the constant text maps of every enumeration. The maps
// are filled while the library loads and never change afterwards, so any
// thread reads them without a lock. A lookup of a missing value throws
// std::out_of_range("map::at").

#include "Nmos/Enums.h"

#include <cstdint>
#include <map>
#include <string>

namespace Nmos {

// Numbering starts at 0 in each key enumeration, so equal numbers mean different keys:
// GENERAL_NODE and SYSTEM_HW_INTERFACE are both 0. Keep the enumeration type when storing or
// passing a key, because a plain integer no longer tells which map it belongs to.
enum GeneralConfig_t_e : int32_t {
    GENERAL_NODE, GENERAL_NODE_PORT, GENERAL_HOST_NAME, GENERAL_PTP_DOMAIN_NUMBER,
    GENERAL_USE_DETERMINISTIC_UUIDS, GENERAL_UUID_MATCH_NIC, GENERAL_DNS_SD, GENERAL_ENABLE_UNICAST,
    GENERAL_ENABLE_MULTICAST, GENERAL_DOMAIN_NAME, GENERAL_DNS_IP, GENERAL_REG, GENERAL_IP, GENERAL_HOST,
    GENERAL_PORT, GENERAL_VERSION, GENERAL_SECURE, GENERAL_IS_09, GENERAL_ENABLE, GENERAL_PATCH_CONFIGS,
};

enum SystemConfig_t_e : int32_t {
    SYSTEM_HW_INTERFACE, SYSTEM_NET_INTERFACE_NAME, SYSTEM_MAC_ADDRESS, SYSTEM_IP_ADDRESS,
    SYSTEM_NUM_CONTROL_INTERFACES,
};

// The enumerations are unscoped, so all enumerators land directly in namespace Nmos. The prefix is
// what lets COMMON_VERSION and GENERAL_VERSION exist side by side; a new enumerator without one
// may clash.
enum CommonCharacteristics_e : int32_t {
    COMMON_LABEL, COMMON_PARENT, COMMON_PARENTS, COMMON_TYPE, COMMON_NAME, COMMON_ALIAS_NAME, COMMON_TAGS,
    COMMON_CAPS, COMMON_VERSION, COMMON_DESCRIPTION, COMMON_ID, COMMON_DEVICE_ID, COMMON_HREF, COMMON_FORMAT,
    COMMON_TRANSPORT, COMMON_INTERFACE_BINDINGS, COMMON_DATA,
};

enum NodeJsonCharacteristics_e : int32_t {
    NODE_JSON_HOSTNAME, NODE_JSON_API, NODE_JSON_VERSIONS, NODE_JSON_ENDPOINTS, NODE_JSON_HOST, NODE_JSON_PORT,
    NODE_JSON_PROTOCOL, NODE_JSON_SERVICES, NODE_JSON_CLOCKS, NODE_JSON_REF_TYPE, NODE_JSON_INTERFACES,
};

enum DeviceJsonCharacteristics_e : int32_t {
    DEVICE_JSON_NODE_ID, DEVICE_JSON_RECEIVERS, DEVICE_JSON_SENDERS, DEVICE_JSON_CONTROLS,
};

// Even a single key gets its own type, so that Key(SOURCE_JSON_CLOCK_NAME) selects its map in the
// same way as the larger groups do.
enum SourceJsonCharacteristics_e : int32_t { SOURCE_JSON_CLOCK_NAME };

enum FlowJsonCharacteristics_e : int32_t { FLOW_JSON_SOURCE_ID, FLOW_JSON_MEDIA_TYPE };

enum SenderJsonCharacteristics_e : int32_t { SENDER_JSON_FLOW_ID, SENDER_JSON_MANIFEST_HREF };

enum SubscriptionJsonCharacteristics_e : int32_t {
    SUBSCRIPTION_JSON_ACTIVE, SUBSCRIPTION_JSON_RECEIVER_ID, SUBSCRIPTION_JSON_SENDER_ID,
    SUBSCRIPTION_JSON_SUBSCRIPTION,
};

enum ProductConfig_t_e : int32_t {
    PRODUCT_NODE_TYPE, PRODUCT_RESOURCES, PRODUCT_NODE_TYPE_RESOURCES, PRODUCT_HW_INTERFACE,
};

// Key has no overload for this type, and an enumerator does not convert to another enumeration, so
// Key(DEVICE_TYPE) does not compile. Read the text with DeviceCharacteristicsMap.at(DEVICE_TYPE).
enum DeviceCharacteristics_e : int32_t { DEVICE_CONTROLS, DEVICE_HREF, DEVICE_TYPE };

enum SourceCharacteristics_e : int32_t { SOURCE_FORMAT, SOURCE_CHANNELS };

// Height comes before width here, while the video records declare width first, so match keys to
// record fields by name and never by position. FLOW_DID_SDID, FLOW_DID and FLOW_SDID are three
// separate keys (11, 12 and 13), not flags to combine.
enum FlowCharacteristics_e : int32_t {
    FLOW_MEDIA_TYPE, FLOW_FRAME_HEIGHT, FLOW_FRAME_WIDTH, FLOW_FRAME_RATE, FLOW_INTERLACE_MODE, FLOW_COLORSPACE,
    FLOW_COLORIMETRY, FLOW_TRANSFER_CHARACTERISTICS, FLOW_BIT_DEPTH, FLOW_SAMPLE_RATE, FLOW_SAMPLE_MODE,
    FLOW_DID_SDID, FLOW_DID, FLOW_SDID, FLOW_IPMX,
};

// The nine SENDER_EXT_PRIVACY keys match the nine ext_privacy texts of ConnectionConfig_t one for
// one. A further leg text that is to be written out needs a key here, its entry in
// SenderCharacteristicsMap and a place in the leg's comparison.
enum SenderCharacteristics_e : int32_t {
    SENDER_RTP_PAYLOAD, SENDER_SOURCE_PORT, SENDER_DESTINATION_IP, SENDER_DESTINATION_PORT,
    SENDER_RTCP_SOURCE_PORT, SENDER_RTCP_DESTINATION_IP, SENDER_RTCP_DESTINATION_PORT, SENDER_PACKING_MODE,
    SENDER_TRANSFER_PROFILE, SENDER_RESOURCE_ID, SENDER_INPUT, SENDER_PACKET_TIME, SENDER_NUM_CHANNELS,
    SENDER_ENABLE_ON_STARTUP, SENDER_ASYNCHRONOUS_MEDIA, SENDER_EXT_PRIVACY_PROTOCOL, SENDER_EXT_PRIVACY_MODE,
    SENDER_EXT_PRIVACY_IV, SENDER_EXT_PRIVACY_KEY_GENERATOR, SENDER_EXT_PRIVACY_KEY_VERSION,
    SENDER_EXT_PRIVACY_KEY_ID, SENDER_EXT_PRIVACY_ECDH_SENDER_PUBLIC_KEY,
    SENDER_EXT_PRIVACY_ECDH_RECEIVER_PUBLIC_KEY, SENDER_EXT_PRIVACY_ECDH_CURVE, SENDER_DEFAULT_CONSTRAINT,
};

enum TransportStaged_e : int32_t {
    STAGED_MASTER_ENABLE, STAGED_ACTIVATION, STAGED_REQUESTED_TIME, STAGED_ACTIVATION_TIME, STAGED_MODE,
    STAGED_TRANSPORT_PARAMS, STAGED_TRANSPORT_FILE, STAGED_DATA,
};

enum TransportParameters_e : int32_t {
    TRANSPORT_SENDER_CONSTRAINTS, TRANSPORT_RECEIVER_CONSTRAINTS, TRANSPORT_SOURCE_IP, TRANSPORT_MULTICAST_IP,
    TRANSPORT_INTERFACE_IP, TRANSPORT_RTP_ENABLED, TRANSPORT_RTCP_ENABLED, TRANSPORT_MAXIMUM, TRANSPORT_MINIMUM,
};

// These keys are also outside Key; their texts come from Is11SenderConstraintsMap.at.
enum Is11SenderConstraints_e : int32_t {
    IS11_CAP_META_LABEL, IS11_CAP_META_PREFERENCE, IS11_CAP_META_ENABLED, IS11_CAP_FORMAT_MEDIA_TYPE,
    IS11_CAP_FORMAT_GRAIN_RATE, IS11_CAP_FORMAT_FRAME_WIDTH, IS11_CAP_FORMAT_FRAME_HEIGHT,
    IS11_CAP_FORMAT_INTERLACE_MODE, IS11_CAP_FORMAT_COLOR_SAMPLING, IS11_CAP_FORMAT_COMPONENT_DEPTH,
    IS11_CAP_FORMAT_CHANNEL_COUNT, IS11_CAP_FORMAT_SAMPLE_RATE, IS11_CAP_FORMAT_SAMPLE_DEPTH,
};

enum Is11SenderCharacteristics_e : int32_t { IS11_SENDER_IS11_SENDER_CONSTRAINTS };

// The maps, one per enumeration.
extern const std::map<FrameWidth_e, int> FrameWidthMap;
// The two frame size maps yield an int instead of a text, so a caller that needs a string has to
// convert the result.
extern const std::map<FrameHeight_e, int> FrameHeightMap;
// The maps are const, which rules out operator[] because it could insert. Use at when the value
// must have a text, and find when a missing one is an expected case.
extern const std::map<FrameRate_e, std::string> FrameRateMap;
extern const std::map<VideoColorspace_e, std::string> VideoColorspaceMap;
extern const std::map<ClockType_e, std::string> ClockTypeMap;
extern const std::map<VideoColorimetry_e, std::string> VideoColorimetryMap;
extern const std::map<ScanMode_e, std::string> ScanModeMap;
extern const std::map<TransferChars_e, std::string> TransferCharsMap;
extern const std::map<AudioSampleMode_e, std::string> AudioSampleModeMap;
// Initialization order between source files is not fixed by the language, so a static initializer
// elsewhere must not read these maps or call Key: the map may not be constructed yet.
extern const std::map<GeneralConfig_t_e, std::string> GeneralConfigMap;
extern const std::map<SystemConfig_t_e, std::string> SystemConfigMap;
extern const std::map<CommonCharacteristics_e, std::string> CommonCharacteristicsMap;
extern const std::map<NodeJsonCharacteristics_e, std::string> NodeJsonCharacteristicsMap;
extern const std::map<DeviceJsonCharacteristics_e, std::string> DeviceJsonCharacteristicsMap;
extern const std::map<SourceJsonCharacteristics_e, std::string> SourceJsonCharacteristicsMap;
extern const std::map<FlowJsonCharacteristics_e, std::string> FlowJsonCharacteristicsMap;
extern const std::map<SenderJsonCharacteristics_e, std::string> SenderJsonCharacteristicsMap;
extern const std::map<SubscriptionJsonCharacteristics_e, std::string> SubscriptionJsonCharacteristicsMap;
extern const std::map<ProductConfig_t_e, std::string> ProductConfigMap;
extern const std::map<DeviceCharacteristics_e, std::string> DeviceCharacteristicsMap;
extern const std::map<SourceCharacteristics_e, std::string> SourceCharacteristicsMap;
extern const std::map<FlowCharacteristics_e, std::string> FlowCharacteristicsMap;
extern const std::map<SenderCharacteristics_e, std::string> SenderCharacteristicsMap;
extern const std::map<TransportStaged_e, std::string> TransportStagedMap;
extern const std::map<TransportParameters_e, std::string> TransportParametersMap;
// Its keys start at 1, so at() throws for the "unknown" value 0, which is also what
// FlowMediaTypeFromText returns on no match. Test for 0 before turning a media type back into
// text.
extern const std::map<FlowMediaType_e, std::string> FlowMediaTypeMap;
extern const std::map<Is11SenderConstraints_e, std::string> Is11SenderConstraintsMap;
extern const std::map<Is11SenderCharacteristics_e, std::string> Is11SenderCharacteristicsMap;

// Key text shorthands for the writers: Key(COMMON_LABEL) is "label".
inline const std::string& Key(GeneralConfig_t_e k) { return GeneralConfigMap.at(k); }
// The returned reference points into the map and needs no copy while the library stays loaded.
// Destructors of static objects in other source files should not rely on it, as the map may be
// gone by then.
inline const std::string& Key(SystemConfig_t_e k) { return SystemConfigMap.at(k); }
inline const std::string& Key(CommonCharacteristics_e k) { return CommonCharacteristicsMap.at(k); }
inline const std::string& Key(NodeJsonCharacteristics_e k) { return NodeJsonCharacteristicsMap.at(k); }
inline const std::string& Key(DeviceJsonCharacteristics_e k) { return DeviceJsonCharacteristicsMap.at(k); }
inline const std::string& Key(SourceJsonCharacteristics_e k) { return SourceJsonCharacteristicsMap.at(k); }
inline const std::string& Key(FlowJsonCharacteristics_e k) { return FlowJsonCharacteristicsMap.at(k); }
inline const std::string& Key(SenderJsonCharacteristics_e k) { return SenderJsonCharacteristicsMap.at(k); }
inline const std::string& Key(SubscriptionJsonCharacteristics_e k) { return SubscriptionJsonCharacteristicsMap.at(k); }
inline const std::string& Key(ProductConfig_t_e k) { return ProductConfigMap.at(k); }
inline const std::string& Key(SourceCharacteristics_e k) { return SourceCharacteristicsMap.at(k); }
inline const std::string& Key(FlowCharacteristics_e k) { return FlowCharacteristicsMap.at(k); }
inline const std::string& Key(SenderCharacteristics_e k) { return SenderCharacteristicsMap.at(k); }
inline const std::string& Key(TransportStaged_e k) { return TransportStagedMap.at(k); }
// A raw integer selects none of the overloads, since integers do not convert to enumerations
// implicitly. A cast makes it compile, but a number that the chosen map lacks then throws.
inline const std::string& Key(TransportParameters_e k) { return TransportParametersMap.at(k); }

// Reverse lookup of a media type text: the first value (ascending) whose
// text equals it exactly, 0 when none does.
FlowMediaType_e FlowMediaTypeFromText(const std::string& text);

} // namespace Nmos
