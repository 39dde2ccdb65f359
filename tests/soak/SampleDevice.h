#pragma once

#include "Nmos/NmosBroadcaster.h"

#include <string>
#include <vector>

namespace soak {

// A plain device as a host describes it: redundant legs on two interfaces,
// and of every kind (video, audio and ancillary-data senders and
// receivers, IS-11 inputs and outputs) `count` resources. The first of a
// kind is named by its short prefix ("vs", "as", "xs", "vr", "ar", "xr",
// "in", "out"), the others with their index appended ("vs1"); the device
// is "dev".
struct SampleDevice {
    explicit SampleDevice(size_t count = 1);

    Nmos::GeneralConfig_t general;
    Nmos::Device_t device;
    std::vector<Nmos::VideoSender_t> videoSenders;
    std::vector<Nmos::AudioSender_t> audioSenders;
    std::vector<Nmos::AncSender_t> ancSenders;
    std::vector<Nmos::VideoReceiver_t> videoReceivers;
    std::vector<Nmos::AudioReceiver_t> audioReceivers;
    std::vector<Nmos::AncReceiver_t> ancReceivers;
    std::vector<Nmos::Input_t> inputs;
    std::vector<Nmos::Output_t> outputs;

    // SetGeneralConfig and an add of every record; false if one is refused.
    bool AddTo(Nmos::NmosBroadcaster& host) const;

    // Listing names the node gives the senders and receivers, by kind.
    std::vector<std::string> SenderNodeNames() const;
    std::vector<std::string> ReceiverNodeNames() const;
};

} // namespace soak
