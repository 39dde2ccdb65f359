/*
 * Pins two things the host depends on: the order of the virtual functions in NmosBroadcaster and
 * the starting values of its status records. The order is read from pointers to member functions,
 * so no broadcaster object is created and none of the operations is called. This works only with
 * the Itanium C++ ABI, where such a pointer holds the vtable offset.
 */
#include "Nmos/NmosBroadcaster.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Nmos::NmosBroadcaster;

// Byte offset of a virtual function's slot in the vtable, from its
// pointer-to-member value (Itanium C++ ABI; the virtual flag sits in the
// pointer on x86-64 and in the adjustment on ARM).
template <class Member>
std::ptrdiff_t SlotOffset(Member member)
{
    // Mirrors the two words of a member function pointer: function address or vtable offset, then
    // the adjustment of this.
    struct Raw {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw;
    static_assert(sizeof(Member) == sizeof(Raw), "Itanium pointer to member function");
    // Copying the bytes reads the representation without a cast between unrelated types, which
    // would be undefined behaviour.
    std::memcpy(&raw, &member, sizeof raw);
    // ARM form: the flag is in the adjustment, so ptr is already the plain offset.
    if (raw.adj & 1)
        return static_cast<std::ptrdiff_t>(raw.ptr);
    // x86-64 form: ptr is the offset plus 1, so 17 means offset 16. An even value is a function
    // address, reported here as not virtual.
    EXPECT_EQ(1u, raw.ptr & 1) << "not a virtual function";
    return static_cast<std::ptrdiff_t>(raw.ptr - 1);
}

// The host calls through these slots; the destructor takes the first two.
TEST(NmosBroadcaster, VirtualOperationsKeepTheHostOrder)
{
    // The list order is the expected slot order. Inserting, removing or moving a virtual function
    // shifts the slots after it and breaks hosts built against the old order.
    const std::ptrdiff_t offsets[] = {
        SlotOffset(&NmosBroadcaster::StartNmos),
        SlotOffset(&NmosBroadcaster::StopNmos),
        SlotOffset(&NmosBroadcaster::SetGeneralConfig),
        SlotOffset(&NmosBroadcaster::UpdateDevice),
        SlotOffset(&NmosBroadcaster::UnregisterDevice),
        SlotOffset(&NmosBroadcaster::UpdateVideoSender),
        SlotOffset(&NmosBroadcaster::UpdateAudioSender),
        SlotOffset(&NmosBroadcaster::UpdateAncSender),
        SlotOffset(&NmosBroadcaster::UpdateVideoReceiver),
        SlotOffset(&NmosBroadcaster::UpdateAudioReceiver),
        SlotOffset(&NmosBroadcaster::UpdateAncReceiver),
        SlotOffset(&NmosBroadcaster::UpdateIs11Input),
        SlotOffset(&NmosBroadcaster::UpdateIs11Output),
        SlotOffset(&NmosBroadcaster::ReRegister),
        SlotOffset(&NmosBroadcaster::SubscribeInfo),
        SlotOffset(&NmosBroadcaster::UnsubscribeInfo),
        SlotOffset(&NmosBroadcaster::SubscribeP2pUpdate),
        SlotOffset(&NmosBroadcaster::UnsubscribeP2pUpdate),
        SlotOffset(&NmosBroadcaster::SubscribePrivateCtl),
        SlotOffset(&NmosBroadcaster::UnsubscribePrivateCtl),
        SlotOffset(&NmosBroadcaster::SubscribeIs11Constraints),
        SlotOffset(&NmosBroadcaster::UnsubscribeIs11Constraints),
        SlotOffset(&NmosBroadcaster::GetNmosStatus),
        SlotOffset(&NmosBroadcaster::SetPtpStatus),
        SlotOffset(&NmosBroadcaster::UpdateAncDidSdid),
        SlotOffset(&NmosBroadcaster::UpdateAncVpid),
        SlotOffset(&NmosBroadcaster::ConnectToPeerSender),
        SlotOffset(&NmosBroadcaster::DisconnectToPeerSender),
        SlotOffset(&NmosBroadcaster::ConnectToPeerReceiver),
        SlotOffset(&NmosBroadcaster::DisconnectToPeerReceiver),
        SlotOffset(&NmosBroadcaster::EnableLibNmosPrintFunc),
        SlotOffset(&NmosBroadcaster::DisableLibNmosPrintFunc),
        SlotOffset(&NmosBroadcaster::SetNmosLogLevel),
        SlotOffset(&NmosBroadcaster::InitializeBaseEdidPaths),
        SlotOffset(&NmosBroadcaster::SetInputEffectiveEdidFile),
        SlotOffset(&NmosBroadcaster::SetSenderIpmxConnectionStatus),
    };
    const std::ptrdiff_t slot = static_cast<std::ptrdiff_t>(sizeof(void*));
    // Index 0 belongs to slot 2, after the two destructor entries. With 8-byte pointers StartNmos
    // is therefore expected at offset 16 and StopNmos at 24.
    for (std::size_t i = 0; i < sizeof offsets / sizeof offsets[0]; ++i)
        EXPECT_EQ(static_cast<std::ptrdiff_t>(i + 2) * slot, offsets[i]) << "operation " << i + 2;
}

TEST(NmosBroadcaster, StatusRecordDefaults)
{
    const NmosBroadcaster::TransportParam_t t;
    // Numbers in this record start at -1, which keeps "not set" apart from 0; the sender
    // connection record checked below starts its port at 0 instead.
    EXPECT_EQ(-1, t.aux_number);
    EXPECT_EQ(-1, t.destination_port);
    EXPECT_EQ(-1, t.source_port);
    EXPECT_EQ(-1, t.rtcp_destination_port);
    EXPECT_EQ(-1, t.rtcp_source_port);
    EXPECT_EQ(-1, t.aux_number_2);
    EXPECT_FALSE(t.rtp_enabled || t.rtcp_enabled);
    // The joined text is empty only if each of the five parts is empty.
    EXPECT_EQ("", t.destination_ip + t.source_ip + t.multicast_ip + t.interface_ip + t.rtcp_destination_ip);

    const NmosBroadcaster::ResourceStatus_t r;
    EXPECT_FALSE(r.active);
    EXPECT_TRUE(r.senders.empty() && r.receivers.empty());
    EXPECT_FALSE(NmosBroadcaster::NmosStatus_t().heartbeat);
    EXPECT_FALSE(NmosBroadcaster::PtpStatus_t().locked);
    EXPECT_EQ(0, NmosBroadcaster::SenderConnection_t().destination_port);
    EXPECT_FALSE(NmosBroadcaster::ReceiverConnection_t().rtp_enabled);
}

} // namespace
