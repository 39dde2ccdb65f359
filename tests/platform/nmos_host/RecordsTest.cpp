/*
 * Pins the plain records exchanged with the host: their default values, the memory order of their
 * fields, and how they copy and compare. Two templates hold the format defaults that senders and
 * receivers share, and InOrder checks the layout from field addresses. The comparison tests start
 * from equal records, change one thing at a time and expect operator!= to notice it in both
 * directions. A field added to a record therefore needs a place in the order list and, where the
 * record is compared, an entry in the change list.
 */
#include "Nmos/Records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Nmos;

// Fields lie in memory in the order given: the host shares these layouts.
template <class... Fields>
bool InOrder(const Fields&... fields)
{
    // The fields come in by reference, so these are addresses inside the record; parameters taken
    // by value would give the addresses of copies. Array fields such as legs do not decay and
    // count as one field at their start.
    const char* addresses[] = {reinterpret_cast<const char*>(&fields)...};
    // Comparing neighbours is enough, since the order carries over from pair to pair. Offsets 0,
    // 4, 8 pass, while 0, 8, 4 fail at the last pair. Only the order is checked, not sizes or
    // padding.
    for (std::size_t i = 1; i < sizeof...(fields); ++i) {
        if (!(addresses[i - 1] < addresses[i]))
            return false;
    }
    return true;
}

// Senders and receivers of a kind share their format defaults.
template <class Video>
void ExpectVideoFormatDefaults(const Video& v)
{
    // The parameter is a template because the video sender and receiver are separate types that
    // merely use the same field names. Changing a default in one of them alone fails one of the
    // two callers.
    EXPECT_EQ(FRAME_WIDTH_1920, v.frame_width);
    EXPECT_EQ(FRAME_HEIGHT_1080, v.frame_height);
    EXPECT_EQ(FRAME_RATE_29_97, v.frame_rate);
    EXPECT_EQ(COLORSPACE_YCR422, v.colorspace);
    EXPECT_EQ(COLORIMETRY_BT709, v.colorimetry);
    EXPECT_EQ(8, v.bit_depth);
    EXPECT_EQ(SCAN_PROGRESSIVE, v.interlace_mode);
    EXPECT_EQ(TRANSFER_SDR, v.transfer_characteristics);
}

template <class Audio>
void ExpectAudioFormatDefaults(const Audio& a)
{
    EXPECT_EQ(SAMPLE_MODE_L24, a.sample_mode);
    // The unsigned literal matches the unsigned rate and avoids a signed/unsigned comparison
    // warning inside EXPECT_EQ.
    EXPECT_EQ(48000u, a.sample_rate);
    EXPECT_EQ(24, a.bit_depth);
    EXPECT_EQ(16, a.num_channels);
    EXPECT_EQ(125, a.packet_time);
}

TEST(Records, ConnectionConfigDefaults)
{
    const ConnectionConfig_t c;
    EXPECT_EQ("0.0.0.0", c.destination_ip.GetIp(false));
    // A leg starts enabled although its ports and payload are still 0, so code that wants a leg
    // off has to say so.
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(0, c.rtp_payload);
    EXPECT_EQ(0, c.source_port);
    EXPECT_EQ(0, c.destination_port);
    EXPECT_EQ("", c.ext_privacy_protocol + c.ext_privacy_ecdh_curve);
    // The destination address lies between the two ports, not before or after both. Grouping the
    // ports together would change the layout.
    EXPECT_TRUE(InOrder(c.rtp_payload, c.source_port, c.destination_ip, c.destination_port, c.enabled,
                        c.ext_privacy_protocol, c.ext_privacy_mode, c.ext_privacy_iv, c.ext_privacy_key_generator,
                        c.ext_privacy_key_version, c.ext_privacy_key_id, c.ext_privacy_ecdh_sender_public_key,
                        c.ext_privacy_ecdh_receiver_public_key, c.ext_privacy_ecdh_curve));
}

TEST(Records, GeneralConfigDefaults)
{
    const GeneralConfig_t g;
    EXPECT_EQ("", g.label);
    // node_port and port are separate fields that happen to share the default 8181; the change
    // list for this record alters each on its own.
    EXPECT_EQ(8181, g.node_port);
    EXPECT_EQ("", g.host_name);
    EXPECT_EQ(8181, g.port);
    EXPECT_EQ("host", g.ip);
    EXPECT_EQ(0, g.registry_mode);
    EXPECT_EQ(127, g.ptp_domain_number);
    EXPECT_EQ("undefined", g.uuid_match_nic);
    EXPECT_TRUE(g.enable_multicast);
    EXPECT_TRUE(g.enable_unicast);
    EXPECT_TRUE(g.redundant_interfaces);
    // These texts are words rather than addresses or names, so code that reads the fields has to
    // expect "auto" as well as a real value.
    EXPECT_EQ("auto", g.domain_name);
    EXPECT_EQ("auto", g.dns_ip);
    EXPECT_TRUE(g.interfaces.empty());
    EXPECT_TRUE(g.clocks.empty());
    EXPECT_TRUE(InOrder(g.label, g.node_port, g.host_name, g.port, g.ip, g.registry_mode, g.ptp_domain_number,
                        g.uuid_match_nic, g.enable_multicast, g.enable_unicast, g.redundant_interfaces,
                        g.domain_name, g.dns_ip, g.interfaces, g.clocks));
    const GeneralConfig_t::Clock_t clock;
    EXPECT_EQ(CLOCK_INTERNAL, clock.ref_type);
}

TEST(Records, SenderDefaults)
{
    const VideoSender_t v;
    ExpectVideoFormatDefaults(v);
    EXPECT_EQ(MEDIA_TYPE_VIDEO_RAW, v.media_type);
    EXPECT_EQ(0, v.jpeg_xs_number);
    EXPECT_FALSE(v.ipmx || v.jpeg_xs || v.asynchronous_media);
    // The bitwise OR is 0 only if all three numbers are 0, so one line covers the whole array.
    EXPECT_EQ(0, v.info_numbers[0] | v.info_numbers[1] | v.info_numbers[2]);
    // Both legs start enabled, matching the default of a single ConnectionConfig_t.
    EXPECT_TRUE(v.legs[0].enabled && v.legs[1].enabled);
    EXPECT_TRUE(InOrder(v.device, v.label, v.frame_width, v.frame_height, v.frame_rate, v.colorspace,
                        v.colorimetry, v.bit_depth, v.interlace_mode, v.transfer_characteristics, v.legs,
                        v.interface_bindings, v.media_type, v.jpeg_xs_number, v.ipmx, v.jpeg_xs,
                        v.asynchronous_media, v.jpeg_xs_texts, v.info_numbers, v.default_constraint, v.tags));

    const AudioSender_t a;
    ExpectAudioFormatDefaults(a);
    // This default is 2, not 0, so clearing the record to zero bytes would not give the same state
    // as constructing it.
    EXPECT_EQ(2, a.aux_number);
    EXPECT_EQ(0, a.ipmx_number);
    EXPECT_FALSE(a.ipmx || a.asynchronous_media);
    // aux_number lies between packet_time and legs. The audio receiver has legs directly after
    // packet_time in its list, so the two layouts part at that point and one cannot be read as the
    // other.
    EXPECT_TRUE(InOrder(a.device, a.label, a.sample_mode, a.sample_rate, a.bit_depth, a.num_channels,
                        a.packet_time, a.aux_number, a.legs, a.interface_bindings, a.ipmx, a.asynchronous_media,
                        a.ipmx_number, a.default_constraint, a.tags));

    const AncSender_t n;
    EXPECT_TRUE(InOrder(n.device, n.label, n.legs, n.interface_bindings, n.default_constraint, n.tags));
}

TEST(Records, ReceiverDefaults)
{
    const VideoReceiver_t v;
    ExpectVideoFormatDefaults(v);
    // The order matches the video sender up to interface_bindings, but tags follows at once, where
    // the sender has media_type and further fields first.
    EXPECT_TRUE(InOrder(v.device, v.label, v.frame_width, v.frame_height, v.frame_rate, v.colorspace,
                        v.colorimetry, v.bit_depth, v.interlace_mode, v.transfer_characteristics, v.legs,
                        v.interface_bindings, v.tags));

    const AudioReceiver_t a;
    ExpectAudioFormatDefaults(a);
    EXPECT_TRUE(InOrder(a.device, a.label, a.sample_mode, a.sample_rate, a.bit_depth, a.num_channels,
                        a.packet_time, a.legs, a.interface_bindings, a.tags));

    const AncReceiver_t n;
    EXPECT_TRUE(InOrder(n.device, n.label, n.legs, n.interface_bindings, n.tags));
}

TEST(Records, InputOutputAndDeviceDefaults)
{
    const Input_t i;
    // Inputs and outputs start from opposite assumptions: an input has no signal and no EDID
    // support, an output has both. Neither starts connected.
    EXPECT_EQ("no_signal", i.state);
    EXPECT_FALSE(i.connected || i.base_edid_support || i.edid_support || i.aux_flag);
    // aux_text comes before name here, while in Output_t it comes after state. The shared field
    // name does not mean a shared position.
    EXPECT_TRUE(InOrder(i.device, i.aux_text, i.name, i.label, i.connected, i.base_edid_support, i.edid_support,
                        i.aux_flag, i.state, i.aux_text_2, i.tags));

    const Output_t o;
    EXPECT_EQ("signal_present", o.state);
    EXPECT_TRUE(o.edid_support);
    EXPECT_FALSE(o.connected);
    EXPECT_TRUE(InOrder(o.device, o.name, o.label, o.connected, o.edid_support, o.state, o.aux_text, o.tags));

    const Device_t d;
    EXPECT_TRUE(InOrder(d.name, d.type, d.label, d.tags));
}

TEST(Records, CopyKeepsEveryFieldIncludingAuxiliaryOnesAndTags)
{
    Input_t input;
    input.device = "dev";
    input.aux_text = "aux";
    input.name = "in1";
    input.aux_flag = true;
    input.aux_text_2 = "aux2";
    input.state = "signal_present";
    // The second tag has an empty value list, which must survive the copy as a key of its own and
    // not be dropped.
    input.tags = {{"urn:x-a", {"1", "2"}}, {"urn:x-b", {}}};
    const Input_t copy = input;
    EXPECT_EQ("aux", copy.aux_text);
    EXPECT_TRUE(copy.aux_flag);
    EXPECT_EQ("aux2", copy.aux_text_2);
    EXPECT_EQ("signal_present", copy.state);
    EXPECT_EQ(input.tags, copy.tags);

    AudioSender_t audio;
    audio.aux_number = 9;
    // The changes are made at index 1, so a copy that handled only the first leg or binding would
    // be noticed.
    audio.legs[1].destination_ip = std::string("239.0.0.2");
    audio.legs[1].ext_privacy_key_id = "key";
    audio.interface_bindings[1] = "eth1";
    // Built first and assigned afterwards to exercise assignment, where the input above exercises
    // copy construction. aux_number has to go from its default 2 to 9.
    AudioSender_t assigned;
    assigned = audio;
    EXPECT_EQ(9, assigned.aux_number);
    EXPECT_FALSE(assigned.legs[1] != audio.legs[1]);
    EXPECT_EQ("eth1", assigned.interface_bindings[1]);
}

TEST(Records, ConnectionConfigDiffersInEachField)
{
    // One entry for each field in the order list of ConnectionConfigDefaults, in the same order,
    // so the index in a failure message leads to the field: index 3 is destination_port.
    const std::vector<std::function<void(ConnectionConfig_t&)>> changes = {
        [](ConnectionConfig_t& c) { c.rtp_payload = 96; },
        [](ConnectionConfig_t& c) { c.source_port = 5004; },
        [](ConnectionConfig_t& c) { c.destination_ip = std::string("239.1.1.1"); },
        [](ConnectionConfig_t& c) { c.destination_port = 5004; },
        [](ConnectionConfig_t& c) { c.enabled = false; },
        [](ConnectionConfig_t& c) { c.ext_privacy_protocol = "x"; },
        [](ConnectionConfig_t& c) { c.ext_privacy_mode = "x"; },
        [](ConnectionConfig_t& c) { c.ext_privacy_iv = "x"; },
        [](ConnectionConfig_t& c) { c.ext_privacy_key_generator = "x"; },
        [](ConnectionConfig_t& c) { c.ext_privacy_key_version = "x"; },
        [](ConnectionConfig_t& c) { c.ext_privacy_key_id = "x"; },
        [](ConnectionConfig_t& c) { c.ext_privacy_ecdh_sender_public_key = "x"; },
        [](ConnectionConfig_t& c) { c.ext_privacy_ecdh_receiver_public_key = "x"; },
        [](ConnectionConfig_t& c) { c.ext_privacy_ecdh_curve = "x"; },
    };
    const ConnectionConfig_t base;
    // Without this check an operator!= that always returned true would pass the whole loop.
    EXPECT_FALSE(base != ConnectionConfig_t());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A new record for each step keeps exactly one field different; with a reused one, an
        // earlier change would hide a field the comparison ignores.
        ConnectionConfig_t changed;
        changes[i](changed);
        EXPECT_TRUE(changed != base) << "field " << i;
        // Asked the other way round as well, since a comparison that treats its two sides
        // differently could pass just one of them.
        EXPECT_TRUE(base != changed) << "field " << i;
    }
}

TEST(Records, GeneralConfigDiffersInEachFieldAndListElement)
{
    GeneralConfig_t::EthNic_t nic;
    nic.name = "eth0";
    nic.mac_address = XP::CMacAddress("00:11:22:33:44:55");
    nic.ip_address = std::string("192.0.2.1");
    GeneralConfig_t::Clock_t clock;
    clock.name = "clk0";
    GeneralConfig_t base;
    // Two equal interfaces, so that changes at index 1 show whether the comparison goes past the
    // first element.
    base.interfaces = {nic, nic};
    base.clocks = {clock};

    // The entries index interfaces[1] and clocks[0], so they may only be applied to a copy of
    // base, which has two interfaces and one clock.
    const std::vector<std::function<void(GeneralConfig_t&)>> changes = {
        [](GeneralConfig_t& g) { g.label = "x"; },
        [](GeneralConfig_t& g) { g.node_port = 1; },
        [](GeneralConfig_t& g) { g.host_name = "x"; },
        [](GeneralConfig_t& g) { g.port = 1; },
        [](GeneralConfig_t& g) { g.ip = "x"; },
        [](GeneralConfig_t& g) { g.registry_mode = 1; },
        [](GeneralConfig_t& g) { g.ptp_domain_number = 0; },
        [](GeneralConfig_t& g) { g.uuid_match_nic = "x"; },
        [](GeneralConfig_t& g) { g.enable_multicast = false; },
        [](GeneralConfig_t& g) { g.enable_unicast = false; },
        [](GeneralConfig_t& g) { g.redundant_interfaces = false; },
        [](GeneralConfig_t& g) { g.domain_name = "x"; },
        [](GeneralConfig_t& g) { g.dns_ip = "x"; },
        [](GeneralConfig_t& g) { g.interfaces.pop_back(); },
        [](GeneralConfig_t& g) { g.interfaces[1].name = "eth1"; },
        [](GeneralConfig_t& g) { g.interfaces[1].alias_name = "x"; },
        [](GeneralConfig_t& g) { g.interfaces[1].mac_address = XP::CMacAddress("00:11:22:33:44:56"); },
        [](GeneralConfig_t& g) { g.interfaces[1].ip_address = std::string("192.0.2.2"); },
        [](GeneralConfig_t& g) { g.clocks.clear(); },
        [](GeneralConfig_t& g) { g.clocks[0].name = "clk1"; },
        [](GeneralConfig_t& g) { g.clocks[0].ref_type = CLOCK_PTP; },
    };
    const GeneralConfig_t same = base;
    // Shows that copied lists compare equal by content before any single change is tried.
    EXPECT_FALSE(same != base);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Starts from base, not from a default record, whose empty lists would make the element
        // changes run out of bounds.
        GeneralConfig_t changed = base;
        changes[i](changed);
        EXPECT_TRUE(changed != base) << "change " << i;
        EXPECT_TRUE(base != changed) << "change " << i;
    }
}

} // namespace
