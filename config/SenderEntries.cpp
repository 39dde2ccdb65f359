#include "plugin/VantoroNmosBroadcaster.h"

#include "config/Tags.h"
#include "config/TransportLegs.h"
#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

// The three sender entries differ only in their prefix and the members
// between "resource_id" and the legs. None can fail.

namespace Nmos {
namespace {

template <class Sender>
nlohmann::json SenderHead(const std::string& parent, const Sender& sender, const char* prefix, unsigned long index)
{
    nlohmann::json entry = nlohmann::json::object();
    entry[Key(COMMON_PARENT)] = parent;
    entry[Key(COMMON_LABEL)] = sender.label;
    entry[Key(COMMON_TYPE)] = "sender";
    entry[Key(COMMON_TAGS)] = TagsJson(sender.tags);
    entry[Key(SENDER_RESOURCE_ID)] = ResourceId(prefix, index);
    return entry;
}

template <class Sender>
void SenderTail(nlohmann::json& entry, const Sender& sender, bool redundant)
{
    AddTransportLegs(entry, LegSide::SENDER, sender.legs, sender.interface_bindings, redundant);
    if (!sender.default_constraint.empty())
        entry[Key(SENDER_DEFAULT_CONSTRAINT)] = sender.default_constraint;
}

} // namespace

nlohmann::json VantoroNmosBroadcaster::CreateVideoSenderJson(const std::string& parent, const VideoSender_t& sender,
                                                             unsigned long index)
{
    nlohmann::json entry = SenderHead(parent, sender, "20:", index);
    entry[Key(SENDER_PACKING_MODE)] = "2110GPM";
    entry[Key(SENDER_TRANSFER_PROFILE)] = "2110TPN";
    entry[Key(SENDER_INPUT)] = "LIVE";
    entry[Key(SENDER_ASYNCHRONOUS_MEDIA)] = sender.asynchronous_media;
    SenderTail(entry, sender, m_generalConfig.redundant_interfaces);
    return entry;
}

nlohmann::json VantoroNmosBroadcaster::CreateAudioSenderJson(const std::string& parent, const AudioSender_t& sender,
                                                             unsigned long index)
{
    nlohmann::json entry = SenderHead(parent, sender, "30:", index);
    entry[Key(SENDER_NUM_CHANNELS)] = sender.num_channels;
    entry[Key(SENDER_PACKET_TIME)] = sender.packet_time;
    entry[Key(SENDER_ASYNCHRONOUS_MEDIA)] = sender.asynchronous_media;
    SenderTail(entry, sender, m_generalConfig.redundant_interfaces);
    return entry;
}

nlohmann::json VantoroNmosBroadcaster::CreateAncSenderJson(const std::string& parent, const AncSender_t& sender,
                                                           unsigned long index)
{
    nlohmann::json entry = SenderHead(parent, sender, "40:", index);
    SenderTail(entry, sender, m_generalConfig.redundant_interfaces);
    return entry;
}

} // namespace Nmos
