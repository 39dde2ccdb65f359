/*
 * Checks how a host name becomes a device, sender or receiver object of the node, through a peer
 * class that forwards to the broadcaster's lookup methods. One test runs without a node and
 * expects null and one message per lookup. The fixture tests start the simulated node first, then
 * compare the names of the objects found or the messages printed for a miss. The tests with misses
 * also read the name maps afterwards, because a lookup must not add entries to them.
 */
#include "tests/connection/NodeFixture.h"

#include <gtest/gtest.h>

namespace {
struct LookupTag {};
} // namespace

namespace Nmos {

template <>
class TestAccess<LookupTag> {
public:
    using B = VantoroNmosBroadcaster;
    static vantoro::nmos::Resource* Device(B& b, const std::string& name) { return b.FindDevice(name); }
    static vantoro::nmos::Resource* Sender(B& b, const std::string& name) { return b.FindSender(name); }
    static vantoro::nmos::Resource* Receiver(B& b, const std::string& name) { return b.FindReceiver(name); }
};

} // namespace Nmos

namespace {

using namespace connectiontest;
using Access = Nmos::TestAccess<LookupTag>;
typedef std::vector<std::string> Calls;

TEST(LookupsWithoutNode, EachWritesItsNotRunningMessageAndLeavesTheMapsAlone)
{
    testsupport::TempDir dir;
    testsupport::PrintCapture print;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    Names::Sender(*b, "s", "video_sender_s");

    EXPECT_EQ(nullptr, Access::Device(*b, "d"));
    EXPECT_EQ(nullptr, Access::Sender(*b, "s"));
    EXPECT_EQ(nullptr, Access::Receiver(*b, "r"));
    // The listed "s" gets the same kind of message as the unlisted "d" and "r", so a missing node
    // is reported whether or not the name is listed.
    EXPECT_EQ((Calls{"FindDevice()886: Cannot find device when node is not running.",
                     "FindSender()907: Cannot find sender when node is not running.",
                     "FindReceiver()2967: Cannot find receiver when node is not running."}),
              print.Messages());
    EXPECT_TRUE(Nmos::BroadcasterTestPeer::DeviceNames(*b).empty());
    EXPECT_EQ(1u, Nmos::BroadcasterTestPeer::SenderNames(*b).size());
    EXPECT_TRUE(Nmos::BroadcasterTestPeer::ReceiverNames(*b).empty());
}

class Lookups : public NodeTest {};

TEST_F(Lookups, ListedNamesFindTheirNodeObjects)
{
    ASSERT_NO_FATAL_FAILURE(Start());

    vantoro::nmos::Resource* device = Access::Device(*b, "dev");
    vantoro::nmos::Resource* sender = Access::Sender(*b, "ds");
    vantoro::nmos::Resource* receiver = Access::Receiver(*b, "ar");
    ASSERT_NE(nullptr, device);
    ASSERT_NE(nullptr, sender);
    ASSERT_NE(nullptr, receiver);
    EXPECT_EQ("device_dev", device->name());
    EXPECT_EQ("anc_sender_ds", sender->name());
    EXPECT_EQ("audio_receiver_ar", receiver->name());
    EXPECT_TRUE(print.Messages().empty());
}

TEST_F(Lookups, UnlistedNamesSearchTheEmptyNameAndListedOnesTheNodeLacksNameIt)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // Counted after Start and before the misses, so that the comparison at the end shows whether
    // looking up "vr" among the senders inserted a key.
    const size_t senders = Peer::SenderNames(*b).size();
    Names::Receiver(*b, "gone", "video_receiver_gone");

    EXPECT_EQ(nullptr, Access::Device(*b, "ghost"));
    EXPECT_EQ(nullptr, Access::Sender(*b, "vr")); // a receiver is no sender
    EXPECT_EQ(nullptr, Access::Receiver(*b, "gone"));
    // An unlisted name leaves nothing after the trailing space, while "gone" was resolved first
    // and so appears as its node name.
    EXPECT_EQ((Calls{"Error finding device ", "Error finding sender ", "Error finding receiver video_receiver_gone"}),
              print.Messages());
    EXPECT_EQ(0u, Peer::DeviceNames(*b).count("ghost"));
    EXPECT_EQ(senders, Peer::SenderNames(*b).size());
}

} // namespace
