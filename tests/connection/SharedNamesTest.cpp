#include "tests/connection/NodeFixture.h"

#include "tests/support/RecordingSubscriber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

// One host name used by two kinds of sender or receiver, through the whole
// path: the listing, activation of each, a change of each, removal of one
// then a change of the other, and the operations that take a name alone.

namespace {

using namespace connectiontest;
using Nmos::MediaType_e;
// Holds journal entries or printed messages in the order they came. Comparing with Calls{} demands
// that nothing was recorded; comparing with a filled list fixes the order and rules out extra
// entries.
typedef std::vector<std::string> Calls;

// The host operations of one kind, on a record named name with leg 0 on
// port; a video or audio sender also gets a format that follows the port.
struct Kind {
    const char* word;   // "video", "audio", "ancillary"
    const char* prefix; // of its node resource name
    bool sender;
    // Hides the record type and the differing number of flags from the test bodies. The result is
    // the broadcaster's own, so callers can assert on it.
    std::function<bool(Nmos::VantoroNmosBroadcaster&, Nmos::Update_e, const std::string&, uint16_t)> update;
    const char* flowPrefix;  // video or audio sender: its flow, else null
    const char* formatField; // the flow attribute that follows the port
};

// Fits any record type with a label and legs. The label is assigned after Stream has built the
// record, so a name with bytes that are not UTF-8, such as "vs\xff", goes in unaltered.
template <class Record>
Record Named(const std::string& name, uint16_t port)
{
    Record r = Stream<Record>("");
    r.label = name;
    r.legs[0].destination_port = port;
    return r;
}

const Kind kVideoSender{"video", "video_sender_", true,
                        [](Nmos::VantoroNmosBroadcaster& b, Nmos::Update_e op, const std::string& n, uint16_t port) {
                            Nmos::VideoSender_t r = Named<Nmos::VideoSender_t>(n, port);
                            // The remainder keeps the depth between 1 and 16, so the cast loses
                            // nothing, and the ports used here give different depths: 5001 gives
                            // 10 and 6001 gives 2. A change of port is therefore visible in the
                            // flow as well.
                            r.bit_depth = static_cast<uint8_t>(port % 16 + 1);
                            return b.UpdateVideoSender(op, r, false, false);
                        },
                        "video_flow_", "bit_depth"};
const Kind kAudioSender{"audio", "audio_sender_", true,
                        [](Nmos::VantoroNmosBroadcaster& b, Nmos::Update_e op, const std::string& n, uint16_t port) {
                            Nmos::AudioSender_t r = Named<Nmos::AudioSender_t>(n, port);
                            // The port serves as the rate without any reduction, so the flow is
                            // expected to show the port number itself, for example 6002.
                            r.sample_rate = port;
                            return b.UpdateAudioSender(op, r, false, false);
                        },
                        "audio_flow_", "sample_rate"};
const Kind kAncSender{"ancillary", "anc_sender_", true,
                      [](Nmos::VantoroNmosBroadcaster& b, Nmos::Update_e op, const std::string& n, uint16_t port) {
                          // Sets no format field that follows the port, so the kind has no flow
                          // prefix and the flow part of ExpectChangeReachesOnly is skipped for it.
                          return b.UpdateAncSender(op, Named<Nmos::AncSender_t>(n, port), false);
                      },
                      nullptr, nullptr};
const Kind kVideoReceiver{"video", "video_receiver_", false,
                          [](Nmos::VantoroNmosBroadcaster& b, Nmos::Update_e op, const std::string& n, uint16_t port) {
                              return b.UpdateVideoReceiver(op, Named<Nmos::VideoReceiver_t>(n, port), false, false);
                          },
                          nullptr, nullptr};
const Kind kAudioReceiver{"audio", "audio_receiver_", false,
                          [](Nmos::VantoroNmosBroadcaster& b, Nmos::Update_e op, const std::string& n, uint16_t port) {
                              return b.UpdateAudioReceiver(op, Named<Nmos::AudioReceiver_t>(n, port), false, false);
                          },
                          nullptr, nullptr};
const Kind kAncReceiver{"ancillary", "anc_receiver_", false,
                        [](Nmos::VantoroNmosBroadcaster& b, Nmos::Update_e op, const std::string& n, uint16_t port) {
                            return b.UpdateAncReceiver(op, Named<Nmos::AncReceiver_t>(n, port), false);
                        },
                        nullptr, nullptr};

// first comes before second in the order video, audio, ancillary: the
// operations by name alone act on first.
struct SharedCase {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* what;
    const Kind* first;
    const Kind* second;
    // Passed to the broadcaster and expected back in messages and status reports byte for byte;
    // node resources are looked up by the other spelling.
    std::string host;
    std::string spelled; // as the node spells it
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const SharedCase& c)
{
    return out << c.what;
}

class SharedName : public NodeTest, public ::testing::WithParamInterface<SharedCase> {
protected:
    const Kind& First() const { return *GetParam().first; }
    const Kind& Second() const { return *GetParam().second; }
    // Builds on the node's spelling, since the host's bytes may not occur in the node:
    // "video_sender_" and "1" give "video_sender_1", while host name "vs\xff" is looked up with
    // its last byte replaced.
    std::string NodeName(const Kind& kind) const { return kind.prefix + GetParam().spelled; }
    // Looking at the first kind is enough because each case pairs two senders or two receivers; a
    // mixed pair would get wrong message texts.
    const char* Side() const { return First().sender ? "sender" : "receiver"; }

    // A failed ASSERT leaves this helper but not the test that called it, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop before they use a null node.
    void StartShared()
    {
        sim::setHeartbeatInterval(20);
        ASSERT_TRUE(b->SetGeneralConfig(General(false)));
        ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, Dev(), false));
        // The second kind is added first: the order of calls decides nothing.
        ASSERT_TRUE(Second().update(*b, Nmos::UPDATE_ADD, GetParam().host, 5002));
        // The two ports differ so that a record landing on the other kind's resource shows: 5001
        // belongs to the first kind, 5002 to the second.
        ASSERT_TRUE(First().update(*b, Nmos::UPDATE_ADD, GetParam().host, 5001));
        ASSERT_TRUE(b->StartNmos());
        node = Peer::Node(*b);
        ASSERT_NE(nullptr, node);
    }

    // The destination port of leg 0 of a node sender or receiver.
    int Port(const Kind& kind) const
    {
        // The local keeps the document alive while the loop walks a reference into it.
        const nlohmann::json state = sim::state(node);
        for (const nlohmann::json& r : state.at(kind.sender ? "senders" : "receivers")) {
            if (r.at("name") == NodeName(kind))
                return r.at("legs").at(0).at("destination_port").get<int>();
        }
        // ASSERT macros need a function returning void, so the failure is added without leaving.
        // The -1 that follows lies outside the range of uint16_t and cannot equal an expected
        // port.
        ADD_FAILURE() << NodeName(kind) << " not in the node";
        return -1;
    }

    // Modifies kind's record to port; only kind's node resource changes.
    void ExpectChangeReachesOnly(const Kind& kind, const Kind& other, uint16_t port)
    {
        sim::clearJournal(node);
        print.Clear();
        // Read before the update, as this is the value that must survive it.
        const int otherPort = Port(other);
        ASSERT_TRUE(kind.update(*b, Nmos::UPDATE_MODIFY, GetParam().host, port)) << kind.word;
        EXPECT_EQ(port, Port(kind)) << kind.word;
        EXPECT_EQ(otherPort, Port(other)) << kind.word;
        // An equal port would not reveal a call that wrote the same values again; the empty
        // journal does.
        EXPECT_EQ(Calls{}, Journal(NodeName(other))) << kind.word;
        if (kind.flowPrefix) {
            const std::string flow = kind.flowPrefix + GetParam().spelled;
            const nlohmann::json state = sim::state(node);
            for (const nlohmann::json& f : state.at("flows")) {
                if (f.at("name") == flow) {
                    // One side is made a std::string because comparing two char pointers would
                    // compare addresses. For port 6001 a video flow must show depth 2, while an
                    // audio flow shows the port itself.
                    const int expected = kind.formatField == std::string("bit_depth") ? port % 16 + 1 : port;
                    EXPECT_EQ(expected, f.at("attributes").at(kind.formatField)) << kind.word;
                }
            }
            EXPECT_NE(Journal(flow).end(),
                      std::find(Journal(flow).begin(), Journal(flow).end(), flow + ".notifyChanged(false)"));
        }
        // An update with a record already tells its kind, so a shared name is no reason for a
        // message here.
        EXPECT_EQ(Calls{}, print.Messages()) << kind.word;
    }
};

TEST_P(SharedName, EachKindKeepsItsOwnNodeResource)
{
    ASSERT_NO_FATAL_FAILURE(StartShared());
    const SharedCase& c = GetParam();
    const std::string title = First().sender ? "Sender" : "Receiver";

    // The listing: both resources, one message for the name, nothing lost.
    EXPECT_EQ(1u, print.Count(title + " name " + c.host + " is shared by the " + First().word + " and " +
                              Second().word + " " + Side() + "s; operations by name alone use the " + First().word +
                              " " + Side()))
        << testing::PrintToString(print.Messages());
    for (const std::string& message : print.Messages())
        EXPECT_EQ(std::string::npos, message.find("Error finding")) << message;
    EXPECT_EQ(5001, Port(First()));
    EXPECT_EQ(5002, Port(Second()));

    // Activation and deactivation of each carry the host's name.
    testsupport::RecordingSubscriber subscriber(*b);
    print.Clear();
    // Activation addresses the resource by its node spelling, while the reports checked below must
    // carry the host's name. For "vs\xff" the replaced byte therefore has to be mapped back.
    EXPECT_TRUE(sim::activate(NodeName(First()), {}, "", "", node));
    EXPECT_TRUE(sim::activate(NodeName(Second()), {}, "", "", node));
    EXPECT_TRUE(sim::deactivate(NodeName(Second()), node));
    // Two activations and one deactivation, each reported once.
    ASSERT_EQ(3u, subscriber.Info().size());
    for (const Nmos::NmosBroadcaster::ResourceStatus_t& status : subscriber.Info())
        EXPECT_EQ(c.host, status.name);
    EXPECT_EQ(Calls{}, print.Messages());

    // A change of each reaches its own resource only.
    ExpectChangeReachesOnly(First(), Second(), 6001);
    ExpectChangeReachesOnly(Second(), First(), 6002);

    // Removal of one, then a change of the other.
    ASSERT_TRUE(First().update(*b, Nmos::UPDATE_REMOVE, c.host, 0));
    // Also reads the first kind's port, so it passes only while the node still lists that resource
    // after its record was removed. Whatever the removal itself journalled is cleared before the
    // comparison.
    ExpectChangeReachesOnly(Second(), First(), 6003);
}

TEST_P(SharedName, OperationsByNameAloneActOnTheFirstKindAndSaySo)
{
    ASSERT_NO_FATAL_FAILURE(StartShared());
    const SharedCase& c = GetParam();
    sim::clearJournal(node);
    print.Clear();
    // The common tail of both messages; each operation puts its own name in front of it.
    const std::string shared = ": the name " + c.host + " is shared by the " + First().word + " and " +
                               Second().word + " " + Side() + "s; using the " + First().word + " " + Side();

    if (First().sender) {
        EXPECT_TRUE(b->ConnectToPeerReceiver("peer", "peer_resource", c.host));
        b->DisconnectToPeerReceiver(c.host);
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ((Calls{"ConnectToPeerReceiver" + shared, "DisconnectToPeerReceiver" + shared}), print.Messages());
        // The whole journal is compared, so a call on the second kind's resource would fail the
        // test as surely as a missing one on the first.
        EXPECT_EQ((Calls{"system.connectToPeerReceiver(peer,peer_resource," + NodeName(First()) + ")",
                         NodeName(First()) + ".forceDisable()"}),
                  sim::journal(node));
    } else {
        // The roles are mirrored: the shared name is now the receiving end and the peer sends. The
        // flag must arrive as the last argument in the journal.
        EXPECT_TRUE(b->ConnectToPeerSender("peer", "peer_resource", c.host, true));
        b->DisconnectToPeerSender(c.host);
        EXPECT_EQ((Calls{"ConnectToPeerSender" + shared, "DisconnectToPeerSender" + shared}), print.Messages());
        EXPECT_EQ((Calls{"system.connectToPeerSender(peer,peer_resource," + NodeName(First()) + ",true)",
                         NodeName(First()) + ".forceDisable()"}),
                  sim::journal(node));
    }
}

// The UTF-8 form of the replacement character U+FFFD, which stands in the node's names where the
// host's byte was not valid UTF-8.
const std::string kReplaced = "\xef\xbf\xbd";

// Covers the three pairs of kinds for senders and again for receivers, then one pair of each with
// a name that is not UTF-8. Within a row the kinds must keep the order video, audio, ancillary, or
// the expected messages would name the wrong one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SharedName,
    ::testing::Values(SharedCase{"video_audio_senders", &kVideoSender, &kAudioSender, "1", "1"},
                      SharedCase{"video_anc_senders", &kVideoSender, &kAncSender, "1", "1"},
                      SharedCase{"audio_anc_senders", &kAudioSender, &kAncSender, "s", "s"},
                      SharedCase{"video_audio_receivers", &kVideoReceiver, &kAudioReceiver, "dup", "dup"},
                      SharedCase{"video_anc_receivers", &kVideoReceiver, &kAncReceiver, "dup", "dup"},
                      SharedCase{"audio_anc_receivers", &kAudioReceiver, &kAncReceiver, "r", "r"},
                      SharedCase{"not_utf8_senders", &kVideoSender, &kAudioSender, "vs\xff", "vs" + kReplaced},
                      SharedCase{"not_utf8_receivers", &kVideoReceiver, &kAncReceiver, "r\xc3", "r" + kReplaced}),
    [](const ::testing::TestParamInfo<SharedCase>& param) { return std::string(param.param.what); });

// The operations that know their kind without a record: DID/SDID and VPID
// mean the ancillary sender; IPMX status by name alone the first kind.
class SharedNameByOperation : public NodeTest {
protected:
    // Adds the kinds in the order given, all on one port, since these tests tell them apart by
    // journal entries.
    void StartWith(const std::vector<const Kind*>& kinds, const std::string& host)
    {
        sim::setHeartbeatInterval(20);
        ASSERT_TRUE(b->SetGeneralConfig(General(false)));
        ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, Dev(), false));
        for (const Kind* kind : kinds)
            ASSERT_TRUE(kind->update(*b, Nmos::UPDATE_ADD, host, 5000));
        ASSERT_TRUE(b->StartNmos());
        node = Peer::Node(*b);
        ASSERT_NE(nullptr, node);
        // Drops the traces of the start, including the message about a shared name, so that a test
        // sees just what its own operations cause.
        sim::clearJournal(node);
        print.Clear();
    }
};

TEST_F(SharedNameByOperation, AncillaryUpdatesReachTheAncillarySenderSilently)
{
    // The video sender would win a lookup by name alone, so reaching the ancillary flow shows that
    // these operations choose by kind.
    ASSERT_NO_FATAL_FAILURE(StartWith({&kVideoSender, &kAncSender}, "1"));
    b->UpdateAncDidSdid("1", {{"41", "01"}});
    b->UpdateAncVpid("1", 9);
    const Calls journal = sim::journal(node);
    // Fatal on a mismatch, because both entries are indexed next.
    ASSERT_EQ(2u, journal.size());
    EXPECT_EQ("anc_flow_1.updateAncDidSdi({\"DID_SDID\":[{\"DID\":\"41\",\"SDID\":\"01\"}]})", journal[0]);
    // Position 0 means the entry begins with this text; the arguments are left open.
    EXPECT_EQ(0u, journal[1].find("system.setAncVpid("));
    for (const std::string& message : print.Messages())
        EXPECT_EQ(std::string::npos, message.find("shared")) << message;
}

TEST_F(SharedNameByOperation, IpmxStatusByNameAloneGoesToTheVideoSender)
{
    // The audio sender is added first and the video sender still wins, so precedence follows the
    // kind and not the order of calls.
    ASSERT_NO_FATAL_FAILURE(StartWith({&kAudioSender, &kVideoSender}, "1"));
    b->SetSenderIpmxConnectionStatus("1", "connected");
    EXPECT_EQ(Calls{"video_sender_1.setIpmxConnectionStatus(connected)"}, sim::journal(node));
    EXPECT_EQ(Calls{"SetSenderIpmxConnectionStatus: the name 1 is shared by the video and audio senders; using "
                    "the video sender"},
              print.Messages());
}

TEST_F(SharedNameByOperation, UnsharedNamesSayNothingAndActAsBefore)
{
    ASSERT_NO_FATAL_FAILURE(StartWith({&kAudioSender}, "a\xfe"));
    b->SetSenderIpmxConnectionStatus("a\xfe", "up");
    b->DisconnectToPeerReceiver("a\xfe");
    b->UpdateAncVpid("a\xfe", 1); // by name alone, as before: the audio sender
    EXPECT_EQ((Calls{"audio_sender_a" + kReplaced + ".setIpmxConnectionStatus(up)",
                     "audio_sender_a" + kReplaced + ".forceDisable()", "system.setAncVpid(30:0,1)"}),
              sim::journal(node));
    for (const std::string& message : print.Messages())
        EXPECT_EQ(std::string::npos, message.find("shared")) << message;
}

// A stop forgets every kind a name had: a name that changes kind between
// two starts is not shared, and the operations by name alone find its new
// kind.
TEST_F(SharedNameByOperation, AStopForgetsTheKindsOfEveryName)
{
    struct Case {
        const char* what;
        const Kind* before;
        const Kind* after;
        const char* host;
        std::function<void(Nmos::VantoroNmosBroadcaster&)> byName;
        Calls journal;
    } const cases[] = {
        {"video sender, then audio sender", &kVideoSender, &kAudioSender, "s",
         [](Nmos::VantoroNmosBroadcaster& br) {
             br.SetSenderIpmxConnectionStatus("s", "up");
             EXPECT_TRUE(br.ConnectToPeerReceiver("peer", "peer_resource", "s"));
             br.DisconnectToPeerReceiver("s");
         },
         {"audio_sender_s.setIpmxConnectionStatus(up)", "system.connectToPeerReceiver(peer,peer_resource,audio_sender_s)",
          "audio_sender_s.forceDisable()"}},
        {"video receiver, then audio receiver", &kVideoReceiver, &kAudioReceiver, "r",
         [](Nmos::VantoroNmosBroadcaster& br) {
             EXPECT_TRUE(br.ConnectToPeerSender("peer", "peer_resource", "r", true));
             br.DisconnectToPeerSender("r");
         },
         {"system.connectToPeerSender(peer,peer_resource,audio_receiver_r,true)", "audio_receiver_r.forceDisable()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b = Peer::Make(dir.Path());
        ASSERT_NO_FATAL_FAILURE(StartWith({c.before}, c.host));
        ASSERT_TRUE(b->StopNmos());
        ASSERT_TRUE(c.before->update(*b, Nmos::UPDATE_REMOVE, c.host, 0));
        ASSERT_TRUE(c.after->update(*b, Nmos::UPDATE_ADD, c.host, 5000));
        print.Clear();
        ASSERT_TRUE(b->StartNmos());
        node = Peer::Node(*b);
        ASSERT_NE(nullptr, node);
        sim::clearJournal(node);
        c.byName(*b);
        EXPECT_EQ(c.journal, sim::journal(node));
        for (const std::string& message : print.Messages())
            EXPECT_EQ(std::string::npos, message.find("shared")) << message;
        b->StopNmos();
    }
}

// Names the node reads alike (they differ only in bytes that are not
// UTF-8) would be one key twice in the files: the first in the map's order
// is listed, the other is left out with a message naming both, and nothing
// done to it reaches the listed one.
TEST_F(SharedNameByOperation, NamesTheNodeReadsAlikeListOnlyTheFirst)
{
    sim::setHeartbeatInterval(20);
    ASSERT_TRUE(b->SetGeneralConfig(General(false)));
    ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, Dev(), false));
    ASSERT_TRUE(kVideoSender.update(*b, Nmos::UPDATE_ADD, "v\xff", 5000));
    ASSERT_TRUE(kVideoSender.update(*b, Nmos::UPDATE_ADD, "v\xfe", 5002));
    ASSERT_TRUE(kVideoSender.update(*b, Nmos::UPDATE_ADD, "w\xfe", 5004)); // alone
    ASSERT_TRUE(kAudioReceiver.update(*b, Nmos::UPDATE_ADD, "r\xc3", 6000));
    ASSERT_TRUE(kAudioReceiver.update(*b, Nmos::UPDATE_ADD, "r\xc4", 6002));
    ASSERT_TRUE(b->StartNmos());
    node = Peer::Node(*b);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(1u, print.Count("Video sender v\\xFF is left out: the node's files spell it v" + kReplaced +
                              ", as they spell v\\xFE, which is listed"))
        << testing::PrintToString(print.Messages());
    EXPECT_EQ(1u, print.Count("Audio receiver r\\xC4 is left out: the node's files spell it r" + kReplaced +
                              ", as they spell r\\xC3, which is listed"));

    // One key each in the file, and as many mentions as w\xfe, alone, has.
    const std::string product = testsupport::ReadFile(dir.File("product.json"));
    const auto count = [&product](const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = product.find(text); at != std::string::npos; at = product.find(text, at + 1))
            ++found;
        return found;
    };
    for (const std::string prefix : {"video_sender_", "video_flow_", "video_source_"}) {
        EXPECT_EQ(1u, count("\"" + prefix + "v" + kReplaced + "\": {")) << prefix;
        EXPECT_EQ(count("\"" + prefix + "w" + kReplaced + "\""), count("\"" + prefix + "v" + kReplaced + "\""))
            << prefix;
    }
    EXPECT_EQ(1u, count("\"audio_receiver_r" + kReplaced + "\": {"));
    EXPECT_EQ(2u, count("\"audio_receiver_r" + kReplaced + "\"")); // and in the node type's list
    EXPECT_EQ(2u, sim::state(node).at("senders").size());
    EXPECT_EQ(1u, sim::state(node).at("receivers").size());

    // The resource is the first name's, in activations and in pushes.
    testsupport::RecordingSubscriber subscriber(*b);
    EXPECT_TRUE(sim::activate("video_sender_v" + kReplaced, {}, "", "", node));
    ASSERT_EQ(1u, subscriber.Info().size());
    EXPECT_EQ("v\xfe", subscriber.Info()[0].name);
    ASSERT_TRUE(kVideoSender.update(*b, Nmos::UPDATE_MODIFY, "v\xff", 5010));
    const nlohmann::json state = sim::state(node);
    std::size_t listed = 0;
    for (const nlohmann::json& sender : state.at("senders")) {
        if (sender.at("name") == "video_sender_v" + kReplaced) {
            ++listed;
            EXPECT_EQ(5002, sender.at("legs").at(0).at("destination_port"));
        }
    }
    EXPECT_EQ(1u, listed);
}

} // namespace
