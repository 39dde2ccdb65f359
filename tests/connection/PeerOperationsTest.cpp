/*
 * Checks the four calls that connect a local sender or receiver to a peer, or disconnect it. Each
 * takes a local host name and resolves it in the name map of one side. A miss prints a message and
 * goes no further, while a hit passes the node resource name on to the simulated node. The sender
 * calls act on a local receiver and the receiver calls on a local sender, so the map searched is
 * the opposite of the method's name. Return values, printed messages and the node's journal show
 * the outcome.
 */
#include "tests/connection/NodeFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace connectiontest;
typedef std::vector<std::string> Calls;

const char* const kNoReceiver = "The target receiver does not exist in the local.";
const char* const kNoSender = "The target sender does not exist in the local.";

class PeerOperations : public NodeTest {};

TEST_F(PeerOperations, UnknownNamesAreRefusedWithTheirMessageAndNeverReachTheNode)
{
    ASSERT_NO_FATAL_FAILURE(Start());

    // Host names, not node names; and a sender is not a receiver.
    EXPECT_FALSE(b->ConnectToPeerSender("peer", "peer_sender", "video_receiver_vr", true));
    EXPECT_FALSE(b->ConnectToPeerSender("peer", "peer_sender", "vs", false));
    b->DisconnectToPeerSender("as");
    EXPECT_FALSE(b->ConnectToPeerReceiver("peer", "peer_receiver", "vr"));
    // The empty name counts as unknown too and gives the second of the two sender messages, after
    // three receiver messages from the calls above.
    b->DisconnectToPeerReceiver("");

    EXPECT_EQ((Calls{kNoReceiver, kNoReceiver, kNoReceiver, kNoSender, kNoSender}), print.Messages());
    EXPECT_TRUE(sim::journal(node).empty());
}

TEST_F(PeerOperations, ConnectForwardsTheArgumentsWithTheNodeResourceName)
{
    ASSERT_NO_FATAL_FAILURE(Start());

    b->ConnectToPeerSender("peer-1", "remote sender", "vr", true);
    // An empty peer resource name is passed on as it is, which leaves two commas side by side in
    // the expected entry.
    b->ConnectToPeerSender("peer-1", "", "ar", false);
    b->ConnectToPeerReceiver("peer-2", "remote receiver", "ds");

    EXPECT_EQ((Calls{"system.connectToPeerSender(peer-1,remote sender,video_receiver_vr,true)",
                     "system.connectToPeerSender(peer-1,,audio_receiver_ar,false)",
                     "system.connectToPeerReceiver(peer-2,remote receiver,anc_sender_ds)"}),
              sim::journal(node));
    EXPECT_TRUE(print.Messages().empty());
}

// The simulated node accepts a connection only for a resource it has.
TEST_F(PeerOperations, ConnectReturnsTheNodesResult)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // Listed after Start, so both names resolve although the node has no such resources. The false
    // results below therefore come from the node and not from the name check.
    Names::Receiver(*b, "late", "video_receiver_late");
    Names::Sender(*b, "late", "video_sender_late");

    EXPECT_TRUE(b->ConnectToPeerSender("peer", "remote", "vr", true));
    EXPECT_FALSE(b->ConnectToPeerSender("peer", "remote", "late", true));
    EXPECT_TRUE(b->ConnectToPeerReceiver("peer", "remote", "vs"));
    EXPECT_FALSE(b->ConnectToPeerReceiver("peer", "remote", "late"));
    // Four entries although two calls returned false: the refused connections reached the node as
    // well.
    EXPECT_EQ(4u, sim::state(node).at("peer_calls").size());
    EXPECT_TRUE(print.Messages().empty());
}

TEST_F(PeerOperations, DisconnectForceDisablesTheRightNodeResource)
{
    ASSERT_NO_FATAL_FAILURE(Start());

    b->DisconnectToPeerSender("ar");
    b->DisconnectToPeerReceiver("vs");

    // The disconnect calls return nothing, so the journal is what shows which resource was
    // disabled.
    EXPECT_EQ((Calls{"audio_receiver_ar.forceDisable()", "video_sender_vs.forceDisable()"}), sim::journal(node));
    EXPECT_TRUE(print.Messages().empty());
}

TEST_F(PeerOperations, DisconnectOfAListedNameTheNodeLacksDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Names::Receiver(*b, "late", "video_receiver_late");
    Names::Sender(*b, "late", "video_sender_late");

    b->DisconnectToPeerSender("late");
    b->DisconnectToPeerReceiver("late");

    EXPECT_TRUE(sim::journal(node).empty());
    EXPECT_TRUE(print.Messages().empty());
}

TEST(PeerOperationsWithoutNode, ListedNamesGiveFalseOrNothingAndUnknownNamesTheirMessage)
{
    testsupport::TempDir dir;
    testsupport::PrintCapture print;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    Names::Receiver(*b, "r", "video_receiver_r");
    Names::Sender(*b, "s", "video_sender_s");

    // Both names pass the name check, so the false comes without a message.
    EXPECT_FALSE(b->ConnectToPeerSender("peer", "remote", "r", true));
    EXPECT_FALSE(b->ConnectToPeerReceiver("peer", "remote", "s"));
    b->DisconnectToPeerSender("r");
    b->DisconnectToPeerReceiver("s");
    EXPECT_TRUE(print.Messages().empty());

    // "s" is listed as a sender only, so the receiver lookup fails and prints its message even
    // though no node runs.
    EXPECT_FALSE(b->ConnectToPeerSender("peer", "remote", "s", true));
    b->DisconnectToPeerReceiver("r");
    EXPECT_EQ((Calls{kNoReceiver, kNoSender}), print.Messages());
}

} // namespace
