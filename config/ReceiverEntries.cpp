#include "plugin/VantoroNmosBroadcaster.h"

#include "config/Tags.h"
#include "config/TransportLegs.h"
#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

// The three receiver entries: a common frame around the expected format of
// the video and audio kinds. A format value without text throws
// std::out_of_range.

namespace Nmos {
namespace {

template <class Receiver>
nlohmann::json ReceiverHead(const std::string& parent, const Receiver& receiver, const char* prefix,
                            unsigned long index)
{
    nlohmann::json entry = nlohmann::json::object();
    entry[Key(COMMON_PARENT)] = parent;
    entry[Key(COMMON_LABEL)] = receiver.label;
    entry[Key(COMMON_TYPE)] = "receiver";
    entry[Key(SENDER_RESOURCE_ID)] = ResourceId(prefix, index);
    entry[Key(COMMON_TAGS)] = TagsJson(receiver.tags);
    return entry;
}

template <class Receiver>
void ReceiverTail(nlohmann::json& entry, const Receiver& receiver, bool redundant)
{
    AddTransportLegs(entry, LegSide::RECEIVER, receiver.legs, receiver.interface_bindings, redundant);
}

} // namespace

nlohmann::json VantoroNmosBroadcaster::CreateVideoReceiverJson(const std::string& parent,
                                                               const VideoReceiver_t& receiver, unsigned long index)
{
    nlohmann::json entry = ReceiverHead(parent, receiver, "20:", index);
    entry[Key(FLOW_FRAME_RATE)] = FrameRateMap.at(receiver.frame_rate);
    entry[Key(FLOW_FRAME_WIDTH)] = FrameWidthMap.at(receiver.frame_width);
    entry[Key(FLOW_FRAME_HEIGHT)] = FrameHeightMap.at(receiver.frame_height);
    entry[Key(FLOW_COLORSPACE)] = VideoColorspaceMap.at(receiver.colorspace);
    entry[Key(FLOW_BIT_DEPTH)] = receiver.bit_depth;
    entry[Key(FLOW_INTERLACE_MODE)] = ScanModeMap.at(receiver.interlace_mode);
    ReceiverTail(entry, receiver, m_generalConfig.redundant_interfaces);
    return entry;
}

nlohmann::json VantoroNmosBroadcaster::CreateAudioReceiverJson(const std::string& parent,
                                                               const AudioReceiver_t& receiver, unsigned long index)
{
    nlohmann::json entry = ReceiverHead(parent, receiver, "30:", index);
    entry[Key(FLOW_SAMPLE_MODE)] = AudioSampleModeMap.at(receiver.sample_mode);
    entry[Key(FLOW_SAMPLE_RATE)] = receiver.sample_rate;
    entry[Key(SENDER_PACKET_TIME)] = receiver.packet_time;
    entry[Key(SENDER_NUM_CHANNELS)] = receiver.num_channels;
    entry[Key(FLOW_BIT_DEPTH)] = receiver.bit_depth;
    ReceiverTail(entry, receiver, m_generalConfig.redundant_interfaces);
    return entry;
}

nlohmann::json VantoroNmosBroadcaster::CreateAncReceiverJson(const std::string& parent,
                                                             const AncReceiver_t& receiver, unsigned long index)
{
    nlohmann::json entry = ReceiverHead(parent, receiver, "40:", index);
    ReceiverTail(entry, receiver, m_generalConfig.redundant_interfaces);
    return entry;
}

} // namespace Nmos
