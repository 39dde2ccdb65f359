/*
 * Checks what the broadcaster tells its subscribers when the node library calls its static
 * callbacks for activation, deactivation, peer status, private control and constraint texts. The
 * first half builds messages by hand and passes the broadcaster as the context pointer, so a test
 * sets the fields itself and sees the raw result or exception. The second half has a simulated
 * node make the same calls, which also covers how results and exceptions travel back through the
 * node. Activation and deactivation report a resource under its mapped host name, so the direct
 * tests fill that mapping before the call.
 */
#include "tests/connection/NodeFixture.h"

#include "tests/support/RecordingSubscriber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace connectiontest;
using Status = Nmos::NmosBroadcaster;
using vantoro::nmos::System;
using vantoro::nmos::TransportParams;

// A resource outside any node, for calling the callbacks directly.
class LooseResource : public vantoro::nmos::Resource {
public:
    // The null first argument is what leaves the resource without a node. The media kind is fixed
    // to video, while name and type vary by test; the name is what the callbacks look up in the
    // host's mappings.
    LooseResource(const std::string& name, int type)
        : vantoro::nmos::Resource(nullptr, name, type, vantoro::nmos::MEDIA_KIND_VIDEO)
    {
    }
};

// Builds a leg whose values can be told apart after copying. Port 5008 gives source port 5009 and
// a destination address ending in 8, since 5008 % 250 is 8; the modulus keeps that last number
// within 0 to 249 for a non-negative port. The privacy prefix is put in front of nine fixed words,
// so prefix a gives aprotocol, amode and so on.
TransportParams NodeLeg(int port, const char* multicast, const char* privacy)
{
    TransportParams p;
    p.destination_port = port;
    p.destination_ip = std::string("10.0.0.") + std::to_string(port % 250);
    p.source_ip = "192.168.1.20";
    // Differs from destination_ip, so a receiver record filled from the wrong one of the two fails
    // its check.
    p.multicast_ip = multicast;
    p.rtp_enabled = true;
    p.source_port = port + 1;
    p.ext_privacy_protocol = std::string(privacy) + "protocol";
    p.ext_privacy_mode = std::string(privacy) + "mode";
    p.ext_privacy_iv = std::string(privacy) + "iv";
    p.ext_privacy_key_generator = std::string(privacy) + "generator";
    p.ext_privacy_key_version = std::string(privacy) + "version";
    p.ext_privacy_key_id = std::string(privacy) + "id";
    p.ext_privacy_ecdh_sender_public_key = std::string(privacy) + "spk";
    p.ext_privacy_ecdh_receiver_public_key = std::string(privacy) + "rpk";
    p.ext_privacy_ecdh_curve = std::string(privacy) + "curve";
    return p;
}

// Expects the texts NodeLeg makes from the same prefix. The word after the prefix differs per
// field, so two swapped fields fail just as two swapped legs do. The checks are non-fatal, so one
// run lists every field that is wrong.
void ExpectPrivacy(const Status::ReceiverConnection_t& c, const std::string& prefix)
{
    EXPECT_EQ(prefix + "protocol", c.ext_privacy_protocol);
    EXPECT_EQ(prefix + "mode", c.ext_privacy_mode);
    EXPECT_EQ(prefix + "iv", c.ext_privacy_iv);
    EXPECT_EQ(prefix + "generator", c.ext_privacy_key_generator);
    EXPECT_EQ(prefix + "version", c.ext_privacy_key_version);
    EXPECT_EQ(prefix + "id", c.ext_privacy_key_id);
    EXPECT_EQ(prefix + "spk", c.ext_privacy_ecdh_sender_public_key);
    EXPECT_EQ(prefix + "rpk", c.ext_privacy_ecdh_receiver_public_key);
    EXPECT_EQ(prefix + "curve", c.ext_privacy_ecdh_curve);
}

// ---------------------------------------------------------------------------
// Called directly, as the node library would.

class DirectCallback : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the broadcaster goes first while its directory
    // and the print capture still exist. Keep b last.
    testsupport::TempDir dir;
    testsupport::PrintCapture print;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
};

// One node name is mapped under two host names, and the resource is a receiver. A lookup that
// stopped at the sender mapping would report the wrong host name.
TEST_F(DirectCallback, ActivationNamesByTheReceiverMapWhenBothMapsHoldTheName)
{
    Names::Sender(*b, "as sender", "video_x");
    Names::Receiver(*b, "as receiver", "video_x");
    testsupport::RecordingSubscriber subscriber(*b);
    LooseResource resource("video_x", vantoro::nmos::RESOURCE_RECEIVER);
    System::ActivateResource message;
    // The message holds a plain pointer, so the resource has to stay alive until the callback
    // returns.
    message.resource = &resource;

    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::Activation(message, b.get()));
    // A wrong count has to stop the test here, because the next line indexes the vector and an
    // index past its end is undefined.
    ASSERT_EQ(1u, subscriber.Info().size());
    EXPECT_EQ("as receiver", subscriber.Info()[0].name);
}

// Ports arrive wider than the 16 bits that are reported. -1 becomes 65535, and 65536 + 5004 =
// 70540 becomes 5004. The sender record is checked for both ports, the receiver record for its
// destination port.
TEST_F(DirectCallback, PortsAreReportedByTheirLow16Bits)
{
    Names::Sender(*b, "s", "video_sender_s");
    Names::Receiver(*b, "r", "video_receiver_r");
    testsupport::RecordingSubscriber subscriber(*b);
    LooseResource sender("video_sender_s", vantoro::nmos::RESOURCE_SENDER);
    LooseResource receiver("video_receiver_r", vantoro::nmos::RESOURCE_RECEIVER);
    TransportParams leg = NodeLeg(0, "", "");
    leg.destination_port = -1;
    leg.source_port = 65536 + 5004;

    System::ActivateResource message;
    message.transport_params = {leg};
    // One message serves both calls: the resource it points at decides whether the leg lands in
    // the senders or the receivers list.
    message.resource = &sender;
    ASSERT_TRUE(Nmos::VantoroNmosBroadcaster::Activation(message, b.get()));
    message.resource = &receiver;
    ASSERT_TRUE(Nmos::VantoroNmosBroadcaster::Activation(message, b.get()));

    std::vector<Status::ResourceStatus_t> info = subscriber.Info();
    ASSERT_EQ(2u, info.size());
    ASSERT_EQ(1u, info[0].senders.size());
    EXPECT_EQ(65535, info[0].senders[0].destination_port);
    EXPECT_EQ(5004, info[0].senders[0].source_port);
    ASSERT_EQ(1u, info[1].receivers.size());
    EXPECT_EQ(65535, info[1].receivers[0].destination_port);
}

// The name is mapped, so the event is delivered, but an input is neither a sender nor a receiver.
// Its leg must end up in neither list, even though the name was found through a sender mapping.
TEST_F(DirectCallback, NamedResourceOfAnotherKindGetsNoConnectionRecords)
{
    Names::Sender(*b, "odd", "input_i");
    testsupport::RecordingSubscriber subscriber(*b);
    LooseResource input("input_i", vantoro::nmos::RESOURCE_INPUT);
    System::ActivateResource message;
    message.resource = &input;
    message.transport_params = {NodeLeg(5000, "239.1.1.1", "")};

    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::Activation(message, b.get()));
    ASSERT_EQ(1u, subscriber.Info().size());
    EXPECT_TRUE(subscriber.Info()[0].senders.empty());
    EXPECT_TRUE(subscriber.Info()[0].receivers.empty());
}

// No legs means no connection records, yet the event itself is still delivered once. A subscriber
// therefore has to cope with a receiver event whose list is empty.
TEST_F(DirectCallback, EmptyTransportParametersStillDeliver)
{
    Names::Receiver(*b, "r", "video_receiver_r");
    testsupport::RecordingSubscriber subscriber(*b);
    LooseResource receiver("video_receiver_r", vantoro::nmos::RESOURCE_RECEIVER);
    System::ActivateResource message;
    message.resource = &receiver;

    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::Activation(message, b.get()));
    ASSERT_EQ(1u, subscriber.Info().size());
    EXPECT_TRUE(subscriber.Info()[0].receivers.empty());
}

// With no resource set there is no name to look up, so both callbacks return false, print one
// message each and deliver nothing.
TEST_F(DirectCallback, MessageWithoutResourceIsUnnamed)
{
    Names::Receiver(*b, "r", "");
    testsupport::RecordingSubscriber subscriber(*b);
    System::ActivateResource activate;
    System::DeactivateResource deactivate;

    EXPECT_FALSE(Nmos::VantoroNmosBroadcaster::Activation(activate, b.get()));
    EXPECT_FALSE(Nmos::VantoroNmosBroadcaster::Deactivation(deactivate, b.get()));
    // One of the two closing spaces ends the fixed text and the other follows the name, with no
    // name between them. In the node test for unnamed resources, output_out stands in that place.
    EXPECT_EQ(std::vector<std::string>(2, "Fail to get status from  "), print.Messages());
    EXPECT_EQ(0u, subscriber.Total());
}

// Having nobody to notify counts as success and prints nothing. The sender is mapped first because
// an unmapped name would make activation and deactivation return false for another reason.
TEST_F(DirectCallback, WithoutSubscribersEveryCallbackReturnsTrue)
{
    Names::Sender(*b, "s", "video_sender_s");
    LooseResource sender("video_sender_s", vantoro::nmos::RESOURCE_SENDER);
    System::ActivateResource activate;
    activate.resource = &sender;
    System::DeactivateResource deactivate;
    deactivate.resource = &sender;

    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::Activation(activate, b.get()));
    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::Deactivation(deactivate, b.get()));
    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::UpdateP2p(System::P2pResource(), b.get()));
    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::PrivateCtl(System::PrivateCtlMessage(), b.get()));
    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::Is11Constraints(System::Is11ConstraintsMessage(), b.get()));
    EXPECT_TRUE(print.Messages().empty());
}

// Ignores its context, so it can be subscribed with a null one, and fails on each delivery until
// it is unsubscribed.
void Throw(void*, const Status::ResourceStatus_t&)
{
    throw std::runtime_error("subscriber failed");
}

// Subscribers run one after the other inside the callback, in the order they subscribed, so an
// exception ends the round before the later one is reached. The callback does not catch it, and a
// direct caller sees it.
TEST_F(DirectCallback, SubscriberExceptionPropagatesAndLaterSubscribersAreSkipped)
{
    Names::Sender(*b, "s", "video_sender_s");
    // Has to come before the recorder below. With the order swapped, the recorder would get the
    // event before the exception and its zero count would fail.
    b->SubscribeInfo(Status::InfoFunctor(&Throw, nullptr));
    testsupport::RecordingSubscriber later(*b);
    LooseResource sender("video_sender_s", vantoro::nmos::RESOURCE_SENDER);
    System::DeactivateResource message;
    message.resource = &sender;

    EXPECT_THROW(Nmos::VantoroNmosBroadcaster::Deactivation(message, b.get()), std::runtime_error);
    EXPECT_EQ(0u, later.Total());
    // A new functor with the same function and context removes the old one, so matching goes by
    // those two values and not by object. The same message then reaches the recorder once.
    b->UnsubscribeInfo(Status::InfoFunctor(&Throw, nullptr));
    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::Deactivation(message, b.get()));
    EXPECT_EQ(1u, later.Info().size());
}

// Streams are split by is_sender: s1 and s2 go to senders, while s0 and s3, which leave the flag
// at its default, go to receivers. Peers and streams are added out of key order, so the expected
// positions show that the order comes from the keys.
TEST_F(DirectCallback, P2pCopiesPeersStreamsAndMediaTypes)
{
    testsupport::RecordingSubscriber subscriber(*b);
    System::P2pResource message;
    // peer, and video further down, are references into the message, so the assignments fill it in
    // place.
    System::P2pDevice& peer = message.devices["peer-b"];
    peer.text_1 = "t1";
    peer.text_2 = "t2";
    peer.texts = {"x", "y"};
    peer.number_1 = 1;
    peer.text_3 = "t3";
    peer.number_2 = -2;
    peer.number_3 = 3;
    peer.text_map = {{"k", "v"}};
    System::P2pStream& video = peer.streams["s2"];
    video.text_1 = "video";
    video.is_sender = true;
    video.number = 7;
    video.media_type = "video/raw";
    TransportParams leg = NodeLeg(5000, "239.1.1.1", "p");
    leg.aux_number = 42;
    leg.rtcp_enabled = true;
    leg.rtcp_destination_ip = "239.1.1.1";
    leg.rtcp_destination_port = 5001;
    leg.rtcp_source_port = 5002;
    leg.aux_number_2 = 9;
    leg.interface_ip = "192.168.1.1";
    // The same leg twice, so that checking the second entry later also shows the copy does not
    // stop after the first.
    video.transport_params = {leg, leg};
    System::P2pStream& anc = peer.streams["s1"];
    anc.is_sender = true;
    anc.media_type = "video/smpte291";
    peer.streams["s3"].media_type = "audio/L24";
    peer.streams["s0"].media_type = "";
    // operator[] alone adds the peer with no fields set. A peer without streams must still be
    // reported.
    message.devices["peer-a"];

    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::UpdateP2p(message, b.get()));
    ASSERT_EQ(1u, subscriber.P2p().size());
    const Status::P2pStatus_t status = subscriber.P2p()[0];
    ASSERT_EQ(2u, status.devices.size());
    EXPECT_EQ("peer-a", status.devices.begin()->first);
    EXPECT_TRUE(status.devices.begin()->second.senders.empty());

    const Status::DeviceInfo_t& d = status.devices.at("peer-b");
    EXPECT_EQ("t1", d.text_1);
    EXPECT_EQ("t2", d.text_2);
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), d.texts);
    EXPECT_EQ("t3", d.text_3);
    EXPECT_EQ(1, d.number_1);
    EXPECT_EQ(-2, d.number_2);
    EXPECT_EQ(3, d.number_3);
    EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}}), d.text_map);

    // Stream key order within each list: s1 then s2; s0 then s3.
    ASSERT_EQ(2u, d.senders.size());
    // The ancillary type video/smpte291 is reported as 0, while video/raw and audio/L24 are turned
    // into constants.
    EXPECT_EQ(0, d.senders[0].media_type);
    EXPECT_EQ(Nmos::MEDIA_TYPE_VIDEO_RAW, d.senders[1].media_type);
    EXPECT_EQ("video", d.senders[1].text_1);
    EXPECT_EQ(7, d.senders[1].number);
    ASSERT_EQ(2u, d.receivers.size());
    EXPECT_EQ(0, d.receivers[0].media_type);
    EXPECT_EQ(Nmos::MEDIA_TYPE_AUDIO_L24, d.receivers[1].media_type);
    // A stream without legs is kept, with an empty list, and not dropped.
    EXPECT_TRUE(d.receivers[1].transport_params.empty());

    ASSERT_EQ(2u, d.senders[1].transport_params.size());
    const Status::TransportParam_t& p = d.senders[1].transport_params[1];
    // The leg was given 42 here, but the expected value is -1: this field is not carried over,
    // while aux_number_2 keeps its 9.
    EXPECT_EQ(-1, p.aux_number);
    EXPECT_EQ(leg.destination_port, p.destination_port);
    EXPECT_EQ(leg.destination_ip, p.destination_ip);
    EXPECT_EQ(leg.source_ip, p.source_ip);
    EXPECT_EQ(leg.multicast_ip, p.multicast_ip);
    EXPECT_EQ(leg.interface_ip, p.interface_ip);
    EXPECT_EQ(leg.rtp_enabled, p.rtp_enabled);
    EXPECT_EQ(leg.source_port, p.source_port);
    EXPECT_EQ("pprotocol", p.ext_privacy_protocol);
    EXPECT_EQ("pmode", p.ext_privacy_mode);
    EXPECT_EQ("piv", p.ext_privacy_iv);
    EXPECT_EQ("pgenerator", p.ext_privacy_key_generator);
    EXPECT_EQ("pversion", p.ext_privacy_key_version);
    EXPECT_EQ("pid", p.ext_privacy_key_id);
    EXPECT_EQ("pspk", p.ext_privacy_ecdh_sender_public_key);
    EXPECT_EQ("prpk", p.ext_privacy_ecdh_receiver_public_key);
    EXPECT_EQ("pcurve", p.ext_privacy_ecdh_curve);
    EXPECT_TRUE(p.rtcp_enabled);
    EXPECT_EQ("239.1.1.1", p.rtcp_destination_ip);
    EXPECT_EQ(5001, p.rtcp_destination_port);
    EXPECT_EQ(5002, p.rtcp_source_port);
    EXPECT_EQ(9, p.aux_number_2);
}

// Two subscribers listen, so the checks also show that delivery to the first does not use up or
// alter the text for the second. Quotes, braces and both kinds of line break must come through
// with no parsing or trimming.
TEST_F(DirectCallback, PrivateControlAndConstraintTextsPassUnchanged)
{
    testsupport::RecordingSubscriber first(*b);
    testsupport::RecordingSubscriber second(*b);
    System::PrivateCtlMessage control;
    System::Is11ConstraintsMessage constraints;
    constraints.first_text = "{\"constraint_sets\":[]}";
    constraints.second_text = "line one\nline two\r\n";
    constraints.third_text = "";

    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::PrivateCtl(control, b.get()));
    EXPECT_TRUE(Nmos::VantoroNmosBroadcaster::Is11Constraints(constraints, b.get()));
    // Pointers keep the loop on the recorders themselves; a list of objects would copy them.
    for (const testsupport::RecordingSubscriber* s : {&first, &second}) {
        ASSERT_EQ(1u, s->PrivateCtl().size());
        EXPECT_EQ("", s->PrivateCtl()[0].message);
        ASSERT_EQ(1u, s->Is11Constraints().size());
        EXPECT_EQ(constraints.first_text, s->Is11Constraints()[0].first_text);
        EXPECT_EQ(constraints.second_text, s->Is11Constraints()[0].second_text);
        EXPECT_EQ("", s->Is11Constraints()[0].third_text);
        EXPECT_EQ(0u, s->Info().size());
        EXPECT_EQ(0u, s->P2p().size());
    }
}

// ---------------------------------------------------------------------------
// Delivered by the simulated node on its own threads.

class NodeCallback : public NodeTest {};

// Start(true) sets up two legs. Each has its own port, multicast address and privacy prefix, so
// swapped legs, or the first leg reported twice, would fail.
TEST_F(NodeCallback, TwoLegReceiverActivationReportsBothLegsInOrder)
{
    // A failed ASSERT inside Start returns from Start alone. This wrapper is what ends the test
    // before it uses a node that did not start.
    ASSERT_NO_FATAL_FAILURE(Start(true));
    testsupport::RecordingSubscriber subscriber(*b);

    // The callback's own result comes back as the return value, and the event can be read as soon
    // as the call returns.
    ASSERT_TRUE(sim::activate("video_receiver_vr", {NodeLeg(5004, "239.2.0.1", "a"), NodeLeg(5006, "239.2.1.1", "b")},
                              "first", "second"));
    std::vector<Status::ResourceStatus_t> info = subscriber.Info();
    ASSERT_EQ(1u, info.size());
    const Status::ResourceStatus_t& s = info[0];
    EXPECT_EQ("vr", s.name);
    EXPECT_TRUE(s.active);
    EXPECT_EQ("first", s.first_text);
    EXPECT_EQ("second", s.second_text);
    EXPECT_TRUE(s.senders.empty());
    ASSERT_EQ(2u, s.receivers.size());
    EXPECT_EQ("239.2.0.1", s.receivers[0].multicast_ip);
    EXPECT_EQ(5004, s.receivers[0].destination_port);
    EXPECT_EQ("192.168.1.20", s.receivers[0].source_ip);
    EXPECT_TRUE(s.receivers[0].rtp_enabled);
    ExpectPrivacy(s.receivers[0], "a");
    EXPECT_EQ("239.2.1.1", s.receivers[1].multicast_ip);
    EXPECT_EQ(5006, s.receivers[1].destination_port);
    ExpectPrivacy(s.receivers[1], "b");
    EXPECT_TRUE(print.Messages().empty());
}

// The leg is given privacy texts, yet the sender record must leave all nine blank, unlike the
// receiver records above, which carry them. Ports and addresses still come through.
TEST_F(NodeCallback, OneLegSenderActivationCarriesNoPrivacyTexts)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    testsupport::RecordingSubscriber subscriber(*b);

    ASSERT_TRUE(sim::activate("audio_sender_as", {NodeLeg(5008, "239.3.0.1", "secret")}));
    std::vector<Status::ResourceStatus_t> info = subscriber.Info();
    ASSERT_EQ(1u, info.size());
    const Status::ResourceStatus_t& s = info[0];
    EXPECT_EQ("as", s.name);
    EXPECT_TRUE(s.active);
    EXPECT_TRUE(s.receivers.empty());
    ASSERT_EQ(1u, s.senders.size());
    const Status::SenderConnection_t& c = s.senders[0];
    EXPECT_EQ("10.0.0.8", c.destination_ip);
    EXPECT_EQ(5008, c.destination_port);
    EXPECT_EQ(5009, c.source_port);
    // Walks pointers to the nine members, so a privacy field added later has to be put in this
    // list by hand.
    for (const std::string* text :
         {&c.ext_privacy_protocol, &c.ext_privacy_mode, &c.ext_privacy_iv, &c.ext_privacy_key_generator,
          &c.ext_privacy_key_version, &c.ext_privacy_key_id, &c.ext_privacy_ecdh_sender_public_key,
          &c.ext_privacy_ecdh_receiver_public_key, &c.ext_privacy_ecdh_curve})
        EXPECT_EQ("", *text);
}

// A receiver and then a sender are stopped, and the events must arrive in that order. Each carries
// its host name and the inactive flag, with no texts and no legs.
TEST_F(NodeCallback, DeactivationReportsInactiveWithNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    testsupport::RecordingSubscriber subscriber(*b);

    ASSERT_TRUE(sim::deactivate("anc_receiver_dr"));
    ASSERT_TRUE(sim::deactivate("anc_sender_ds"));
    std::vector<Status::ResourceStatus_t> info = subscriber.Info();
    ASSERT_EQ(2u, info.size());
    EXPECT_EQ("dr", info[0].name);
    EXPECT_EQ("ds", info[1].name);
    for (const Status::ResourceStatus_t& s : info) {
        EXPECT_FALSE(s.active);
        EXPECT_EQ("", s.first_text);
        EXPECT_EQ("", s.second_text);
        EXPECT_TRUE(s.senders.empty());
        EXPECT_TRUE(s.receivers.empty());
    }
}

// The node knows these two resources, but the host has no name mapped to them. The callback's
// false result reaches the caller through the node.
TEST_F(NodeCallback, UnnamedResourceGivesFalseOneMessageAndNoDelivery)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    testsupport::RecordingSubscriber subscriber(*b);

    EXPECT_FALSE(sim::activate("output_out", {NodeLeg(5000, "239.0.0.9", "")}));
    EXPECT_EQ(std::vector<std::string>{"Fail to get status from output_out "}, print.Messages());
    // Without this the first message would still be in the list, and the second exact comparison
    // would fail.
    print.Clear();
    EXPECT_FALSE(sim::deactivate("device_dev"));
    EXPECT_EQ(std::vector<std::string>{"Fail to get status from device_dev "}, print.Messages());
    EXPECT_EQ(0u, subscriber.Total());
}

// Throws on the first delivery and does nothing afterwards. The context points to the caller's
// bool, which must outlive the subscription.
void ThrowOnce(void* armed, const Status::ResourceStatus_t&)
{
    bool& flag = *static_cast<bool*>(armed);
    if (flag) {
        // Has to happen before the throw, since nothing after it runs; otherwise each delivery
        // would fail.
        flag = false;
        throw std::runtime_error("subscriber failed");
    }
}

// Through the node, a subscriber's exception becomes a false result instead of reaching the caller
// as it does in the direct test. The node keeps running, and the same deactivation succeeds on the
// second try, when the recorder gets its one event.
TEST_F(NodeCallback, ThrowingSubscriberFailsThatDeliveryOnlyAndTheNodeCarriesOn)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    bool armed = true;
    b->SubscribeInfo(Status::InfoFunctor(&ThrowOnce, &armed));
    testsupport::RecordingSubscriber later(*b);

    EXPECT_FALSE(sim::deactivate("video_sender_vs"));
    EXPECT_EQ(0u, later.Total());
    EXPECT_TRUE(sim::state(node).value("running", false));
    EXPECT_TRUE(sim::deactivate("video_sender_vs"));
    EXPECT_EQ(1u, later.Info().size());
    // armed is a local while the broadcaster belongs to the fixture and outlives it, so the
    // subscription is removed before its pointer would dangle.
    b->UnsubscribeInfo(Status::InfoFunctor(&ThrowOnce, &armed));
}

// The stream leaves is_sender unset, so it is looked for under receivers. Info stays empty, which
// shows that these three kinds do not leak into the activation list.
TEST_F(NodeCallback, OtherMessagesReachTheirOwnSubscribers)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    testsupport::RecordingSubscriber subscriber(*b);
    System::P2pResource peers;
    peers.devices["peer"].streams["s"].media_type = "video/jxsv";
    System::PrivateCtlMessage control;
    control.message = "reboot";
    System::Is11ConstraintsMessage constraints;
    constraints.first_text = "1";
    constraints.second_text = "2";
    constraints.third_text = "3";

    EXPECT_TRUE(sim::p2p(peers));
    EXPECT_TRUE(sim::privateCtl(control));
    EXPECT_TRUE(sim::is11Constraints(constraints));
    // Three is one delivery per message. The lists are read after all of them have arrived,
    // whichever thread delivers them, and the wait gives up after five seconds.
    ASSERT_TRUE(subscriber.WaitForTotal(3, std::chrono::seconds(5)));
    ASSERT_EQ(1u, subscriber.P2p().size());
    EXPECT_EQ(Nmos::MEDIA_TYPE_VIDEO_JXSV, subscriber.P2p()[0].devices.at("peer").receivers.at(0).media_type);
    EXPECT_EQ("reboot", subscriber.PrivateCtl().at(0).message);
    EXPECT_EQ("3", subscriber.Is11Constraints().at(0).third_text);
    EXPECT_EQ(0u, subscriber.Info().size());
}

} // namespace
