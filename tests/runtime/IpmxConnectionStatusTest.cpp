/*
 * Sends connection status text to a broadcaster's senders and compares the outcome with exact,
 * ordered lists: printed messages on failure, journal calls of the simulated node on success. The
 * node tests go through the fixture's Start(), which clears both records, so the lists hold just
 * what the test itself caused.
 */
#include "tests/runtime/RunningNode.h"
#include "tests/runtime/RuntimeAccess.h"

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using B = Nmos::VantoroNmosBroadcaster;
using runtimetest::Access;

TEST(IpmxConnectionStatus, WithoutNodeReportsTheLookupAndTheSender)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    b->SetSenderIpmxConnectionStatus("s", "connected");
    EXPECT_EQ((std::vector<std::string>{"FindSender()907: Cannot find sender when node is not running.",
                                        "SetSenderIpmxConnectionStatus()783: Failed to find sender s"}),
              print.Messages());
    // The failure path has returned by now, so this shows that it gave the mutex back.
    EXPECT_TRUE(Access::MutexFree(*b));
}

using IpmxNode = runtimetest::RunningNode;

TEST_F(IpmxNode, StatusTextReachesTheSenderUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    b->SetSenderIpmxConnectionStatus("v", "Connected, encrypted");
    // Empty text is forwarded too; the journal shows it as a call with empty parentheses.
    b->SetSenderIpmxConnectionStatus("a", "");
    EXPECT_EQ((std::vector<std::string>{"video_sender_v.setIpmxConnectionStatus(Connected, encrypted)",
                                        "audio_sender_a.setIpmxConnectionStatus()"}),
              Journal());
    EXPECT_EQ("Connected, encrypted", Object("senders", "video_sender_v").at("ipmx_connection_status"));
    EXPECT_TRUE(print.Messages().empty());
    EXPECT_TRUE(Access::MutexFree(*b));
}

TEST_F(IpmxNode, SenderTheNodeLacksIsReportedTwice)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    b->SetSenderIpmxConnectionStatus("nope", "connected");
    // With a node running, the lookup's message differs from the one without a node, while the
    // second message keeps its form.
    EXPECT_EQ((std::vector<std::string>{"Error finding sender ",
                                        "SetSenderIpmxConnectionStatus()783: Failed to find sender nope"}),
              print.Messages());
    EXPECT_EQ(std::vector<std::string>{}, Journal());
}

} // namespace
