/*
 * Fills one listing entry for a device, a source or a flow by handing key and value pairs to an
 * EntryOut, so the same code gives a JSON tree or finished text. The order of the calls does not
 * show in the result, because both outputs sort by key. The flow builders share FlowHead for the
 * common members and add their own after it. A failed text lookup leaves the entry with the
 * members set before it, so the caller has to discard it.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "config/EntryOut.h"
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

// The same for every device.
const nlohmann::json& Controls()
{
    // Built on the first call and then shared read-only by each device entry.
    static const nlohmann::json controls =
        nlohmann::json::array({Control("connection_manager"), Control("stream_compatibility")});
    return controls;
}

// Always eight, whatever the sender's channel count.
const nlohmann::json& AudioChannels()
{
    static const nlohmann::json channels = [] {
        nlohmann::json list = nlohmann::json::array();
        // The labels are the strings "0" to "7", not numbers.
        for (int channel = 0; channel < 8; ++channel) {
            nlohmann::json label = nlohmann::json::object();
            label[Key(COMMON_LABEL)] = std::to_string(channel);
            list.push_back(label);
        }
        return list;
    }();
    return channels;
}

void FlowHead(EntryOut& entry, const std::string& name, const std::string& parent)
{
    entry.String(Key(COMMON_PARENT), parent);
    entry.String(Key(COMMON_LABEL), name);
    entry.String(Key(COMMON_TYPE), "flow");
}

} // namespace

void VantoroNmosBroadcaster::CreateDeviceJson(const Device_t& device, EntryOut& entry)
{
    // A device without a label is listed under its name.
    entry.String(Key(COMMON_LABEL), device.label.empty() ? device.name : device.label);
    entry.String(Key(COMMON_TYPE), "device");
    entry.Tags(Key(COMMON_TAGS), device.tags);
    entry.Value(Key(DEVICE_JSON_CONTROLS), Controls());
    // Without a type there is no data member at all. With the type "generic" its type reads
    // "urn:x-nmos:device:generic".
    if (!device.type.empty()) {
        nlohmann::json data = nlohmann::json::object();
        data[Key(COMMON_TYPE)] = "urn:x-nmos:device:" + device.type;
        entry.Value(Key(COMMON_DATA), data);
    }
}

void VantoroNmosBroadcaster::CreateSourceJson(const std::string& name, const std::string& parent, MediaType_e kind,
                                              EntryOut& entry)
{
    entry.String(Key(COMMON_PARENT), parent);
    entry.String(Key(COMMON_LABEL), name);
    entry.String(Key(COMMON_TYPE), "source");
    // Only audio adds a channel list. There is no default case, so a new kind needs its own case
    // here or its entry has no format.
    switch (kind) {
    case MEDIA_VIDEO:
        entry.String(Key(SOURCE_FORMAT), "urn:x-nmos:format:video");
        break;
    case MEDIA_AUDIO:
        entry.String(Key(SOURCE_FORMAT), "urn:x-nmos:format:audio");
        entry.Value(Key(SOURCE_CHANNELS), AudioChannels());
        break;
    case MEDIA_ANC:
        entry.String(Key(SOURCE_FORMAT), "urn:x-nmos:format:data");
        break;
    }
}

void VantoroNmosBroadcaster::CreateVideoFlowJson(const std::string& name, const std::string& parent,
                                                 const VideoSender_t& sender, EntryOut& entry)
{
    FlowHead(entry, name, parent);
    // The lookup runs before the entry is touched, so a throw never leaves a key without its
    // value.
    entry.String(Key(FLOW_MEDIA_TYPE), FlowMediaTypeMap.at(sender.media_type));
    entry.Number(Key(FLOW_FRAME_HEIGHT), FrameHeightMap.at(sender.frame_height));
    entry.Number(Key(FLOW_FRAME_WIDTH), FrameWidthMap.at(sender.frame_width));
    // The rate is written as text, unlike the height and width above, which go out as numbers.
    entry.String(Key(FLOW_FRAME_RATE), FrameRateMap.at(sender.frame_rate));
    entry.String(Key(FLOW_INTERLACE_MODE), ScanModeMap.at(sender.interlace_mode));
    entry.String(Key(FLOW_COLORSPACE), VideoColorspaceMap.at(sender.colorspace));
    entry.String(Key(FLOW_COLORIMETRY), VideoColorimetryMap.at(sender.colorimetry));
    entry.String(Key(FLOW_TRANSFER_CHARACTERISTICS), TransferCharsMap.at(sender.transfer_characteristics));
    entry.Unsigned(Key(FLOW_BIT_DEPTH), sender.bit_depth);
    entry.Bool(Key(FLOW_IPMX), sender.ipmx);
}

void VantoroNmosBroadcaster::CreateAudioFlowJson(const std::string& name, const std::string& parent,
                                                 const AudioSender_t& sender, EntryOut& entry)
{
    FlowHead(entry, name, parent);
    entry.Unsigned(Key(FLOW_BIT_DEPTH), sender.bit_depth);
    entry.Unsigned(Key(FLOW_SAMPLE_RATE), sender.sample_rate);
    // The only table lookup for audio; bit depth and sample rate are passed on as they are.
    entry.String(Key(FLOW_SAMPLE_MODE), AudioSampleModeMap.at(sender.sample_mode));
    entry.Bool(Key(FLOW_IPMX), sender.ipmx);
}

// The sender is not read, so equal names and parents give equal entries. Strings gets a null
// pointer with a count of zero: its loop does not run and the value is an empty array.
void VantoroNmosBroadcaster::CreateAncFlowJson(const std::string& name, const std::string& parent, const AncSender_t&,
                                               EntryOut& entry)
{
    FlowHead(entry, name, parent);
    entry.String(Key(FLOW_MEDIA_TYPE), "video/smpte291");
    // The identifiers reach the running node later, never the configuration.
    entry.Strings(Key(FLOW_DID_SDID), nullptr, 0);
}

} // namespace Nmos
