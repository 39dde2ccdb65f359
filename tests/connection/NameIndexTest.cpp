/*
 * Checks the reverse lookup from a node name to the host name that holds it, both through the
 * broadcaster's setters and on the index alone. The peer class reaches the setters, the clear and
 * the lookup, and also holds a slow reference that scans the two forward maps. A randomized test
 * drives both and compares them after each change. Receivers win over senders, and within one map
 * the key that sorts first wins. A failed lookup must leave the caller's output string as it was.
 */
#include "connection/NameIndex.h"

#include "plugin/VantoroNmosBroadcaster.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {
struct NamingTag {};
} // namespace

namespace Nmos {

template <>
class TestAccess<NamingTag> {
public:
    using B = VantoroNmosBroadcaster;
    static void Sender(B& b, const std::string& host, const std::string& node) { b.SetSenderResourceName(host, node); }
    static void Receiver(B& b, const std::string& host, const std::string& node)
    {
        b.SetReceiverResourceName(host, node);
    }
    static void Clear(B& b) { b.ClearSenderReceiverResourceNames(); }
    static bool HostNameOf(const B& b, const std::string& node, std::string& host) { return b.HostNameOf(node, host); }

    // The naming rule as a walk of both maps by value: the first sender key
    // holding the name, then the first receiver key, which wins.
    static bool Walk(const B& b, const std::string& node, std::string& host)
    {
        bool found = false;
        for (const auto& entry : b.m_senderResourceNames) {
            if (entry.second == node) {
                host = entry.first;
                found = true;
                break;
            }
        }
        // Runs even when a sender matched, so a receiver hit overwrites host: with "s" and "r"
        // both mapped to "shared", host is first "s" and ends as "r".
        for (const auto& entry : b.m_receiverResourceNames) {
            if (entry.second == node) {
                host = entry.first;
                found = true;
                break;
            }
        }
        return found;
    }
};

} // namespace Nmos

namespace {

using Access = Nmos::TestAccess<NamingTag>;

// Result of one lookup. The host string is kept on a miss too, so that a test can tell whether it
// was written.
struct Named {
    bool found;
    std::string host;
};

Named Lookup(const Nmos::VantoroNmosBroadcaster& b, const std::string& node)
{
    Named n{false, "untouched"};
    n.found = Access::HostNameOf(b, node, n.host);
    return n;
}

class ResourceNaming : public ::testing::Test {
protected:
    // Declared before b so that the directory outlives the broadcaster made on its path, since
    // members are destroyed in reverse order.
    testsupport::TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
};

TEST_F(ResourceNaming, ReceiverMatchWinsOverSenderMatch)
{
    Access::Sender(*b, "s", "shared");
    Access::Receiver(*b, "r", "shared");
    Named n = Lookup(*b, "shared");
    EXPECT_TRUE(n.found);
    EXPECT_EQ("r", n.host);
}

TEST_F(ResourceNaming, KeyThatSortsFirstWinsWithinAMap)
{
    // The keys go in as b, a, B, the reverse of how they sort, so an index that kept the first
    // insertion would answer "b".
    Access::Sender(*b, "b", "video_sender_x");
    Access::Sender(*b, "a", "video_sender_x");
    Access::Sender(*b, "B", "video_sender_x"); // "B" < "a" < "b" in byte order
    EXPECT_EQ("B", Lookup(*b, "video_sender_x").host);
}

TEST_F(ResourceNaming, SearchIsByValueAndExact)
{
    Access::Sender(*b, "cam", "video_sender_cam");
    EXPECT_FALSE(Lookup(*b, "cam").found); // a key is not a node name
    EXPECT_FALSE(Lookup(*b, "video_sender_ca").found);
    EXPECT_FALSE(Lookup(*b, "video_sender_cam ").found);
    // The explicit length of 17 keeps the NUL after the 16 visible characters. A comparison that
    // stopped at the NUL would take this for the stored name.
    EXPECT_FALSE(Lookup(*b, std::string("video_sender_cam\0", 17)).found);
    EXPECT_EQ("cam", Lookup(*b, "video_sender_cam").host);
}

TEST_F(ResourceNaming, UnknownNameLeavesHostNameUntouched)
{
    Named n = Lookup(*b, "video_sender_none");
    EXPECT_FALSE(n.found);
    EXPECT_EQ("untouched", n.host);
}

TEST_F(ResourceNaming, RemappingAHostNameForgetsItsOldNodeName)
{
    Access::Receiver(*b, "r", "video_receiver_r");
    // The same key gets a new node name, so the index has to drop the old pair as well as add the
    // new one.
    Access::Receiver(*b, "r", "audio_receiver_r");
    EXPECT_FALSE(Lookup(*b, "video_receiver_r").found);
    EXPECT_EQ("r", Lookup(*b, "audio_receiver_r").host);

    // Another key still holding the old value takes over.
    Access::Sender(*b, "a", "n");
    Access::Sender(*b, "b", "n");
    // Until here "a" and "b" both hold "n" and "a" wins. Moving "a" to "m" leaves "b", so the
    // index has to remember the losing keys too.
    Access::Sender(*b, "a", "m");
    EXPECT_EQ("b", Lookup(*b, "n").host);
}

TEST_F(ResourceNaming, ClearForgetsEveryName)
{
    Access::Sender(*b, "s", "video_sender_s");
    Access::Receiver(*b, "r", "video_receiver_r");
    Access::Clear(*b);
    // The index and the forward maps must be emptied together, or the lookup would still answer
    // with names the maps no longer hold.
    EXPECT_FALSE(Lookup(*b, "video_sender_s").found);
    EXPECT_FALSE(Lookup(*b, "video_receiver_r").found);
    EXPECT_TRUE(Nmos::BroadcasterTestPeer::SenderNames(*b).empty());
    EXPECT_TRUE(Nmos::BroadcasterTestPeer::ReceiverNames(*b).empty());
}

// Random changes over a small alphabet so that collisions, remappings and
// cross-map matches are frequent; after every change the index must answer
// every possible name exactly as the walk does.
TEST_F(ResourceNaming, IndexAlwaysAgreesWithTheWalk)
{
    const char* hosts[] = {"", "a", "b", "B", "ab", "a b"};
    const char* nodes[] = {"", "n0", "n1", "n2", "video_sender_a", "video_receiver_a"};
    // The fixed seed repeats the same sequence on each run with the same library, so the step
    // number in a failure can be reached again.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pick(0, 5);
    // Of the 41 values, 0 clears, the 20 odd ones set a sender and the 20 even ones from 2 to 40
    // set a receiver. Clearing about once in 41 steps lets the maps fill up in between.
    std::uniform_int_distribution<int> action(0, 40);

    for (int step = 0; step < 3000; ++step) {
        const int what = action(random);
        if (what == 0)
            Access::Clear(*b);
        else if (what % 2)
            Access::Sender(*b, hosts[pick(random)], nodes[pick(random)]);
        else
            Access::Receiver(*b, hosts[pick(random)], nodes[pick(random)]);

        for (const char* node : nodes) {
            // Starts as the same marker that Lookup uses, so the host comparison also holds on a
            // miss, when neither side may write.
            std::string expected = "untouched";
            const bool expectedFound = Access::Walk(*b, node, expected);
            Named n = Lookup(*b, node);
            ASSERT_EQ(expectedFound, n.found) << "step " << step << " node '" << node << "'";
            ASSERT_EQ(expected, n.host) << "step " << step << " node '" << node << "'";
        }
    }
}

// The index on its own, as the broadcaster drives it.
TEST(NameIndex, RemoveOfAnUnknownPairChangesNothing)
{
    Nmos::NameIndex index;
    index.Add(Nmos::NameIndex::SENDERS, "n", "h");
    // Each of these three removals differs from the stored entry in one part, first the host, then
    // the side, then the node name, so none of them may drop it.
    index.Remove(Nmos::NameIndex::SENDERS, "n", "other");
    index.Remove(Nmos::NameIndex::RECEIVERS, "n", "h");
    index.Remove(Nmos::NameIndex::SENDERS, "missing", "h");
    std::string host;
    ASSERT_TRUE(index.Find("n", host));
    EXPECT_EQ("h", host);
    index.Remove(Nmos::NameIndex::SENDERS, "n", "h");
    EXPECT_FALSE(index.Find("n", host));
}

} // namespace
