#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"
#include "model/TextMaps.h"

#include <cstdint>

// The node library calls these on its own threads. They take no broadcaster
// lock: the name maps they read are filled before the node starts and
// emptied only after it has stopped calling back. Delivery is synchronous,
// and an exception thrown by a subscriber propagates to the node library.

namespace Nmos {

namespace {

typedef NmosBroadcaster::ResourceStatus_t ResourceStatus_t;
typedef vantoro::nmos::TransportParams NodeLeg;

// Ports are reported by their low 16 bits: an unset port (-1) arrives as
// 65535.
uint16_t Port16(int32_t port)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
}

NmosBroadcaster::ReceiverConnection_t ReceiverConnectionOf(const NodeLeg& leg)
{
    NmosBroadcaster::ReceiverConnection_t c;
    c.multicast_ip = leg.multicast_ip;
    c.rtp_enabled = leg.rtp_enabled;
    c.destination_port = Port16(leg.destination_port);
    c.source_ip = leg.source_ip;
    c.ext_privacy_protocol = leg.ext_privacy_protocol;
    c.ext_privacy_mode = leg.ext_privacy_mode;
    c.ext_privacy_iv = leg.ext_privacy_iv;
    c.ext_privacy_key_generator = leg.ext_privacy_key_generator;
    c.ext_privacy_key_version = leg.ext_privacy_key_version;
    c.ext_privacy_key_id = leg.ext_privacy_key_id;
    c.ext_privacy_ecdh_sender_public_key = leg.ext_privacy_ecdh_sender_public_key;
    c.ext_privacy_ecdh_receiver_public_key = leg.ext_privacy_ecdh_receiver_public_key;
    c.ext_privacy_ecdh_curve = leg.ext_privacy_ecdh_curve;
    return c;
}

// A sender's privacy parameters are the host's own; none are reported back.
NmosBroadcaster::SenderConnection_t SenderConnectionOf(const NodeLeg& leg)
{
    NmosBroadcaster::SenderConnection_t c;
    c.destination_ip = leg.destination_ip;
    c.destination_port = Port16(leg.destination_port);
    c.source_port = Port16(leg.source_port);
    return c;
}

NmosBroadcaster::TransportParam_t PeerTransportParamOf(const NodeLeg& leg)
{
    NmosBroadcaster::TransportParam_t p;
    p.aux_number = -1;
    p.destination_port = leg.destination_port;
    p.destination_ip = leg.destination_ip;
    p.source_ip = leg.source_ip;
    p.multicast_ip = leg.multicast_ip;
    p.interface_ip = leg.interface_ip;
    p.rtp_enabled = leg.rtp_enabled;
    p.source_port = leg.source_port;
    p.ext_privacy_protocol = leg.ext_privacy_protocol;
    p.ext_privacy_mode = leg.ext_privacy_mode;
    p.ext_privacy_iv = leg.ext_privacy_iv;
    p.ext_privacy_key_generator = leg.ext_privacy_key_generator;
    p.ext_privacy_key_version = leg.ext_privacy_key_version;
    p.ext_privacy_key_id = leg.ext_privacy_key_id;
    p.ext_privacy_ecdh_sender_public_key = leg.ext_privacy_ecdh_sender_public_key;
    p.ext_privacy_ecdh_receiver_public_key = leg.ext_privacy_ecdh_receiver_public_key;
    p.ext_privacy_ecdh_curve = leg.ext_privacy_ecdh_curve;
    p.rtcp_enabled = leg.rtcp_enabled;
    p.rtcp_destination_ip = leg.rtcp_destination_ip;
    p.rtcp_destination_port = leg.rtcp_destination_port;
    p.rtcp_source_port = leg.rtcp_source_port;
    p.aux_number_2 = leg.aux_number_2;
    return p;
}

NmosBroadcaster::StreamInfo_t StreamInfoOf(const vantoro::nmos::System::P2pStream& stream)
{
    NmosBroadcaster::StreamInfo_t s;
    s.text_1 = stream.text_1;
    s.text_2 = stream.text_2;
    s.number = stream.number;
    s.media_type = FlowMediaTypeFromText(stream.media_type);
    s.transport_params.reserve(stream.transport_params.size());
    for (const NodeLeg& leg : stream.transport_params)
        s.transport_params.push_back(PeerTransportParamOf(leg));
    return s;
}

NmosBroadcaster::DeviceInfo_t DeviceInfoOf(const vantoro::nmos::System::P2pDevice& device)
{
    NmosBroadcaster::DeviceInfo_t d;
    d.text_1 = device.text_1;
    d.text_2 = device.text_2;
    d.texts = device.texts;
    d.text_3 = device.text_3;
    d.number_1 = device.number_1;
    d.number_2 = device.number_2;
    d.number_3 = device.number_3;
    d.text_map = device.text_map;
    for (const auto& entry : device.streams) {
        const vantoro::nmos::System::P2pStream& stream = entry.second;
        (stream.is_sender ? d.senders : d.receivers).push_back(StreamInfoOf(stream));
    }
    return d;
}

// A message without a resource counts as one whose name neither map holds.
std::string NodeNameOf(const vantoro::nmos::Resource* resource)
{
    return resource ? resource->name() : std::string();
}

bool NamingFailed(const std::string& nodeName)
{
    XP::MyPrintf("Fail to get status from %s ", nodeName.c_str());
    return false;
}

} // namespace

// Node library thread, no lock. False (with a message, nothing delivered)
// when the resource is in neither name map.
bool VantoroNmosBroadcaster::Activation(const vantoro::nmos::System::ActivateResource& message, void* user)
{
    VantoroNmosBroadcaster* self = static_cast<VantoroNmosBroadcaster*>(user);
    const vantoro::nmos::Resource* resource = message.resource;

    ResourceStatus_t status;
    status.active = true;
    status.second_text = message.second_text;
    if (resource && resource->resourceType() == vantoro::nmos::RESOURCE_RECEIVER) {
        status.receivers.reserve(message.transport_params.size());
        for (const NodeLeg& leg : message.transport_params)
            status.receivers.push_back(ReceiverConnectionOf(leg));
    }
    if (resource && resource->resourceType() == vantoro::nmos::RESOURCE_SENDER) {
        status.senders.reserve(message.transport_params.size());
        for (const NodeLeg& leg : message.transport_params)
            status.senders.push_back(SenderConnectionOf(leg));
    }
    const std::string nodeName = NodeNameOf(resource);
    if (!resource || !self->HostNameOf(nodeName, status.name))
        return NamingFailed(nodeName);
    status.first_text = message.first_text;
    self->DeliverInfo(status);
    return true;
}

// Node library thread, no lock. As Activation, without connection records.
bool VantoroNmosBroadcaster::Deactivation(const vantoro::nmos::System::DeactivateResource& message, void* user)
{
    VantoroNmosBroadcaster* self = static_cast<VantoroNmosBroadcaster*>(user);

    ResourceStatus_t status;
    status.active = false;
    const std::string nodeName = NodeNameOf(message.resource);
    if (!message.resource || !self->HostNameOf(nodeName, status.name))
        return NamingFailed(nodeName);
    self->DeliverInfo(status);
    return true;
}

// Node library thread, no lock; always true.
bool VantoroNmosBroadcaster::UpdateP2p(const vantoro::nmos::System::P2pResource& message, void* user)
{
    VantoroNmosBroadcaster* self = static_cast<VantoroNmosBroadcaster*>(user);

    P2pStatus_t status;
    for (const auto& entry : message.devices)
        status.devices.emplace(entry.first, DeviceInfoOf(entry.second));
    self->DeliverP2p(status);
    return true;
}

// Node library thread, no lock; always true.
bool VantoroNmosBroadcaster::PrivateCtl(const vantoro::nmos::System::PrivateCtlMessage& message, void* user)
{
    PrivateCtlStatus_t status;
    status.message = message.message;
    static_cast<VantoroNmosBroadcaster*>(user)->DeliverPrivateCtl(status);
    return true;
}

// Node library thread, no lock; always true.
bool VantoroNmosBroadcaster::Is11Constraints(const vantoro::nmos::System::Is11ConstraintsMessage& message,
                                             void* user)
{
    Is11ConstraintsStatus_t status;
    status.first_text = message.first_text;
    status.second_text = message.second_text;
    status.third_text = message.third_text;
    static_cast<VantoroNmosBroadcaster*>(user)->DeliverIs11Constraints(status);
    return true;
}

} // namespace Nmos
