/*
 * Holds the plain value records through which the host describes its configuration, devices,
 * senders, receivers, inputs and outputs to the broadcaster. The host fills a record and passes it
 * by const reference to SetGeneralConfig or to the matching Update operation. The defaults give
 * most fields a usable start, but names, labels and addresses have to be set by the caller. Host
 * and plug-ins compile against the same layout, so adding, removing or reordering a member
 * requires rebuilding both sides.
 */
#pragma once

#include "Nmos/Enums.h"
#include "Nmos/Export.h"
#include "XP/IpAddress.h"
#include "XP/MacAddress.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Nmos {

// One tag name maps to a list of values. A name with an empty list is still present in the map and
// differs from a name that is absent.
typedef std::map<std::string, std::vector<std::string>> Tags_t;

// One network leg of a sender or receiver.
struct ConnectionConfig_t {
    // An 8-bit integer goes to a stream as a character: 96 would appear as a backquote. Convert it
    // to int before writing it as text; the same holds for bit_depth, num_channels and
    // ptp_domain_number.
    uint8_t rtp_payload = 0;
    uint16_t source_port = 0;
    XP::CIpAddress destination_ip;
    uint16_t destination_port = 0;
    // Legs start enabled, and the records hold a fixed array of two. A second leg left untouched
    // therefore reads as enabled with port 0, so clear this flag for a leg that is not used.
    bool enabled = true;
    std::string ext_privacy_protocol;
    std::string ext_privacy_mode;
    std::string ext_privacy_iv;
    std::string ext_privacy_key_generator;
    std::string ext_privacy_key_version;
    std::string ext_privacy_key_id;
    std::string ext_privacy_ecdh_sender_public_key;
    std::string ext_privacy_ecdh_receiver_public_key;
    std::string ext_privacy_ecdh_curve;

    // True when any field differs.
    NMOS_API bool operator!=(const ConnectionConfig_t& other) const;
};

// Only != is declared, here and for ConnectionConfig_t; test for equality with !(a != b). A new
// field must be added to that operator too, or a change to it alone goes unnoticed.
struct GeneralConfig_t {
    struct EthNic_t {
        std::string name;
        std::string alias_name;
        XP::CMacAddress mac_address;
        XP::CIpAddress ip_address;
    };
    struct Clock_t {
        std::string name;
        // A PTP clock has to set this explicitly, otherwise it is described as internal.
        ClockType_e ref_type = CLOCK_INTERNAL;
    };

    std::string label;
    uint16_t node_port = 8181;
    std::string host_name;
    uint16_t port = 8181;
    // The default is a word and not an address, as are the "auto" defaults below, so handle these
    // words before parsing the text as an address.
    std::string ip = "host";
    int32_t registry_mode = 0;
    uint8_t ptp_domain_number = 127;
    std::string uuid_match_nic = "undefined";
    bool enable_multicast = true;
    bool enable_unicast = true;
    bool redundant_interfaces = true;
    std::string domain_name = "auto";
    std::string dns_ip = "auto";
    std::vector<EthNic_t> interfaces;
    std::vector<Clock_t> clocks;

    // True when any field differs, lists element by element.
    NMOS_API bool operator!=(const GeneralConfig_t& other) const;
};

struct Device_t {
    std::string name;
    std::string type;
    std::string label;
    Tags_t tags;
};

// Untouched format fields describe raw 1920x1080 video at 29.97, progressive, YCR422, 8 bit, BT709
// and SDR. A caller with another format must set each differing field, since no field is derived
// from another.
struct VideoSender_t {
    std::string device;
    std::string label;
    FrameWidth_e frame_width = FRAME_WIDTH_1920;
    FrameHeight_e frame_height = FRAME_HEIGHT_1080;
    FrameRate_e frame_rate = FRAME_RATE_29_97;
    VideoColorspace_e colorspace = COLORSPACE_YCR422;
    VideoColorimetry_e colorimetry = COLORIMETRY_BT709;
    uint8_t bit_depth = 8;
    ScanMode_e interlace_mode = SCAN_PROGRESSIVE;
    TransferChars_e transfer_characteristics = TRANSFER_SDR;
    ConnectionConfig_t legs[2];
    std::string interface_bindings[2];
    FlowMediaType_e media_type = MEDIA_TYPE_VIDEO_RAW;
    int32_t jpeg_xs_number = 0;
    bool ipmx = false;
    bool jpeg_xs = false;
    bool asynchronous_media = false;
    std::string jpeg_xs_texts[3];
    int32_t info_numbers[3] = {0, 0, 0};
    std::string default_constraint;
    Tags_t tags;
};

struct AudioSender_t {
    std::string device;
    std::string label;
    // The sample mode and bit_depth are independent: choosing SAMPLE_MODE_L16 leaves bit_depth at
    // 24 until it is set to 16 as well.
    AudioSampleMode_e sample_mode = SAMPLE_MODE_L24;
    uint32_t sample_rate = 48000;
    uint16_t bit_depth = 24;
    uint8_t num_channels = 16;
    uint16_t packet_time = 125;
    int32_t aux_number = 2;
    ConnectionConfig_t legs[2];
    std::string interface_bindings[2];
    bool ipmx = false;
    bool asynchronous_media = false;
    int32_t ipmx_number = 0;
    std::string default_constraint;
    Tags_t tags;
};

struct AncSender_t {
    std::string device;
    std::string label;
    ConnectionConfig_t legs[2];
    std::string interface_bindings[2];
    std::string default_constraint;
    Tags_t tags;
};

// Repeats the raster and color fields of VideoSender_t but has no media_type, so a receiver record
// cannot state its encoding.
struct VideoReceiver_t {
    std::string device;
    std::string label;
    FrameWidth_e frame_width = FRAME_WIDTH_1920;
    FrameHeight_e frame_height = FRAME_HEIGHT_1080;
    FrameRate_e frame_rate = FRAME_RATE_29_97;
    VideoColorspace_e colorspace = COLORSPACE_YCR422;
    VideoColorimetry_e colorimetry = COLORIMETRY_BT709;
    uint8_t bit_depth = 8;
    ScanMode_e interlace_mode = SCAN_PROGRESSIVE;
    TransferChars_e transfer_characteristics = TRANSFER_SDR;
    ConnectionConfig_t legs[2];
    std::string interface_bindings[2];
    Tags_t tags;
};

struct AudioReceiver_t {
    std::string device;
    std::string label;
    AudioSampleMode_e sample_mode = SAMPLE_MODE_L24;
    uint32_t sample_rate = 48000;
    uint16_t bit_depth = 24;
    uint8_t num_channels = 16;
    uint16_t packet_time = 125;
    ConnectionConfig_t legs[2];
    std::string interface_bindings[2];
    Tags_t tags;
};

struct AncReceiver_t {
    std::string device;
    std::string label;
    ConnectionConfig_t legs[2];
    std::string interface_bindings[2];
    Tags_t tags;
};

struct Input_t {
    std::string device;
    std::string aux_text;
    std::string name;
    std::string label;
    bool connected = false;
    bool base_edid_support = false;
    bool edid_support = false;
    bool aux_flag = false;
    // A free text kept apart from connected: setting connected to true leaves "no_signal" in
    // place, so update both together. Output_t has the same pair, but starts with
    // "signal_present".
    std::string state = "no_signal";
    std::string aux_text_2;
    Tags_t tags;
};

struct Output_t {
    std::string device;
    std::string name;
    std::string label;
    bool connected = false;
    bool edid_support = true;
    std::string state = "signal_present";
    std::string aux_text;
    Tags_t tags;
};

} // namespace Nmos
