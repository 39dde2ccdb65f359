/*
 * Checks which setter calls reach the node when the broadcaster pushes a connection record, and in
 * what order. A typical test edits a host record in place, empties the simulated node's journal,
 * runs a push and compares the journal with a list of call texts built by helpers. A full push
 * writes the legs, then the staged state, then a notification; a tags-only push writes tags and a
 * notification with the opposite flag. The last tests go through the registry's update methods,
 * which decide whether a push happens.
 */
#include "tests/connection/NodeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>

namespace {
// Being in an unnamed namespace, this tag makes TestAccess<PushTag> a type of its own in this
// translation unit, so a specialization made elsewhere cannot clash with it.
struct PushTag {};
} // namespace

namespace Nmos {

// Lets a test run either push directly, without the registry first deciding whether one is due,
// and edit the host records the push reads.
template <>
class TestAccess<PushTag> {
public:
    using B = VantoroNmosBroadcaster;
    // The registry calls these under m_mutex.
    static void Sender(B& b, const std::string& name, bool tagsOnly)
    {
        // std::mutex is not recursive, so neither push method may lock m_mutex itself, and a test
        // must not hold it when calling these wrappers.
        std::lock_guard<std::mutex> lock(b.m_mutex);
        b.UpdateConnectInfo(name, tagsOnly);
    }
    static void Receiver(B& b, const std::string& name, bool tagsOnly)
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        b.UpdateReceiverConnectInfo(name, tagsOnly);
    }
    // These return references to the live records and take no lock, so an edit is seen by the next
    // push. A test that wants a separate copy has to store the result by value. at() does not add
    // a record for an unknown name.
    static VideoSender_t& Video(B& b, const std::string& name) { return b.m_videoSenders.at(name); }
    static AudioSender_t& Audio(B& b, const std::string& name) { return b.m_audioSenders.at(name); }
    static AncSender_t& Anc(B& b, const std::string& name) { return b.m_ancSenders.at(name); }
    static VideoReceiver_t& VideoReceiver(B& b, const std::string& name) { return b.m_videoReceivers.at(name); }
    static AncReceiver_t& AncReceiver(B& b, const std::string& name) { return b.m_ancReceivers.at(name); }
};

} // namespace Nmos

namespace {

using namespace connectiontest;
using Access = Nmos::TestAccess<PushTag>;
// Journal entries in call order. Comparing two of these checks the order of the setters as well as
// their arguments.
typedef std::vector<std::string> Calls;

// The digit after the prefix numbers the fields, so a swapped pair shows up: prefix a gives a1 for
// the protocol and a3 for the iv. PrivacyCalls expects the same digits and must be changed
// together with this.
void SetPrivacy(Nmos::ConnectionConfig_t& c, const std::string& p)
{
    c.ext_privacy_protocol = p + "1";
    c.ext_privacy_mode = p + "2";
    c.ext_privacy_iv = p + "3";
    c.ext_privacy_key_generator = p + "4";
    c.ext_privacy_key_version = p + "5";
    c.ext_privacy_key_id = p + "6";
    c.ext_privacy_ecdh_sender_public_key = p + "7";
    c.ext_privacy_ecdh_receiver_public_key = p + "8";
    c.ext_privacy_ecdh_curve = p + "9";
}

// Lists the nine privacy setters in the order a push calls them. Object video_sender_vs, leg 0 and
// prefix a start with video_sender_vs.addPepProtocol(0,a1).
Calls PrivacyCalls(const std::string& object, int leg, const std::string& p)
{
    const std::string at = object + ".addPep";
    const std::string l = "(" + std::to_string(leg) + ",";
    // A leg without privacy texts still gets all nine calls, with nothing after the comma. This
    // case is separate because the general form would add the digits 1 to 9.
    if (p.empty())
        return {at + "Protocol" + l + ")", at + "Mode" + l + ")", at + "Iv" + l + ")", at + "KeyGenerator" + l + ")",
                at + "KeyVersion" + l + ")", at + "KeyId" + l + ")", at + "EcdhSenderPublicKey" + l + ")",
                at + "EcdhReceiverPublicKey" + l + ")", at + "EcdhCurve" + l + ")"};
    return {at + "Protocol" + l + p + "1)", at + "Mode" + l + p + "2)", at + "Iv" + l + p + "3)",
            at + "KeyGenerator" + l + p + "4)", at + "KeyVersion" + l + p + "5)", at + "KeyId" + l + p + "6)",
            at + "EcdhSenderPublicKey" + l + p + "7)", at + "EcdhReceiverPublicKey" + l + p + "8)",
            at + "EcdhCurve" + l + p + "9)"};
}

void Append(Calls& to, const Calls& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The three calls that end a full push. The false passed to notifyChanged sets it apart from a
// tags-only push, which passes true and leaves the staged state alone.
Calls StagedCalls(const std::string& object, bool enabled)
{
    const std::string e = enabled ? "true" : "false";
    return {"system.getVirtualResourceByName(" + object + ")", object + ".updateStaged(" + e + ")",
            object + ".notifyChanged(false)"};
}

// The node resource's staged enable and its virtual resource's flag.
std::pair<bool, bool> Staged(const std::string& list, const std::string& name, vantoro::nmos::Node* node)
{
    // Kept in a named variable because the loop walks a reference into it; a temporary would be
    // gone before the first step.
    const nlohmann::json state = sim::state(node);
    for (const nlohmann::json& r : state.at(list)) {
        if (r.at("name") == name)
            return {r.at("staged").get<bool>(), r.at("virtual_enabled").get<bool>()};
    }
    // The function returns a value, so a fatal ASSERT cannot be used here. This records the
    // failure and lets the caller go on with two false flags.
    ADD_FAILURE() << name << " not in " << list;
    return {false, false};
}

class ConnectionPush : public NodeTest {};

// Each leg is written completely before the next one. With ipmx on, the RTCP setters come between
// the payload and the privacy texts: they reuse the leg's address and take port + 1, so 5000 gives
// 5001 and 6000 gives 6001.
TEST_F(ConnectionPush, TwoLegIpmxVideoSenderGetsRtcpAndPrivacyPerLeg)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    Nmos::VideoSender_t& vs = Access::Video(*b, "vs");
    vs.legs[0] = Leg("239.10.0.1", 5000, 6000);
    vs.legs[1] = Leg("239.10.1.1", 65535, 65535);
    // Differs from the 96 that leg 0 keeps, so a payload taken from the wrong leg is noticed.
    vs.legs[1].rtp_payload = 112;
    SetPrivacy(vs.legs[0], "a");
    ASSERT_TRUE(vs.ipmx);
    // The comparison below is exact, so the journal must hold nothing but this push.
    sim::clearJournal(node);

    Access::Sender(*b, "vs", false);

    const std::string o = "video_sender_vs";
    Calls expected = {o + ".addDestinationPort(0,5000)", o + ".addDestinationIp(0,239.10.0.1)",
                      o + ".addSourcePort(0,6000)", o + ".addRtpPayload(0,96)",
                      o + ".addRtcpDestinationPort(0,5001)", o + ".addRtcpDestinationIp(0,239.10.0.1)",
                      o + ".addRtcpSourcePort(0,6001)", o + ".addRtcpEnabled(0,true)"};
    Append(expected, PrivacyCalls(o, 0, "a"));
    Append(expected, {o + ".addDestinationPort(1,65535)", o + ".addDestinationIp(1,239.10.1.1)",
                      o + ".addSourcePort(1,65535)", o + ".addRtpPayload(1,112)",
                      o + ".addRtcpDestinationPort(1,65536)", o + ".addRtcpDestinationIp(1,239.10.1.1)",
                      o + ".addRtcpSourcePort(1,65536)", o + ".addRtcpEnabled(1,true)"});
    Append(expected, PrivacyCalls(o, 1, ""));
    Append(expected, StagedCalls(o, true));
    EXPECT_EQ(expected, sim::journal(node));
    EXPECT_TRUE(print.Messages().empty());
}

TEST_F(ConnectionPush, WithoutIpmxNoRtcpSetterIsCalled)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    Access::Video(*b, "vs").ipmx = false;
    sim::clearJournal(node);

    Access::Sender(*b, "vs", false);

    for (const std::string& call : sim::journal(node))
        EXPECT_EQ(std::string::npos, call.find("Rtcp")) << call;
    // Two legs with 4 basic and 9 privacy setters each make 26, and the 3 staged calls bring it to
    // 29. The count shows that nothing but the RTCP calls drops out.
    EXPECT_EQ(2u * (4 + 9) + 3, sim::journal(node).size());
}

// The ancillary record is given a tag as well, to show that a full push does not send tags.
TEST_F(ConnectionPush, AudioIpmxGetsRtcpAndAncillaryNever)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    Access::Audio(*b, "as").ipmx = true;
    Access::Anc(*b, "ds").tags = {{"t", {"v"}}};
    sim::clearJournal(node);

    Access::Sender(*b, "as", false);
    Access::Sender(*b, "ds", false);

    Calls audio = Journal("audio_sender_as");
    EXPECT_NE(audio.end(), std::find(audio.begin(), audio.end(), "audio_sender_as.addRtcpEnabled(0,true)"));
    for (const std::string& call : Journal("anc_sender_ds")) {
        EXPECT_EQ(std::string::npos, call.find("Rtcp")) << call;
        EXPECT_EQ(std::string::npos, call.find("updateTags")) << call;
    }
}

// One row of the rule for a node with a single leg and a host record with two. staged is expected
// to be true when either leg is enabled.
struct SingleLegCase {
    bool enabled0;
    bool enabled1;
    const char* fedFrom; // destination address of the leg written
    bool staged;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of SingleLegCase.
// Without it, a failing case would be shown as raw bytes.
void PrintTo(const SingleLegCase& c, std::ostream* out)
{
    *out << "legs enabled " << c.enabled0 << "," << c.enabled1;
}

class SingleLeg : public NodeTest, public ::testing::WithParamInterface<SingleLegCase> {};

// The chosen leg is written under index 0, whichever one it is. With the first off and the second
// on, leg 0 gets ports 5002 and 6002 and the second leg's privacy texts. With both off, the first
// leg's values are still written but staged as disabled.
TEST_P(SingleLeg, SenderIsFedFromTheSecondLegOnlyWhenTheFirstIsDisabled)
{
    const SingleLegCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(false));
    Nmos::VideoSender_t& vs = Access::Video(*b, "vs");
    vs.ipmx = false;
    vs.legs[0] = Leg("239.20.0.1", 5000, 6000, c.enabled0);
    vs.legs[1] = Leg("239.20.1.1", 5002, 6002, c.enabled1);
    // Privacy texts are set on the second leg alone, so mixing one leg's address with the other's
    // texts would fail.
    SetPrivacy(vs.legs[1], "second");
    sim::clearJournal(node);

    Access::Sender(*b, "vs", false);

    const std::string o = "video_sender_vs";
    const bool second = std::string(c.fedFrom) == "239.20.1.1";
    Calls expected = {o + ".addDestinationPort(0," + (second ? "5002" : "5000") + ")",
                      o + ".addDestinationIp(0," + c.fedFrom + ")",
                      o + ".addSourcePort(0," + (second ? "6002" : "6000") + ")", o + ".addRtpPayload(0,96)"};
    Append(expected, PrivacyCalls(o, 0, second ? "second" : ""));
    Append(expected, StagedCalls(o, c.staged));
    EXPECT_EQ(expected, sim::journal(node));
    // Beyond the recorded calls, this checks their effect: the staged enable and the virtual
    // resource's flag must both follow the case.
    EXPECT_EQ(std::make_pair(c.staged, c.staged), Staged("senders", o, node));
}

INSTANTIATE_TEST_SUITE_P(ConnectionPush, SingleLeg,
                         ::testing::Values(SingleLegCase{false, true, "239.20.1.1", true},
                                           SingleLegCase{false, false, "239.20.0.1", false},
                                           SingleLegCase{true, false, "239.20.0.1", true},
                                           SingleLegCase{true, true, "239.20.0.1", true}),
                         [](const ::testing::TestParamInfo<SingleLegCase>& param) {
                             // Suffixes must be unique and made of letters, digits and
                             // underscores. The first case becomes first_off_second_on.
                             return std::string(param.param.enabled0 ? "first_on" : "first_off") +
                                    (param.param.enabled1 ? "_second_on" : "_second_off");
                         });

// Tags go out in key order, where the capital in Area sorts before lower case, and not in the
// order written here. A tag with no values is still sent, as an empty list.
TEST_F(ConnectionPush, TagsOnlyPushesEachTagAndNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    Nmos::VideoSender_t& vs = Access::Video(*b, "vs");
    vs.tags = {{"location", {"studio", "rack 2"}}, {"empty", {}}, {"Area", {"1"}}};
    vs.legs[0] = Leg("239.30.0.1", 7000); // ignored by a tags-only push
    sim::clearJournal(node);

    Access::Sender(*b, "vs", true);

    EXPECT_EQ((Calls{"video_sender_vs.updateTags(Area,[1])", "video_sender_vs.updateTags(empty,[])",
                     "video_sender_vs.updateTags(location,[studio,rack 2])", "video_sender_vs.notifyChanged(true)"}),
              sim::journal(node));
}

// Source ports 6004 and 6006 are set but must not appear in the journal. The second leg is
// disabled and still written in full; the receiver is staged as enabled because the first leg is
// on.
TEST_F(ConnectionPush, ReceiverLegUsesMulticastAddressAndNoSourcePort)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    Nmos::VideoReceiver_t& vr = Access::VideoReceiver(*b, "vr");
    vr.legs[0] = Leg("239.40.0.1", 5004, 6004);
    vr.legs[1] = Leg("239.40.1.1", 5006, 6006, false);
    SetPrivacy(vr.legs[0], "r");
    sim::clearJournal(node);

    Access::Receiver(*b, "vr", false);

    const std::string o = "video_receiver_vr";
    Calls expected = {o + ".addDestinationPort(0,5004)", o + ".addMulticastIp(0,239.40.0.1)",
                      o + ".addRtpPayload(0,96)"};
    Append(expected, PrivacyCalls(o, 0, "r"));
    Append(expected, {o + ".addDestinationPort(1,5006)", o + ".addMulticastIp(1,239.40.1.1)",
                      o + ".addRtpPayload(1,96)"});
    Append(expected, PrivacyCalls(o, 1, ""));
    Append(expected, StagedCalls(o, true));
    EXPECT_EQ(expected, sim::journal(node));
}

TEST_F(ConnectionPush, ReceiverTagsOnly)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    Access::AncReceiver(*b, "dr").tags = {{"k", {"v"}}};
    sim::clearJournal(node);

    Access::Receiver(*b, "dr", true);

    EXPECT_EQ((Calls{"anc_receiver_dr.updateTags(k,[v])", "anc_receiver_dr.notifyChanged(true)"}),
              sim::journal(node));
}

TEST_F(ConnectionPush, SenderOfAnotherFamilyUnderTheHostNameIsLeftAlone)
{
    // A host name whose node sender is audio while the host record is video:
    // no audio record exists, and none is made up.
    ASSERT_NO_FATAL_FAILURE(Start(true));
    // Points the existing host name at a node sender of another family, so the lookup succeeds but
    // the matching audio record is missing.
    Names::Sender(*b, "vs", "audio_sender_as");
    sim::clearJournal(node);

    Access::Sender(*b, "vs", false);

    EXPECT_TRUE(sim::journal(node).empty());
    const std::map<std::string, Nmos::AudioSender_t>& audio = Nmos::BroadcasterTestPeer::AudioSenders(*b);
    EXPECT_EQ(1u, audio.size());
    // Guards against a lookup with operator[], which would insert an empty record under this name.
    EXPECT_EQ(0u, audio.count("vs"));
}

// The two failures print different texts: an unknown name on a running node, and any lookup once
// the node has stopped. The texts are compared whole, numbers included, so a change in the printed
// wording has to be repeated here.
TEST_F(ConnectionPush, UnlistedNameOrNoNodeEndsWithTheLookupMessage)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    Access::Sender(*b, "ghost", false);
    Access::Receiver(*b, "ghost", true);
    EXPECT_EQ((Calls{"Error finding sender ", "Error finding receiver "}), print.Messages());
    EXPECT_TRUE(sim::journal(node).empty());

    b->StopNmos();
    print.Clear();
    Access::Sender(*b, "vs", false);
    Access::Receiver(*b, "vr", false);
    EXPECT_EQ((Calls{"FindSender()907: Cannot find sender when node is not running.",
                     "FindReceiver()2967: Cannot find receiver when node is not running."}),
              print.Messages());
}

// The registry's modify steps decide whether to push at all.

TEST_F(ConnectionPush, ModifyWithUnchangedLegsAndNoFlagsPushesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    // Stored by value, unlike the references used above. Changing the live record would leave the
    // registry no difference to find between old and new.
    Nmos::VideoSender_t vs = Access::Video(*b, "vs");
    vs.tags = {{"new", {"tag"}}};
    Nmos::VideoReceiver_t vr = Access::VideoReceiver(*b, "vr");
    vr.tags = {{"new", {"tag"}}};
    Nmos::AncSender_t ds = Access::Anc(*b, "ds");
    ds.tags = {{"new", {"tag"}}};

    EXPECT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_MODIFY, vs, false, false));
    EXPECT_TRUE(b->UpdateVideoReceiver(Nmos::UPDATE_MODIFY_ALT, vr, false, false));
    EXPECT_TRUE(b->UpdateAncSender(Nmos::UPDATE_MODIFY, ds, false));

    EXPECT_TRUE(sim::journal(node).empty());
    // The new tags are stored in the host record even though none of them was sent to the node.
    EXPECT_EQ(vs.tags, Access::Video(*b, "vs").tags);
}

// The two flags after the record are tags-only and forced. The steps build on each other: the
// first push makes the new port the known state, which is why repeating the same record sends
// nothing until it is forced.
TEST_F(ConnectionPush, ModifyPushesChangedLegsForcedUpdatesAndTagsOnly)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    Nmos::VideoReceiver_t vr = Access::VideoReceiver(*b, "vr");
    vr.legs[1].destination_port = 7000;
    EXPECT_TRUE(b->UpdateVideoReceiver(Nmos::UPDATE_MODIFY, vr, false, false));
    Calls pushed = Journal("video_receiver_vr");
    EXPECT_NE(pushed.end(),
              std::find(pushed.begin(), pushed.end(), "video_receiver_vr.addDestinationPort(1,7000)"));

    // Same legs again: the snapshot was taken, nothing to push.
    sim::clearJournal(node);
    EXPECT_TRUE(b->UpdateVideoReceiver(Nmos::UPDATE_MODIFY, vr, false, false));
    EXPECT_TRUE(sim::journal(node).empty());

    // Forced.
    EXPECT_TRUE(b->UpdateVideoReceiver(Nmos::UPDATE_MODIFY, vr, false, true));
    // The journal was empty just before, so its last entry comes from the forced push. A closing
    // notifyChanged(false) marks it as a full one.
    EXPECT_EQ(StagedCalls("video_receiver_vr", true).back(), sim::journal(node).back());

    // Tags only, with changed legs: only tags reach the node.
    sim::clearJournal(node);
    Nmos::AudioSender_t as = Access::Audio(*b, "as");
    // A leg change that would cause a full push on its own; the tags-only flag takes precedence
    // and port 7100 does not reach the node.
    as.legs[0].destination_port = 7100;
    as.tags = {{"k", {"v"}}};
    EXPECT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_MODIFY, as, true, false));
    EXPECT_EQ((Calls{"audio_sender_as.updateTags(k,[v])", "audio_sender_as.notifyChanged(true)"}),
              sim::journal(node));
}

} // namespace
