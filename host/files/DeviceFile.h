#pragma once

// nmos-host, files: the device description file, and --check over it.

// The device description: the general configuration and every resource
// record the simulator adds before the first step.

#include "Nmos/Records.h"

#include <map>
#include <string>
#include <vector>

namespace nmoshost {

struct DeviceDescription {
    bool hasGeneral = false; // SetGeneralConfig is called only when given
    Nmos::GeneralConfig_t general;
    std::vector<Nmos::Device_t> devices;
    std::vector<Nmos::VideoSender_t> videoSenders;
    std::vector<Nmos::AudioSender_t> audioSenders;
    std::vector<Nmos::AncSender_t> ancSenders;
    std::vector<Nmos::VideoReceiver_t> videoReceivers;
    std::vector<Nmos::AudioReceiver_t> audioReceivers;
    std::vector<Nmos::AncReceiver_t> ancReceivers;
    std::vector<Nmos::Input_t> inputs;
    std::vector<Nmos::Output_t> outputs;
    // What the file gave for each record's "legs" and "interface_bindings"
    // (the record itself always holds two legs): the element count, or -1
    // for a member absent or not an array. By list name, then index.
    struct GivenLegs {
        int legs = -1;
        int bindings = -1;
    };
    std::map<std::string, std::vector<GivenLegs>> given;
};

// Both read the file in one pass, one record at a time, without keeping its
// parsed text: a large device is held once, as records. Both throw
// FileError naming the file, the member and its place; a syntax error
// anywhere in the file comes before any other.
DeviceDescription ParseDeviceText(const std::string& text, const std::string& fileName);
DeviceDescription ReadDeviceFile(const std::string& path);

} // namespace nmoshost
