/*
 * Writes the product.json members of a sender record into the EntryOut it is handed. ListResources
 * stores a source and a flow for the sender first, then runs one of these builders for the sender
 * itself. The builder calls SenderHead, adds the members of its kind and leaves the legs to
 * SenderTail, with m_generalConfig deciding how many are listed.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "config/EntryOut.h"
#include "config/TransportLegs.h"
#include "model/TextMaps.h"

// The three sender entries differ only in their prefix and the members
// between "resource_id" and the legs. None can fail.

namespace Nmos {
namespace {

// ListResources passes the flow's name as parent, such as "video_flow_a" for sender "a"; a
// receiver hangs under its device instead.
template <class Sender>
void SenderHead(EntryOut& entry, const std::string& parent, const Sender& sender, const char* prefix,
                unsigned long index)
{
    entry.String(Key(COMMON_PARENT), parent);
    entry.String(Key(COMMON_LABEL), sender.label);
    entry.String(Key(COMMON_TYPE), "sender");
    entry.Tags(Key(COMMON_TAGS), sender.tags);
    entry.String(Key(SENDER_RESOURCE_ID), ResourceId(prefix, index));
}

// An empty default constraint leaves the member out altogether, so a reader must expect the key to
// be absent, not blank.
template <class Sender>
void SenderTail(EntryOut& entry, const Sender& sender, bool redundant)
{
    AddTransportLegs(entry, LegSide::SENDER, sender.legs, sender.interface_bindings, redundant);
    if (!sender.default_constraint.empty())
        entry.String(Key(SENDER_DEFAULT_CONSTRAINT), sender.default_constraint);
}

} // namespace

void VantoroNmosBroadcaster::CreateVideoSenderJson(const std::string& parent, const VideoSender_t& sender,
                                                   unsigned long index, EntryOut& entry)
{
    SenderHead(entry, parent, sender, "20:", index);
    // These three texts are the same for every video sender; of the members between head and tail,
    // just the asynchronous flag comes from the record.
    entry.String(Key(SENDER_PACKING_MODE), "2110GPM");
    entry.String(Key(SENDER_TRANSFER_PROFILE), "2110TPN");
    entry.String(Key(SENDER_INPUT), "LIVE");
    entry.Bool(Key(SENDER_ASYNCHRONOUS_MEDIA), sender.asynchronous_media);
    SenderTail(entry, sender, m_generalConfig.redundant_interfaces);
}

void VantoroNmosBroadcaster::CreateAudioSenderJson(const std::string& parent, const AudioSender_t& sender,
                                                   unsigned long index, EntryOut& entry)
{
    // The index counts audio senders alone: the first one gets "30:0" even when video senders were
    // listed before it.
    SenderHead(entry, parent, sender, "30:", index);
    entry.Unsigned(Key(SENDER_NUM_CHANNELS), sender.num_channels);
    entry.Unsigned(Key(SENDER_PACKET_TIME), sender.packet_time);
    entry.Bool(Key(SENDER_ASYNCHRONOUS_MEDIA), sender.asynchronous_media);
    SenderTail(entry, sender, m_generalConfig.redundant_interfaces);
}

void VantoroNmosBroadcaster::CreateAncSenderJson(const std::string& parent, const AncSender_t& sender,
                                                 unsigned long index, EntryOut& entry)
{
    SenderHead(entry, parent, sender, "40:", index);
    SenderTail(entry, sender, m_generalConfig.redundant_interfaces);
}

} // namespace Nmos
