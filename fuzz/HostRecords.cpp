/*
 * Builds the records and settings that the host operations pass on, field by field from the fuzz
 * input. Each maker reads in a fixed order, so the same bytes give the same record, and moving a
 * line changes what stored inputs mean. Fields common to several kinds are filled by the helpers
 * at the top. Values are not checked against each other, so contradictory records are an expected
 * result.
 */
#include "fuzz/HostRecords.h"

#include <string>

namespace fuzz {
namespace {

using namespace Nmos;

// Produces either free text, which need not be an address at all, or four well-formed decimal
// parts.
XP::CIpAddress MakeIp(FuzzInput& in)
{
    if (in.Bool())
        return XP::CIpAddress(in.Text());
    // Unsigned, so that the shifts bring in zeros: -1 gives 255 in all four parts, where a signed
    // shift would make the first part negative. The value 258 gives 1 and 2 as its last two parts.
    const uint32_t value = static_cast<uint32_t>(in.I32());
    return XP::CIpAddress(std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xff) + "." +
                          std::to_string((value >> 8) & 0xff) + "." + std::to_string(value & 0xff));
}

Tags_t MakeTags(FuzzInput& in)
{
    Tags_t tags;
    for (size_t n = in.Below(4); n > 0; --n) {
        // Looking up the name creates the entry, so a tag without values is possible. A name drawn
        // twice appends to the values it already has.
        std::vector<std::string>& values = tags[in.Text()];
        for (size_t v = in.Below(4); v > 0; --v)
            values.push_back(in.Text());
    }
    return tags;
}

void FillLeg(FuzzInput& in, ConnectionConfig_t& leg)
{
    // A leg is filled in whether or not it ends up enabled, so disabled legs carry ports and
    // addresses too.
    leg.rtp_payload = in.Byte();
    leg.source_port = in.U16();
    leg.destination_ip = MakeIp(in);
    leg.destination_port = in.U16();
    leg.enabled = in.Bool();
    if (!in.Bool())
        return; // most legs carry no privacy parameters
    // The order of these pointers decides which text goes into which field. A leg that returned
    // above keeps the defaults of its record type in all of them.
    std::string* pep[] = {&leg.ext_privacy_protocol, &leg.ext_privacy_mode, &leg.ext_privacy_iv,
                          &leg.ext_privacy_key_generator, &leg.ext_privacy_key_version, &leg.ext_privacy_key_id,
                          &leg.ext_privacy_ecdh_sender_public_key, &leg.ext_privacy_ecdh_receiver_public_key,
                          &leg.ext_privacy_ecdh_curve};
    for (std::string* text : pep)
        *text = in.Text();
}

// The fields every sender and receiver record has.
template <class R>
void FillEndpoint(FuzzInput& in, R& record)
{
    // Label is the registry key of senders and receivers. It is free text, so it can be empty or
    // repeat an earlier one, which is how duplicates and modifies of stored records come about.
    record.device = in.Text();
    record.label = in.Text();
    for (ConnectionConfig_t& leg : record.legs)
        FillLeg(in, leg);
    for (std::string& binding : record.interface_bindings)
        binding = in.Text();
    record.tags = MakeTags(in);
}

// Video format fields shared by video senders and receivers.
template <class R>
void FillVideoFormat(FuzzInput& in, R& record)
{
    // Width and height are drawn separately, so pairs that no real format has, such as 640 by
    // 2160, can occur.
    record.frame_width = in.Enum({FRAME_WIDTH_640, FRAME_WIDTH_720, FRAME_WIDTH_1280, FRAME_WIDTH_1920,
                                  FRAME_WIDTH_3840, FRAME_WIDTH_4096});
    record.frame_height = in.Enum({FRAME_HEIGHT_480, FRAME_HEIGHT_576, FRAME_HEIGHT_720, FRAME_HEIGHT_1080,
                                   FRAME_HEIGHT_2160});
    record.frame_rate = in.Enum({FRAME_RATE_23_98, FRAME_RATE_25, FRAME_RATE_29_97, FRAME_RATE_50,
                                 FRAME_RATE_59_94, FRAME_RATE_120});
    record.colorspace = in.Enum({COLORSPACE_YCR444, COLORSPACE_YCR422, COLORSPACE_YCR420, COLORSPACE_RGB});
    record.colorimetry =
        in.Enum({COLORIMETRY_BT601, COLORIMETRY_BT709, COLORIMETRY_BT2020, COLORIMETRY_BT2100});
    // A raw byte and not a choice from a list, so zero and depths that no format uses reach the
    // host.
    record.bit_depth = in.Byte();
    record.interlace_mode =
        in.Enum({SCAN_PROGRESSIVE, SCAN_INTERLACED_TFF, SCAN_INTERLACED_BFF, SCAN_INTERLACED_PSF});
    record.transfer_characteristics = in.Enum({TRANSFER_SDR, TRANSFER_PQ, TRANSFER_HLG});
}

// Only the sample mode comes from a list. Rate, depth, channel count and packet time are raw
// numbers, zero included, and need not fit the mode.
template <class R>
void FillAudioFormat(FuzzInput& in, R& record)
{
    record.sample_mode = in.Enum({SAMPLE_MODE_L16, SAMPLE_MODE_L20, SAMPLE_MODE_L24, SAMPLE_MODE_AM824});
    record.sample_rate = static_cast<uint32_t>(in.I32());
    record.bit_depth = in.U16();
    record.num_channels = in.Byte();
    record.packet_time = in.U16();
}

} // namespace

GeneralConfig_t MakeGeneralConfig(FuzzInput& in)
{
    GeneralConfig_t config;
    config.label = in.Text();
    config.node_port = in.U16();
    config.host_name = in.Text();
    config.port = in.U16();
    config.ip = in.Text();
    // The type is given explicitly because the choices are bare integers and not enumerators.
    config.registry_mode = in.Enum<int32_t>({0, 1, 2});
    config.ptp_domain_number = in.Byte();
    config.uuid_match_nic = in.Text();
    config.enable_multicast = in.Bool();
    config.enable_unicast = in.Bool();
    config.redundant_interfaces = in.Bool();
    config.domain_name = in.Text();
    config.dns_ip = in.Text();
    // Zero interfaces is a possible outcome, and names may repeat, as nothing compares a new entry
    // with those already in the list.
    for (size_t n = in.Below(4); n > 0; --n) {
        GeneralConfig_t::EthNic_t nic;
        nic.name = in.Text();
        nic.alias_name = in.Text();
        nic.mac_address = XP::CMacAddress(in.Text());
        nic.ip_address = MakeIp(in);
        config.interfaces.push_back(nic);
    }
    for (size_t n = in.Below(4); n > 0; --n) {
        GeneralConfig_t::Clock_t clock;
        clock.name = in.Text();
        clock.ref_type = in.Enum({CLOCK_INTERNAL, CLOCK_PTP});
        config.clocks.push_back(clock);
    }
    return config;
}

Device_t MakeDevice(FuzzInput& in)
{
    Device_t device;
    // The registry key of a device; the label below is only data.
    device.name = in.Text();
    device.type = in.Text();
    device.label = in.Text();
    device.tags = MakeTags(in);
    return device;
}

VideoSender_t MakeVideoSender(FuzzInput& in)
{
    VideoSender_t sender;
    FillEndpoint(in, sender);
    FillVideoFormat(in, sender);
    // The last choice is an audio type, so a video sender with a media type of the wrong kind is
    // among the cases.
    sender.media_type = in.Enum({MEDIA_TYPE_VIDEO_RAW, MEDIA_TYPE_VIDEO_H264, MEDIA_TYPE_VIDEO_VC2,
                                 MEDIA_TYPE_VIDEO_JXSV, MEDIA_TYPE_AUDIO_L24});
    sender.jpeg_xs_number = in.I32();
    sender.ipmx = in.Bool();
    sender.jpeg_xs = in.Bool();
    sender.asynchronous_media = in.Bool();
    for (std::string& text : sender.jpeg_xs_texts)
        text = in.Text();
    // The loops follow the size of the record's own members, so changing one of those sizes shifts
    // all later reads.
    for (int32_t& number : sender.info_numbers)
        number = in.I32();
    sender.default_constraint = in.Text();
    return sender;
}

AudioSender_t MakeAudioSender(FuzzInput& in)
{
    AudioSender_t sender;
    FillEndpoint(in, sender);
    FillAudioFormat(in, sender);
    sender.aux_number = in.I32();
    sender.ipmx = in.Bool();
    sender.asynchronous_media = in.Bool();
    sender.ipmx_number = in.I32();
    // Read after the audio fields, while the ancillary sender reads it straight after the endpoint
    // fields.
    sender.default_constraint = in.Text();
    return sender;
}

AncSender_t MakeAncSender(FuzzInput& in)
{
    AncSender_t sender;
    FillEndpoint(in, sender);
    sender.default_constraint = in.Text();
    return sender;
}

// Uses the same two helpers in the same order as the video sender, so both begin with the same
// layout of input.
VideoReceiver_t MakeVideoReceiver(FuzzInput& in)
{
    VideoReceiver_t receiver;
    FillEndpoint(in, receiver);
    FillVideoFormat(in, receiver);
    return receiver;
}

AudioReceiver_t MakeAudioReceiver(FuzzInput& in)
{
    AudioReceiver_t receiver;
    FillEndpoint(in, receiver);
    FillAudioFormat(in, receiver);
    return receiver;
}

AncReceiver_t MakeAncReceiver(FuzzInput& in)
{
    AncReceiver_t receiver;
    FillEndpoint(in, receiver);
    return receiver;
}

Input_t MakeInput(FuzzInput& in)
{
    Input_t input;
    input.device = in.Text();
    input.aux_text = in.Text();
    // Inputs and outputs are keyed by name, unlike senders and receivers, which have a label in
    // that role.
    input.name = in.Text();
    input.label = in.Text();
    input.connected = in.Bool();
    input.base_edid_support = in.Bool();
    input.edid_support = in.Bool();
    input.aux_flag = in.Bool();
    input.state = in.Text();
    input.aux_text_2 = in.Text();
    input.tags = MakeTags(in);
    return input;
}

Output_t MakeOutput(FuzzInput& in)
{
    Output_t output;
    output.device = in.Text();
    output.name = in.Text();
    output.label = in.Text();
    output.connected = in.Bool();
    output.edid_support = in.Bool();
    output.state = in.Text();
    output.aux_text = in.Text();
    output.tags = MakeTags(in);
    return output;
}

Update_e MakeUpdate(FuzzInput& in)
{
    // Add is listed twice to give it more weight, since remove and modify do little while the
    // registry is empty.
    return in.Enum({UPDATE_ADD, UPDATE_ADD, UPDATE_REMOVE, UPDATE_MODIFY, UPDATE_MODIFY_ALT});
}

NmosBroadcaster::PtpStatus_t MakePtpStatus(FuzzInput& in)
{
    NmosBroadcaster::PtpStatus_t status;
    status.locked = in.Bool();
    // Set independently of the lock flag, so an unlocked status can still carry an identifier.
    status.gmid = in.Text();
    return status;
}

} // namespace fuzz
