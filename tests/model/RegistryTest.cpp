// The nine Update... operations without a running node.

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace {
// Picks out the TestAccess specialization below. Being local to this file, it keeps that
// specialization apart from any that other tests define.
struct RegistryTag {};
} // namespace

namespace Nmos {
// Reads the broadcaster's members directly and takes no lock. The references it returns point at
// the live maps, so they last no longer than the broadcaster and must not be read while another
// thread updates it.
template <>
class TestAccess<RegistryTag> {
public:
    using B = VantoroNmosBroadcaster;
    // The strings are the names used in the tables of this file. Whatever matches no branch is
    // counted as an output, so a new kind needs a branch of its own here.
    static size_t Count(const B& b, const std::string& kind)
    {
        if (kind == "device") return b.m_devices.size();
        if (kind == "video sender") return b.m_videoSenders.size();
        if (kind == "audio sender") return b.m_audioSenders.size();
        if (kind == "anc sender") return b.m_ancSenders.size();
        if (kind == "video receiver") return b.m_videoReceivers.size();
        if (kind == "audio receiver") return b.m_audioReceivers.size();
        if (kind == "anc receiver") return b.m_ancReceivers.size();
        if (kind == "input") return b.m_inputs.size();
        return b.m_outputs.size();
    }
    // Connection snapshots live in maps apart from the records but under the same keys, which lets
    // a snapshot outlast its record.
    static const std::map<std::string, B::ConnectionInfo_t>& AncReceiverSnapshots(const B& b)
    {
        return b.m_ancReceiverConnections;
    }
    static const std::map<std::string, B::ConnectionInfo_t>& AudioSenderSnapshots(const B& b)
    {
        return b.m_audioSenderConnections;
    }
    static const std::map<std::string, Output_t>& Outputs(const B& b) { return b.m_outputs; }
    static const std::map<std::string, Input_t>& Inputs(const B& b) { return b.m_inputs; }
};
} // namespace Nmos

using Access = Nmos::TestAccess<RegistryTag>;
using Nmos::BroadcasterTestPeer;
using testsupport::PrintCapture;
using B = Nmos::VantoroNmosBroadcaster;

namespace {

// Senders and receivers are stored under their label, so key becomes the label. No case adds the
// device "d" before such a record, and the adds are still expected to succeed.
template <class Record>
Record Keyed(const std::string& key)
{
    Record record;
    record.device = "d";
    record.label = key;
    return record;
}

// One row per kind of resource, so that the same sequence of operations can run against all nine.
// The three messages are compared whole, with numbers, spelling and trailing spaces, so a change
// to a printed text has to be made here as well.
struct Kind {
    const char* name;
    std::function<bool(B&, Nmos::Update_e)> call; // a record whose key is "k"
    const char* exists;
    const char* removeMissing;
    const char* updateMissing;
};

// Built on the first call and then shared by the cases. That works because the functions hold no
// state: each builds a new record per call and gets the broadcaster as an argument.
const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"device",
         [](B& b, Nmos::Update_e op) {
             // Devices are stored under their name and not their label, so Keyed does not fit
             // here. The false leaves out the push of tags, which would fail without a node.
             Nmos::Device_t device;
             device.name = "k";
             return b.UpdateDevice(op, device, false);
         },
         "UpdateDevice()216: The Device is already existed", "UpdateDevice()228: Can not remove non-existent Device",
         "UpdateDevice()241: Can not update non-existent Device"},
        {"video sender",
         [](B& b, Nmos::Update_e op) { return b.UpdateVideoSender(op, Keyed<Nmos::VideoSender_t>("k"), false, false); },
         "UpdateVideoSender()299: The video Sender is already existed",
         "UpdateVideoSender()313: Can not remove non-existent Sender",
         "UpdateVideoSender()326: Can not update non-existent Sender"},
        {"audio sender",
         [](B& b, Nmos::Update_e op) { return b.UpdateAudioSender(op, Keyed<Nmos::AudioSender_t>("k"), false, false); },
         "UpdateAudioSender()360: The audio Sender is already existed",
         "UpdateAudioSender()374: Can not remove non-existent Sender",
         "UpdateAudioSender()387: Can not update non-existent Sender"},
        {"anc sender",
         [](B& b, Nmos::Update_e op) { return b.UpdateAncSender(op, Keyed<Nmos::AncSender_t>("k"), false); },
         "UpdateAncSender()422: The k anc Sender is already existed",
         "UpdateAncSender()435: Can not remove non-existent Sender",
         "UpdateAncSender()448: Can not update non-existent Sender"},
        {"video receiver",
         [](B& b, Nmos::Update_e op) {
             // The two flags are the tags-only and the force flag, in that order. Ancillary
             // senders and receivers take a single flag instead.
             return b.UpdateVideoReceiver(op, Keyed<Nmos::VideoReceiver_t>("k"), false, false);
         },
         "UpdateVideoReceiver()2624: The video Receiver is already existed",
         "UpdateVideoReceiver()2637: Can not remove non-existent Receiver",
         "UpdateVideoReceiver()2650: Can not update non-existent Reciver"},
        {"audio receiver",
         [](B& b, Nmos::Update_e op) {
             return b.UpdateAudioReceiver(op, Keyed<Nmos::AudioReceiver_t>("k"), false, false);
         },
         "UpdateAudioReceiver()2678: The audio Receiver is already existed",
         "UpdateAudioReceiver()2691: Can not remove non-existent Receiver",
         "UpdateAudioReceiver()2704: Can not update non-existent Receiver"},
        {"anc receiver",
         [](B& b, Nmos::Update_e op) { return b.UpdateAncReceiver(op, Keyed<Nmos::AncReceiver_t>("k"), false); },
         "UpdateAncReceiver()2732: The k anc Receiver is already existed",
         "UpdateAncReceiver()2745: Can not remove non-existent Receiver",
         "UpdateAncReceiver()2758: Can not update non-existent Receiver k "},
        {"input",
         [](B& b, Nmos::Update_e op) {
             // Inputs and outputs are keyed by name, as devices are.
             Nmos::Input_t input;
             input.name = "k";
             return b.UpdateIs11Input(op, input);
         },
         "UpdateIs11Input()2853: The Input is already existed", "UpdateIs11Input()2866: Can not remove non-existent Input",
         "UpdateIs11Input()2879: Can not update non-existent Input"},
        {"output",
         [](B& b, Nmos::Update_e op) {
             Nmos::Output_t output;
             output.name = "k";
             return b.UpdateIs11Output(op, output);
         },
         "UpdateIs11Output()2901: The Output is already existed",
         "UpdateIs11Output()2913: Can not remove non-existent Output",
         "UpdateIs11Output()2926: Can not update non-existent Output"},
    };
    return kinds;
}

// Messages other than the input's "Node not running" notice.
std::vector<std::string> Refusals(const PrintCapture& print)
{
    // The notice is printed for an input even when the operation succeeds. Leaving it out lets one
    // expected list serve every kind, and the other messages keep their order.
    std::vector<std::string> result;
    for (const std::string& message : print.Messages()) {
        if (message.find("Node not running") == std::string::npos)
            result.push_back(message);
    }
    return result;
}

TEST(Registry, RefusalsWriteTheirMessageAndReturnFalse)
{
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        auto b = BroadcasterTestPeer::Make("");
        PrintCapture print;
        // The three refusals come first because they need an empty registry. The add that follows
        // then sets up the refusal of a second one.
        EXPECT_FALSE(kind.call(*b, Nmos::UPDATE_REMOVE));
        EXPECT_FALSE(kind.call(*b, Nmos::UPDATE_MODIFY));
        EXPECT_FALSE(kind.call(*b, Nmos::UPDATE_MODIFY_ALT));
        // A refused modify must not leave an entry behind, as a careless map lookup with [] would.
        EXPECT_EQ(Access::Count(*b, kind.name), 0u);
        EXPECT_TRUE(kind.call(*b, Nmos::UPDATE_ADD));
        EXPECT_FALSE(kind.call(*b, Nmos::UPDATE_ADD));
        EXPECT_EQ(Access::Count(*b, kind.name), 1u);
        // Four messages in call order. The text for a missing record stands twice because
        // UPDATE_MODIFY and UPDATE_MODIFY_ALT refuse with the same one.
        EXPECT_EQ(Refusals(print),
                  (std::vector<std::string>{kind.removeMissing, kind.updateMissing, kind.updateMissing, kind.exists}));
    }
}

// A name with a NUL byte does not reach a node whole (its reader keys by C
// strings), and the node would then refuse every resource: refused where
// it is added, with the name and the place of the byte.
TEST(Registry, ANameWithANulByteIsRefusedWhereItIsAdded)
{
    // The length is needed: built from the literal alone, the string would end at the NUL and be
    // just "a", a name that is accepted.
    const std::string name("a\0b", 3);
    struct Case {
        const char* kind;
        std::function<bool(B&)> add;
        // The first half of the message; the tail shared by all kinds is added at the comparison.
        // The doubled backslash stands for a printed \x00, four visible characters in place of the
        // byte. With a single one the compiler would read \x00b as one character.
        const char* message;
    };
    // Not static, unlike the table in Kinds(), because these functions refer to the local name.
    const Case cases[] = {
        {"device",
         [&](B& b) {
             Nmos::Device_t device;
             device.name = name;
             return b.UpdateDevice(Nmos::UPDATE_ADD, device, false);
         },
         "UpdateDevice: Can not add Device a\\x00b"},
        {"video sender",
         [&](B& b) { return b.UpdateVideoSender(Nmos::UPDATE_ADD, Keyed<Nmos::VideoSender_t>(name), false, false); },
         "UpdateVideoSender: Can not add video Sender a\\x00b"},
        {"audio sender",
         [&](B& b) { return b.UpdateAudioSender(Nmos::UPDATE_ADD, Keyed<Nmos::AudioSender_t>(name), false, false); },
         "UpdateAudioSender: Can not add audio Sender a\\x00b"},
        {"anc sender", [&](B& b) { return b.UpdateAncSender(Nmos::UPDATE_ADD, Keyed<Nmos::AncSender_t>(name), false); },
         "UpdateAncSender: Can not add anc Sender a\\x00b"},
        {"video receiver",
         [&](B& b) {
             return b.UpdateVideoReceiver(Nmos::UPDATE_ADD, Keyed<Nmos::VideoReceiver_t>(name), false, false);
         },
         "UpdateVideoReceiver: Can not add video Receiver a\\x00b"},
        {"audio receiver",
         [&](B& b) {
             return b.UpdateAudioReceiver(Nmos::UPDATE_ADD, Keyed<Nmos::AudioReceiver_t>(name), false, false);
         },
         "UpdateAudioReceiver: Can not add audio Receiver a\\x00b"},
        {"anc receiver",
         [&](B& b) { return b.UpdateAncReceiver(Nmos::UPDATE_ADD, Keyed<Nmos::AncReceiver_t>(name), false); },
         "UpdateAncReceiver: Can not add anc Receiver a\\x00b"},
        {"input",
         [&](B& b) {
             Nmos::Input_t input;
             input.name = name;
             return b.UpdateIs11Input(Nmos::UPDATE_ADD, input);
         },
         "UpdateIs11Input: Can not add Input a\\x00b"},
        {"output",
         [&](B& b) {
             Nmos::Output_t output;
             output.name = name;
             return b.UpdateIs11Output(Nmos::UPDATE_ADD, output);
         },
         "UpdateIs11Output: Can not add Output a\\x00b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto b = BroadcasterTestPeer::Make("");
        PrintCapture print;
        EXPECT_FALSE(c.add(*b));
        EXPECT_EQ(Access::Count(*b, c.kind), 0u);
        // Compares all messages and not just the refusals, so an input must be turned away before
        // it gets as far as the "Node not running" notice.
        EXPECT_EQ(print.Messages(), std::vector<std::string>{std::string(c.message) +
                                                             ": the NUL byte at offset 1 of its name can not be "
                                                             "read by the node"});
    }
}

TEST(Registry, ModifyAndRemoveSucceedForStoredRecords)
{
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        auto b = BroadcasterTestPeer::Make("");
        PrintCapture print;
        // Each call builds its record anew, so the later operations find the stored one by its key
        // alone.
        ASSERT_TRUE(kind.call(*b, Nmos::UPDATE_ADD));
        EXPECT_TRUE(kind.call(*b, Nmos::UPDATE_MODIFY));
        EXPECT_TRUE(kind.call(*b, Nmos::UPDATE_MODIFY_ALT));
        EXPECT_TRUE(kind.call(*b, Nmos::UPDATE_REMOVE));
        EXPECT_EQ(Access::Count(*b, kind.name), 0u);
        // Only refusals are ruled out here, since a successful input operation may print its
        // notice.
        EXPECT_TRUE(Refusals(print).empty());
    }
}

TEST(Registry, OtherOperationValuesDoNothing)
{
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        auto b = BroadcasterTestPeer::Make("");
        PrintCapture print;
        // An operation value outside the known ones still returns true, so success alone does not
        // tell a caller that something was stored.
        for (int32_t value : {4, -1, 1000})
            EXPECT_TRUE(kind.call(*b, static_cast<Nmos::Update_e>(value)));
        EXPECT_EQ(Access::Count(*b, kind.name), 0u);
        // Unlike the cases above, this one allows no message at all, not even the notice for
        // inputs.
        EXPECT_TRUE(print.Messages().empty());
    }
}

TEST(Registry, SecondAddKeepsTheFirstRecord)
{
    auto b = BroadcasterTestPeer::Make("");
    PrintCapture print;
    auto first = Keyed<Nmos::VideoSender_t>("s");
    // The depths 10 and 12 tell the two records apart, as their keys are the same.
    first.bit_depth = 10;
    auto second = first;
    second.bit_depth = 12;
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, first, false, false));
    EXPECT_FALSE(b->UpdateVideoSender(Nmos::UPDATE_ADD, second, false, false));
    EXPECT_EQ(BroadcasterTestPeer::VideoSenders(*b).at("s").bit_depth, 10);
    // The format snapshot is a second map. An add that wrote it before looking for a duplicate
    // would leave 12 here while the record still said 10.
    EXPECT_EQ(BroadcasterTestPeer::VideoFormats(*b).at("s").bit_depth, 10);
}

TEST(Registry, AddTakesSnapshotsAndRemoveKeepsThem)
{
    auto b = BroadcasterTestPeer::Make("");
    auto sender = Keyed<Nmos::AudioSender_t>("s");
    // Port and interface are set on the second leg, so a snapshot that copied only the first would
    // be noticed.
    sender.legs[1].destination_port = 5004;
    sender.interface_bindings[1] = "eth1";
    sender.packet_time = 1000;
    ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_ADD, sender, false, false));
    auto receiver = Keyed<Nmos::AncReceiver_t>("r");
    receiver.legs[0].destination_ip = XP::CIpAddress("239.0.0.1");
    ASSERT_TRUE(b->UpdateAncReceiver(Nmos::UPDATE_ADD, receiver, false));

    ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_REMOVE, sender, false, false));
    ASSERT_TRUE(b->UpdateAncReceiver(Nmos::UPDATE_REMOVE, receiver, false));

    // at() throws for a missing key, so a remove that also dropped a snapshot would fail the case
    // here or in the lines below. The packet time comes from the format snapshot, the legs and
    // bindings from the connection snapshot.
    EXPECT_EQ(BroadcasterTestPeer::AudioFormats(*b).at("s").packet_time, 1000);
    EXPECT_EQ(Access::AudioSenderSnapshots(*b).at("s").legs[1].destination_port, 5004);
    EXPECT_EQ(Access::AudioSenderSnapshots(*b).at("s").interface_bindings[1], "eth1");
    EXPECT_EQ(Access::AncReceiverSnapshots(*b).at("r").legs[0].destination_ip.ToString(), "239.0.0.1");
}

// The snapshot is taken again only when the node was handed the legs; a
// change of the interface names alone does not hand them over.
TEST(Registry, ModifyResavesTheSnapshotOnlyWhenItPushes)
{
    // The first three flags say what the modify is given, and resaved says whether the connection
    // snapshot must follow.
    struct Case {
        const char* name;
        bool changeLeg;
        bool tagsOnly;
        bool forceUpdate;
        bool resaved;
    };
    // "nothing changed" speaks of the legs only: interface name and tags differ from the stored
    // record in every row. A changed leg, the tags-only flag and the force flag are each enough by
    // themselves to renew the snapshot.
    const Case cases[] = {
        {"nothing changed", false, false, false, false},
        {"second leg changed", true, false, false, true},
        {"tags only", false, true, false, true},
        {"forced", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = BroadcasterTestPeer::Make("");
        PrintCapture print;
        auto sender = Keyed<Nmos::VideoSender_t>("s");
        ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
        // Serves as a marker. The snapshot taken at the add holds an empty name, so "eth9" can
        // appear in it only if it was taken again.
        sender.interface_bindings[0] = "eth9";
        sender.tags = {{"t", {"v"}}};
        if (c.changeLeg)
            sender.legs[1].destination_port = 6000;
        // Drops what the add may have printed, so the check at the end of the loop sees the modify
        // alone.
        print.Clear();
        // The result is true in every row although no node was started. UpdateDevice differs: it
        // returns false when it has tags to push and no node.
        EXPECT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_MODIFY, sender, c.tagsOnly, c.forceUpdate));

        // The record itself takes the new tags in every row, whether or not the snapshot is
        // renewed.
        EXPECT_EQ(BroadcasterTestPeer::VideoSenders(*b).at("s").tags, sender.tags);
        const auto& snapshot = BroadcasterTestPeer::VideoSenderConnections(*b).at("s");
        EXPECT_EQ(snapshot.interface_bindings[0], c.resaved ? "eth9" : "");
        // Only the row that changes the leg has 6000. The others keep the 0 of a port never set,
        // also where the snapshot was renewed.
        EXPECT_EQ(snapshot.legs[1].destination_port, c.changeLeg ? 6000 : 0);
        if (!c.resaved) {
            EXPECT_TRUE(print.Messages().empty()) << "nothing may reach the node";
        }
    }
}

TEST(Registry, ReceiverModifyWithChangedLegsTakesTheNewSnapshot)
{
    auto b = BroadcasterTestPeer::Make("");
    auto receiver = Keyed<Nmos::VideoReceiver_t>("r");
    ASSERT_TRUE(b->UpdateVideoReceiver(Nmos::UPDATE_ADD, receiver, false, false));
    receiver.legs[0].destination_ip = XP::CIpAddress("239.1.2.3");
    // The label is the key, so it has to stay "r". Another label would make the modify look for a
    // record that does not exist.
    receiver.label = "r";
    // Uses the second modify value, which must renew the snapshot for a changed leg just as
    // UPDATE_MODIFY does for senders.
    ASSERT_TRUE(b->UpdateVideoReceiver(Nmos::UPDATE_MODIFY_ALT, receiver, false, false));
    EXPECT_EQ(BroadcasterTestPeer::VideoReceiverConnections(*b).at("r").legs[0].destination_ip.ToString(),
              "239.1.2.3");
}

TEST(Registry, ModifyFormatUpdatesTheFormatSnapshot)
{
    auto b = BroadcasterTestPeer::Make("");
    auto sender = Keyed<Nmos::VideoSender_t>("s");
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
    // Legs are untouched and both flags below are false, the combination that leaves the
    // connection snapshot as it was. The format snapshot must follow the record even so.
    sender.frame_rate = Nmos::FRAME_RATE_50;
    sender.jpeg_xs_texts[2] = "profile";
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_MODIFY, sender, false, false));
    EXPECT_EQ(BroadcasterTestPeer::VideoFormats(*b).at("s").frame_rate, Nmos::FRAME_RATE_50);
    EXPECT_EQ(BroadcasterTestPeer::VideoFormats(*b).at("s").jpeg_xs_texts[2], "profile");
}

TEST(Registry, DeviceModifyStoresTheRecordAndPushesTagsOnlyOnRequest)
{
    auto b = BroadcasterTestPeer::Make("");
    Nmos::Device_t device;
    device.name = "d";
    // Adding with the tags flag set succeeds without a node; the flag makes a difference only at
    // the modify further down.
    ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, device, true));
    device.label = "Camera";
    PrintCapture print;
    // Without the flag nothing is pushed, so the modify succeeds silently even though no node
    // exists.
    EXPECT_TRUE(b->UpdateDevice(Nmos::UPDATE_MODIFY, device, false));
    EXPECT_TRUE(print.Messages().empty());

    device.tags = {{"t", {"v"}}};
    EXPECT_FALSE(b->UpdateDevice(Nmos::UPDATE_MODIFY, device, true)) << "no node to push to";
    // The record is replaced although the call returned false, so false here means that the push
    // failed and not that the registry is unchanged.
    EXPECT_EQ(BroadcasterTestPeer::Devices(*b).at("d").tags, device.tags);
}

TEST(Registry, InputAndOutputRecordsAreReplacedWhole)
{
    auto b = BroadcasterTestPeer::Make("");
    PrintCapture print;
    Nmos::Input_t input;
    input.name = "i";
    ASSERT_TRUE(b->UpdateIs11Input(Nmos::UPDATE_ADD, input));
    // The add succeeds although the node's resource was skipped, and the notice comes exactly
    // once. "(nil)" is how glibc prints a null pointer with %p.
    EXPECT_EQ(print.Count("UpdateIs11InputResourceData()2835: Node not running, skipping Input resource update for i "
                          "(m_pNode=(nil), isRunning=0)\n"),
              1u);
    input.state = "signal_present";
    ASSERT_TRUE(b->UpdateIs11Input(Nmos::UPDATE_MODIFY, input));
    EXPECT_EQ(Access::Inputs(*b).at("i").state, "signal_present");

    Nmos::Output_t output;
    output.name = "o";
    ASSERT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_ADD, output));
    output.connected = true;
    output.label = "Out";
    // Two fields change in one call and both must arrive, as the stored record is replaced by the
    // one given.
    ASSERT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_MODIFY, output));
    EXPECT_TRUE(Access::Outputs(*b).at("o").connected);
    EXPECT_EQ(Access::Outputs(*b).at("o").label, "Out");
}

} // namespace

namespace {

// Host threads may call the Update... operations at once; m_mutex keeps the
// maps whole.
TEST(RegistryConcurrency, ParallelAddsAndRemovesKeepEveryRecord)
{
    auto b = BroadcasterTestPeer::Make("");
    PrintCapture print;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The
        // broadcaster can be captured by reference since the threads are joined before it goes
        // away.
        threads.emplace_back([&b, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Keys run from "0-0" to "3-199" and no two threads share one. Each operation
                // therefore has a certain outcome however the threads interleave, and a refusal
                // can only mean a damaged map.
                const std::string key = std::to_string(t) + "-" + std::to_string(i);
                b->UpdateVideoSender(Nmos::UPDATE_ADD, Keyed<Nmos::VideoSender_t>(key), false, false);
                b->UpdateAncReceiver(Nmos::UPDATE_ADD, Keyed<Nmos::AncReceiver_t>(key), false);
                b->UpdateVideoSender(Nmos::UPDATE_MODIFY, Keyed<Nmos::VideoSender_t>(key), false, false);
                // Removes the even numbers, 100 of each thread's 200, so 400 of the 800 ancillary
                // receivers remain.
                if (i % 2 == 0)
                    b->UpdateAncReceiver(Nmos::UPDATE_REMOVE, Keyed<Nmos::AncReceiver_t>(key), false);
            }
        });
    }
    // All threads must be finished before the checks, because Access reads the maps without the
    // lock.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(BroadcasterTestPeer::VideoSenders(*b).size(), 4u * kPerThread);
    // One snapshot for each of the 800 senders: the modify finds the existing key and adds no
    // second entry.
    EXPECT_EQ(BroadcasterTestPeer::VideoSenderConnections(*b).size(), 4u * kPerThread);
    EXPECT_EQ(Access::Count(*b, "anc receiver"), 4u * kPerThread / 2);
    // The threads ignore the results of their calls, so a refused operation would show up here,
    // through its message.
    EXPECT_TRUE(print.Messages().empty());
}

} // namespace
