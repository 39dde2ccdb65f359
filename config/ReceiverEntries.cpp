/*
 * Writes the product.json members of a receiver record into the EntryOut it is handed.
 * ListResources passes one of the three builders as a member pointer to its receiver loop, which
 * runs it inside ListingSink::Store. A builder calls ReceiverHead, adds what its kind expects and
 * ends with ReceiverTail; beyond the record it reads m_generalConfig for the number of legs.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "config/EntryOut.h"
#include "config/TransportLegs.h"
#include "model/TextMaps.h"

// The three receiver entries: a common frame around the expected format of
// the video and audio kinds. A format value without text throws
// std::out_of_range.

namespace Nmos {
namespace {

// Fits a record type that has label and tags. ListResources passes the device's listing name as
// parent, such as "device_a" for device "a".
template <class Receiver>
void ReceiverHead(EntryOut& entry, const std::string& parent, const Receiver& receiver, const char* prefix,
                  unsigned long index)
{
    entry.String(Key(COMMON_PARENT), parent);
    entry.String(Key(COMMON_LABEL), receiver.label);
    entry.String(Key(COMMON_TYPE), "receiver");
    // The index runs per kind across the devices, so the third video receiver gets "20:2". Senders
    // use the same prefixes with counters of their own, so a sender can carry the same id.
    entry.String(Key(SENDER_RESOURCE_ID), ResourceId(prefix, index));
    entry.Tags(Key(COMMON_TAGS), receiver.tags);
}

template <class Receiver>
void ReceiverTail(EntryOut& entry, const Receiver& receiver, bool redundant)
{
    AddTransportLegs(entry, LegSide::RECEIVER, receiver.legs, receiver.interface_bindings, redundant);
}

} // namespace

void VantoroNmosBroadcaster::CreateVideoReceiverJson(const std::string& parent, const VideoReceiver_t& receiver,
                                                     unsigned long index, EntryOut& entry)
{
    ReceiverHead(entry, parent, receiver, "20:", index);
    // The lookups run before Store keeps the entry: when one throws, this receiver is missing from
    // both the listing and the listed names.
    entry.String(Key(FLOW_FRAME_RATE), FrameRateMap.at(receiver.frame_rate));
    entry.Number(Key(FLOW_FRAME_WIDTH), FrameWidthMap.at(receiver.frame_width));
    entry.Number(Key(FLOW_FRAME_HEIGHT), FrameHeightMap.at(receiver.frame_height));
    entry.String(Key(FLOW_COLORSPACE), VideoColorspaceMap.at(receiver.colorspace));
    entry.Unsigned(Key(FLOW_BIT_DEPTH), receiver.bit_depth);
    entry.String(Key(FLOW_INTERLACE_MODE), ScanModeMap.at(receiver.interlace_mode));
    ReceiverTail(entry, receiver, m_generalConfig.redundant_interfaces);
}

void VantoroNmosBroadcaster::CreateAudioReceiverJson(const std::string& parent, const AudioReceiver_t& receiver,
                                                     unsigned long index, EntryOut& entry)
{
    ReceiverHead(entry, parent, receiver, "30:", index);
    entry.String(Key(FLOW_SAMPLE_MODE), AudioSampleModeMap.at(receiver.sample_mode));
    entry.Unsigned(Key(FLOW_SAMPLE_RATE), receiver.sample_rate);
    entry.Unsigned(Key(SENDER_PACKET_TIME), receiver.packet_time);
    entry.Unsigned(Key(SENDER_NUM_CHANNELS), receiver.num_channels);
    entry.Unsigned(Key(FLOW_BIT_DEPTH), receiver.bit_depth);
    ReceiverTail(entry, receiver, m_generalConfig.redundant_interfaces);
}

void VantoroNmosBroadcaster::CreateAncReceiverJson(const std::string& parent, const AncReceiver_t& receiver,
                                                   unsigned long index, EntryOut& entry)
{
    // No value is looked up in a text map here, so head and tail stand next to each other.
    ReceiverHead(entry, parent, receiver, "40:", index);
    ReceiverTail(entry, receiver, m_generalConfig.redundant_interfaces);
}

} // namespace Nmos
