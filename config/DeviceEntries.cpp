#include "plugin/VantoroNmosBroadcaster.h"

#include "config/Tags.h"
#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

// Entries of the resources without transport: device, source and flow.
// Each reads only its arguments; the flows look their values up in the text
// maps and throw std::out_of_range for a value without text.

namespace Nmos {
namespace {

nlohmann::json Control(const char* type)
{
    nlohmann::json control = nlohmann::json::object();
    control[Key(COMMON_TYPE)] = type;
    return control;
}

nlohmann::json FlowHead(const std::string& name, const std::string& parent)
{
    nlohmann::json entry = nlohmann::json::object();
    entry[Key(COMMON_PARENT)] = parent;
    entry[Key(COMMON_LABEL)] = name;
    entry[Key(COMMON_TYPE)] = "flow";
    return entry;
}

} // namespace

nlohmann::json VantoroNmosBroadcaster::CreateDeviceJson(const Device_t& device)
{
    nlohmann::json entry = nlohmann::json::object();
    entry[Key(COMMON_LABEL)] = device.label.empty() ? device.name : device.label;
    entry[Key(COMMON_TYPE)] = "device";
    entry[Key(COMMON_TAGS)] = TagsJson(device.tags);
    entry[Key(DEVICE_JSON_CONTROLS)] =
        nlohmann::json::array({Control("connection_manager"), Control("stream_compatibility")});
    if (!device.type.empty()) {
        nlohmann::json data = nlohmann::json::object();
        data[Key(COMMON_TYPE)] = "urn:x-nmos:device:" + device.type;
        entry[Key(COMMON_DATA)] = data;
    }
    return entry;
}

nlohmann::json VantoroNmosBroadcaster::CreateSourceJson(const std::string& name, const std::string& parent,
                                                        MediaType_e kind)
{
    nlohmann::json entry = nlohmann::json::object();
    entry[Key(COMMON_PARENT)] = parent;
    entry[Key(COMMON_LABEL)] = name;
    entry[Key(COMMON_TYPE)] = "source";
    switch (kind) {
    case MEDIA_VIDEO:
        entry[Key(SOURCE_FORMAT)] = "urn:x-nmos:format:video";
        break;
    case MEDIA_AUDIO: {
        entry[Key(SOURCE_FORMAT)] = "urn:x-nmos:format:audio";
        // Always eight, whatever the sender's channel count.
        nlohmann::json channels = nlohmann::json::array();
        for (int channel = 0; channel < 8; ++channel) {
            nlohmann::json label = nlohmann::json::object();
            label[Key(COMMON_LABEL)] = std::to_string(channel);
            channels.push_back(label);
        }
        entry[Key(SOURCE_CHANNELS)] = channels;
        break;
    }
    case MEDIA_ANC:
        entry[Key(SOURCE_FORMAT)] = "urn:x-nmos:format:data";
        break;
    }
    return entry;
}

nlohmann::json VantoroNmosBroadcaster::CreateVideoFlowJson(const std::string& name, const std::string& parent,
                                                           const VideoSender_t& sender)
{
    nlohmann::json entry = FlowHead(name, parent);
    entry[Key(FLOW_MEDIA_TYPE)] = FlowMediaTypeMap.at(sender.media_type);
    entry[Key(FLOW_FRAME_HEIGHT)] = FrameHeightMap.at(sender.frame_height);
    entry[Key(FLOW_FRAME_WIDTH)] = FrameWidthMap.at(sender.frame_width);
    entry[Key(FLOW_FRAME_RATE)] = FrameRateMap.at(sender.frame_rate);
    entry[Key(FLOW_INTERLACE_MODE)] = ScanModeMap.at(sender.interlace_mode);
    entry[Key(FLOW_COLORSPACE)] = VideoColorspaceMap.at(sender.colorspace);
    entry[Key(FLOW_COLORIMETRY)] = VideoColorimetryMap.at(sender.colorimetry);
    entry[Key(FLOW_TRANSFER_CHARACTERISTICS)] = TransferCharsMap.at(sender.transfer_characteristics);
    entry[Key(FLOW_BIT_DEPTH)] = sender.bit_depth;
    entry[Key(FLOW_IPMX)] = sender.ipmx;
    return entry;
}

nlohmann::json VantoroNmosBroadcaster::CreateAudioFlowJson(const std::string& name, const std::string& parent,
                                                           const AudioSender_t& sender)
{
    nlohmann::json entry = FlowHead(name, parent);
    entry[Key(FLOW_BIT_DEPTH)] = sender.bit_depth;
    entry[Key(FLOW_SAMPLE_RATE)] = sender.sample_rate;
    entry[Key(FLOW_SAMPLE_MODE)] = AudioSampleModeMap.at(sender.sample_mode);
    entry[Key(FLOW_IPMX)] = sender.ipmx;
    return entry;
}

nlohmann::json VantoroNmosBroadcaster::CreateAncFlowJson(const std::string& name, const std::string& parent,
                                                         const AncSender_t&)
{
    nlohmann::json entry = FlowHead(name, parent);
    entry[Key(FLOW_MEDIA_TYPE)] = "video/smpte291";
    // The identifiers reach the running node later, never the configuration.
    entry[Key(FLOW_DID_SDID)] = nlohmann::json::array();
    return entry;
}

} // namespace Nmos
