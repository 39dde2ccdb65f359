/*
 * Builds a repeatable device description in memory and hands it to a broadcaster record by record.
 * The constructor fills the general configuration, one device and the lists of senders, receivers,
 * inputs and outputs, deriving their values from the resource index. AddTo then registers the
 * device before the resources that refer to it by name, and Endpoints pairs each sender's and
 * receiver's label with the longer name used to address it on the node.
 */
#include "tests/soak/SampleDevice.h"

namespace soak {
namespace {

std::string NameOf(const char* prefix, size_t index)
{
    return index == 0 ? std::string(prefix) : prefix + std::to_string(index);
}

// Legs 239.<kind>.<index>.1 and .2, ports by kind and index.
template <class R>
void SetEndpoint(R& record, const char* prefix, int kind, size_t index)
{
    // Has to match the name of the single device that the constructor creates.
    record.device = "dev";
    record.label = NameOf(prefix, index);
    for (int leg = 0; leg < 2; ++leg) {
        // Kind 1, index 1 gives the octets 1, 1, 1 and 1, 1, 2 after the leading 239. The
        // remainder keeps the third octet in range, so index 250 gets the addresses of index 0
        // again and differs from it by port.
        record.legs[leg].destination_ip = XP::CIpAddress("239." + std::to_string(kind) + "." +
                                                         std::to_string(index % 250) + "." +
                                                         std::to_string(leg + 1));
        // An index takes two consecutive ports, one per leg: kind 1, index 1 gives 5012 and 5013.
        // Kinds are only ten apart, so port numbers repeat across them from index 5 on (kind 1,
        // index 5 and kind 2, index 0 both start at 5020); the second octet of the address still
        // separates them.
        record.legs[leg].destination_port = static_cast<uint16_t>(5000 + 10 * kind + 2 * index + leg);
        record.legs[leg].source_port = static_cast<uint16_t>(6000 + 10 * kind + 2 * index + leg);
        // Dynamic RTP payload types begin at 96, so the kinds 1 to 6 give 97 to 102.
        record.legs[leg].rtp_payload = static_cast<uint8_t>(96 + kind);
    }
    record.interface_bindings[0] = "eth0";
    record.interface_bindings[1] = "eth1";
    record.tags["location"] = {"studio", "rack " + std::to_string(index)};
}

} // namespace

SampleDevice::SampleDevice(size_t count)
{
    hasGeneral = true;
    general.label = "soak";
    general.host_name = "soak-host";
    general.redundant_interfaces = true;
    Nmos::GeneralConfig_t::EthNic_t nic;
    for (int i = 0; i < 2; ++i) {
        // Gives eth0 and eth1, the names that SetEndpoint puts in interface_bindings.
        nic.name = "eth" + std::to_string(i);
        nic.alias_name = i == 0 ? "primary" : "secondary";
        nic.mac_address = XP::CMacAddress("00:11:22:33:44:5" + std::to_string(i));
        nic.ip_address = XP::CIpAddress("192.0.2." + std::to_string(10 + i));
        general.interfaces.push_back(nic);
    }
    general.clocks = {{"clk0", Nmos::CLOCK_INTERNAL}, {"clk1", Nmos::CLOCK_PTP}};

    Nmos::Device_t device;
    device.name = "dev";
    device.type = "urn:x-nmos:device:generic";
    device.label = "Sample device";
    device.tags["role"] = {"soak"};
    devices.push_back(device);

    for (size_t i = 0; i < count; ++i) {
        videoSenders.emplace_back();
        // The kind numbers 1 to 6 must stay distinct, as they keep the address ranges of the six
        // lists apart.
        SetEndpoint(videoSenders.back(), "vs", 1, i);
        audioSenders.emplace_back();
        SetEndpoint(audioSenders.back(), "as", 2, i);
        ancSenders.emplace_back();
        SetEndpoint(ancSenders.back(), "xs", 3, i);
        videoReceivers.emplace_back();
        SetEndpoint(videoReceivers.back(), "vr", 4, i);
        audioReceivers.emplace_back();
        SetEndpoint(audioReceivers.back(), "ar", 5, i);
        ancReceivers.emplace_back();
        SetEndpoint(ancReceivers.back(), "xr", 6, i);

        Nmos::Input_t input;
        input.device = "dev";
        input.name = NameOf("in", i);
        input.label = "Input " + std::to_string(i);
        input.connected = true;
        input.edid_support = true;
        inputs.push_back(input);

        Nmos::Output_t output;
        output.device = "dev";
        output.name = NameOf("out", i);
        output.label = "Output " + std::to_string(i);
        outputs.push_back(output);
    }
}

bool SampleDevice::AddTo(Nmos::NmosBroadcaster& host) const
{
    // In the loops below the call stands to the left of && so that it still runs after an earlier
    // refusal; one refused record does not keep the rest from being added.
    bool ok = host.SetGeneralConfig(general);
    for (const auto& r : devices)
        ok = host.UpdateDevice(Nmos::UPDATE_ADD, r, false) && ok;
    for (const auto& r : videoSenders)
        ok = host.UpdateVideoSender(Nmos::UPDATE_ADD, r, false, false) && ok;
    for (const auto& r : audioSenders)
        ok = host.UpdateAudioSender(Nmos::UPDATE_ADD, r, false, false) && ok;
    for (const auto& r : ancSenders)
        ok = host.UpdateAncSender(Nmos::UPDATE_ADD, r, false) && ok;
    for (const auto& r : videoReceivers)
        ok = host.UpdateVideoReceiver(Nmos::UPDATE_ADD, r, false, false) && ok;
    for (const auto& r : audioReceivers)
        ok = host.UpdateAudioReceiver(Nmos::UPDATE_ADD, r, false, false) && ok;
    for (const auto& r : ancReceivers)
        ok = host.UpdateAncReceiver(Nmos::UPDATE_ADD, r, false) && ok;
    for (const auto& r : inputs)
        ok = host.UpdateIs11Input(Nmos::UPDATE_ADD, r) && ok;
    for (const auto& r : outputs)
        ok = host.UpdateIs11Output(Nmos::UPDATE_ADD, r) && ok;
    return ok;
}

std::vector<SampleDevice::Endpoint> SampleDevice::Endpoints() const
{
    std::vector<Endpoint> all;
    // A generic lambda, because the lists hold different record types that have a label in common.
    // Label "vs1" with the first prefix gives the pair "video_sender_vs1" and "vs1".
    const auto add = [&all](const char* prefix, const auto& records) {
        for (const auto& r : records)
            all.push_back({prefix + r.label, r.label});
    };
    add("video_sender_", videoSenders);
    add("audio_sender_", audioSenders);
    add("anc_sender_", ancSenders);
    add("video_receiver_", videoReceivers);
    add("audio_receiver_", audioReceivers);
    add("anc_receiver_", ancReceivers);
    return all;
}

} // namespace soak
