#include "plugin/VantoroNmosBroadcaster.h"

#include <string>
#include <utility>
#include <vector>

// Pushes of a sender's or receiver's legs and tags into the running node.
// Host threads, m_mutex held (the registry's modify steps call them). What
// can fail (the node object, copies of texts and tags) is done before the
// first write, so a push that throws has changed nothing in the node.

namespace Nmos {

namespace {

typedef VantoroNmosBroadcaster::ConnectionInfo_t ConnectionInfo_t;
typedef vantoro::nmos::SenderReceiverBase NodeResource;

// Copies first: a failed copy must not leave half of the tags pushed.
void PushTags(NodeResource& resource, const Tags_t& tags)
{
    std::vector<std::pair<const char*, std::vector<std::string>>> copies;
    copies.reserve(tags.size());
    for (const Tags_t::value_type& tag : tags)
        copies.emplace_back(tag.first.c_str(), tag.second);
    for (std::pair<const char*, std::vector<std::string>>& tag : copies)
        resource.updateTags(tag.first, std::move(tag.second));
}

void PushPrivacy(NodeResource& resource, int leg, const ConnectionConfig_t& c)
{
    resource.addPepProtocol(leg, c.ext_privacy_protocol.c_str());
    resource.addPepMode(leg, c.ext_privacy_mode.c_str());
    resource.addPepIv(leg, c.ext_privacy_iv.c_str());
    resource.addPepKeyGenerator(leg, c.ext_privacy_key_generator.c_str());
    resource.addPepKeyVersion(leg, c.ext_privacy_key_version.c_str());
    resource.addPepKeyId(leg, c.ext_privacy_key_id.c_str());
    resource.addPepEcdhSenderPublicKey(leg, c.ext_privacy_ecdh_sender_public_key.c_str());
    resource.addPepEcdhReceiverPublicKey(leg, c.ext_privacy_ecdh_receiver_public_key.c_str());
    resource.addPepEcdhCurve(leg, c.ext_privacy_ecdh_curve.c_str());
}

// A single-leg node resource is fed from the secondary leg only when the
// primary is disabled and the secondary enabled.
const ConnectionConfig_t& SingleLegSource(const ConnectionInfo_t& info)
{
    if (!info.legs[0].enabled && info.legs[1].enabled)
        return info.legs[1];
    return info.legs[0];
}

// The shared part of both pushes: tags only, or the legs the node resource
// has (writeLeg writes one, with the text of its destination address), then
// the staged enable and the change notification. Enabled when either leg is.
template <class WriteLeg>
bool PushConnection(vantoro::nmos::Node* node, NodeResource& resource, const ConnectionInfo_t& info,
                    const Tags_t& tags, bool tagsOnly, WriteLeg writeLeg)
{
    if (tagsOnly) {
        PushTags(resource, tags);
        return resource.notifyChanged(true);
    }

    const size_t count = resource.transportParamCount();
    const ConnectionConfig_t* legs[2] = {nullptr, nullptr};
    if (count == 2) {
        legs[0] = &info.legs[0];
        legs[1] = &info.legs[1];
    } else if (count == 1) {
        legs[0] = &SingleLegSource(info);
    }
    std::string ips[2];
    for (int leg = 0; leg < 2; ++leg) {
        if (legs[leg])
            ips[leg] = legs[leg]->destination_ip.GetIp(false);
    }
    for (int leg = 0; leg < 2; ++leg) {
        if (legs[leg])
            writeLeg(leg, *legs[leg], ips[leg]);
    }

    const bool enabled = info.legs[0].enabled || info.legs[1].enabled;
    vantoro::nmos::System* system = node ? node->system() : nullptr;
    vantoro::nmos::System::VirtualResource* staged =
        system ? system->getVirtualResourceByName(resource.name()) : nullptr;
    if (staged)
        staged->enabled = enabled;
    resource.updateStaged(enabled);
    return resource.notifyChanged(false);
}

ConnectionInfo_t InfoOf(const ConnectionConfig_t (&legs)[2])
{
    ConnectionInfo_t info;
    info.legs[0] = legs[0];
    info.legs[1] = legs[1];
    return info;
}

// The host record of the node resource's media kind, from the family's
// three record maps; nothing when the host has no such record under that
// name (the record maps are never grown here).
template <class Video, class Audio, class Anc, class Push>
void WithRecordOfKind(int mediaKind, const std::string& name, const std::map<std::string, Video>& video,
                      const std::map<std::string, Audio>& audio, const std::map<std::string, Anc>& anc, Push push)
{
    auto with = [&](const auto& records) {
        auto it = records.find(name);
        if (it != records.end())
            push(it->second);
    };
    switch (mediaKind) {
    case vantoro::nmos::MEDIA_KIND_VIDEO:
        with(video);
        break;
    case vantoro::nmos::MEDIA_KIND_AUDIO:
        with(audio);
        break;
    case vantoro::nmos::MEDIA_KIND_DATA:
        with(anc);
        break;
    default:
        break;
    }
}

// Only video and audio senders carry the IPMX flag.
template <class Record>
bool VideoIpmx(const Record&)
{
    return false;
}
bool VideoIpmx(const VideoSender_t& r)
{
    return r.ipmx;
}
template <class Record>
bool AudioIpmx(const Record&)
{
    return false;
}
bool AudioIpmx(const AudioSender_t& r)
{
    return r.ipmx;
}

} // namespace

// kind 0: the node resource's own media kind picks the host record;
// otherwise a node resource of another kind is left alone.
void VantoroNmosBroadcaster::PushSender(vantoro::nmos::Sender* sender, int kind, const std::string& name,
                                        bool tagsOnly)
{
    if (!sender || (kind != 0 && sender->mediaKind() != kind))
        return;
    WithRecordOfKind(sender->mediaKind(), name, m_videoSenders, m_audioSenders, m_ancSenders,
                     [&](const auto& r) {
                         UpdateConnectConfig(sender, InfoOf(r.legs), r.tags, tagsOnly, VideoIpmx(r), AudioIpmx(r));
                     });
}

void VantoroNmosBroadcaster::PushReceiver(vantoro::nmos::Receiver* receiver, int kind, const std::string& name,
                                          bool tagsOnly)
{
    if (!receiver || (kind != 0 && receiver->mediaKind() != kind))
        return;
    WithRecordOfKind(receiver->mediaKind(), name, m_videoReceivers, m_audioReceivers, m_ancReceivers,
                     [&](const auto& r) { UpdateReceiverConnectConfig(receiver, InfoOf(r.legs), r.tags, tagsOnly); });
}

void VantoroNmosBroadcaster::UpdateConnectInfo(const std::string& name, bool tagsOnly)
{
    PushSender(FindSender(name), 0, name, tagsOnly);
}

void VantoroNmosBroadcaster::UpdateReceiverConnectInfo(const std::string& name, bool tagsOnly)
{
    PushReceiver(FindReceiver(name), 0, name, tagsOnly);
}

void VantoroNmosBroadcaster::UpdateConnectInfo(const std::string& name, MediaType_e kind, bool tagsOnly)
{
    PushSender(FindSender(name, kind), kind, name, tagsOnly);
}

void VantoroNmosBroadcaster::UpdateReceiverConnectInfo(const std::string& name, MediaType_e kind, bool tagsOnly)
{
    PushReceiver(FindReceiver(name, kind), kind, name, tagsOnly);
}

bool VantoroNmosBroadcaster::UpdateConnectConfig(vantoro::nmos::Sender* sender, const ConnectionInfo_t& info,
                                                 const Tags_t& tags, bool tagsOnly, bool videoIpmx,
                                                 bool audioIpmx)
{
    const bool rtcp = videoIpmx || audioIpmx;
    return PushConnection(Node(), *sender, info, tags, tagsOnly,
                          [&](int leg, const ConnectionConfig_t& c, const std::string& ip) {
        sender->addDestinationPort(leg, c.destination_port);
        sender->addDestinationIp(leg, ip.c_str());
        sender->addSourcePort(leg, c.source_port);
        sender->addRtpPayload(leg, c.rtp_payload);
        if (rtcp) {
            // In int: a port of 65535 gives 65536.
            sender->addRtcpDestinationPort(leg, static_cast<int>(c.destination_port) + 1);
            sender->addRtcpDestinationIp(leg, ip.c_str());
            sender->addRtcpSourcePort(leg, static_cast<int>(c.source_port) + 1);
            sender->addRtcpEnabled(leg, true);
        }
        PushPrivacy(*sender, leg, c);
    });
}

bool VantoroNmosBroadcaster::UpdateReceiverConnectConfig(vantoro::nmos::Receiver* receiver,
                                                         const ConnectionInfo_t& info, const Tags_t& tags,
                                                         bool tagsOnly)
{
    return PushConnection(Node(), *receiver, info, tags, tagsOnly,
                          [&](int leg, const ConnectionConfig_t& c, const std::string& ip) {
        receiver->addDestinationPort(leg, c.destination_port);
        receiver->addMulticastIp(leg, ip.c_str());
        receiver->addRtpPayload(leg, c.rtp_payload);
        PushPrivacy(*receiver, leg, c);
    });
}

} // namespace Nmos
