#pragma once

#include "Nmos/NmosBroadcaster.h"
#include "host/files/DeviceFile.h"

#include <string>
#include <vector>

namespace soak {

// A plain device as a host describes it: redundant legs on two interfaces,
// and of every kind (video, audio and ancillary-data senders and
// receivers, IS-11 inputs and outputs) `count` resources. The first of a
// kind is named by its short prefix ("vs", "as", "xs", "vr", "ar", "xr",
// "in", "out"), the others with their index appended ("vs1"); the one
// device is "dev".
struct SampleDevice : nmoshost::DeviceDescription {
    explicit SampleDevice(size_t count = 1);

    Nmos::Device_t& Device() { return devices.front(); }

    // SetGeneralConfig and an add of every record; false if one is refused.
    bool AddTo(Nmos::NmosBroadcaster& host) const;

    // Every sender, then every receiver: the listing name the node knows it
    // by and the host's name.
    struct Endpoint {
        std::string nodeName;
        std::string hostName;
    };
    std::vector<Endpoint> Endpoints() const;
};

} // namespace soak
