/*
 * Tests how sets of DID/SDID pairs become compact JSON text, and how ancillary updates behave
 * without a node, with a running one and during restarts. The tests without a node build a
 * broadcaster over a temporary folder and compare the captured messages; the RunningNode tests
 * call Start() first and then compare the node's journal too. Messages and calls are compared as
 * whole vectors, so their order and number matter. The last test drops exact output and checks
 * that updates from host threads get through stops and restarts.
 */
#include "runtime/Ancillary.h"

#include "tests/runtime/RunningNode.h"
#include "tests/runtime/RuntimeAccess.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace {

using DidSdidSet = std::set<std::pair<std::string, std::string>>;
using B = Nmos::VantoroNmosBroadcaster;

// The set sorts the pairs and drops duplicates, so the order in which a case lists them has no
// effect on the expected text.
struct DocumentCase {
    DidSdidSet pairs;
    std::string text;
};

class DidSdidDocumentTable : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DidSdidDocumentTable, CompactInSetOrder)
{
    EXPECT_EQ(GetParam().text, Nmos::DidSdidDocument(GetParam().pairs));
}

// The second case lists 61/02 first, yet 41/01 leads the text, because the set orders by the first
// string and then by the second; in the third case 41 is equal, so 05 comes before 07. An empty
// set still gives the array, and a pair of empty strings is kept as an entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, DidSdidDocumentTable,
    ::testing::Values(
        DocumentCase{{}, R"({"DID_SDID":[]})"},
        DocumentCase{{{"61", "02"}, {"41", "01"}},
                     R"({"DID_SDID":[{"DID":"41","SDID":"01"},{"DID":"61","SDID":"02"}]})"},
        DocumentCase{{{"41", "07"}, {"41", "05"}},
                     R"({"DID_SDID":[{"DID":"41","SDID":"05"},{"DID":"41","SDID":"07"}]})"},
        DocumentCase{{{"", ""}}, R"({"DID_SDID":[{"DID":"","SDID":""}]})"},
        // Non-ASCII stays unescaped; quotes and control bytes are escaped.
        DocumentCase{{{"\xc3\xa9", "a\"b\n"}}, "{\"DID_SDID\":[{\"DID\":\"\xc3\xa9\",\"SDID\":\"a\\\"b\\n\"}]}"},
        // A byte that is no UTF-8 is replaced instead of failing the update.
        DocumentCase{{{"\xff", "01"}}, "{\"DID_SDID\":[{\"DID\":\"\xef\xbf\xbd\",\"SDID\":\"01\"}]}"}));

TEST(AncDidSdid, WithoutNodeOnlyTheLookupReports)
{
    // Declared before the broadcaster and so destroyed after it: the folder object outlives the
    // broadcaster that was given its path.
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    b->UpdateAncDidSdid("a", {{"41", "01"}});
    EXPECT_EQ(std::vector<std::string>{"FindSender()907: Cannot find sender when node is not running."},
              print.Messages());
}

TEST(AncVpid, WithoutNodeWritesOnlyTheFirstMessage)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    // With no node this update ends after its opening message. The lookup's own "Cannot find
    // sender" line, which the DID/SDID update gives, must not follow.
    b->UpdateAncVpid("a", 7);
    const std::vector<std::string> messages = print.Messages();
    ASSERT_EQ(1u, messages.size());
    // C libraries print a null pointer differently, hence the three accepted spellings.
    const std::regex first(R"(in UpdateAncVpid  find sender  m_pNode (\(nil\)|0x0|0)  key a)");
    EXPECT_TRUE(std::regex_match(messages[0], first)) << messages[0];
}

using runtimetest::RunningNode;
using AncNode = RunningNode;

// Ends right after "key " so that each test can append its own sender name; regex_match then
// requires the whole message to fit.
const char kFirstVpidMessage[] = R"(in UpdateAncVpid  find sender  m_pNode 0x[0-9a-f]+  key )";

TEST_F(AncNode, DidSdidPairsReachTheFlowInSetOrderWithoutNotification)
{
    // A fatal assertion inside Start() only returns from Start() itself; this wrapper ends the
    // test as well, instead of going on without a node.
    ASSERT_NO_FATAL_FAILURE(Start());
    b->UpdateAncDidSdid("x", {{"61", "02"}, {"41", "01"}});
    // An empty set is not skipped: it is pushed as an empty array and replaces the pairs sent
    // before.
    b->UpdateAncDidSdid("x", {});
    EXPECT_EQ((std::vector<std::string>{
                  R"(anc_flow_x.updateAncDidSdi({"DID_SDID":[{"DID":"41","SDID":"01"},{"DID":"61","SDID":"02"}]}))",
                  R"(anc_flow_x.updateAncDidSdi({"DID_SDID":[]}))"}),
              Journal());
    EXPECT_EQ(R"({"DID_SDID":[]})", Object("flows", "anc_flow_x").at("anc_did_sdid"));
    EXPECT_TRUE(print.Messages().empty());
}

TEST_F(AncNode, DidSdidForAnUnlistedSenderOnlyReportsTheLookup)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    b->UpdateAncDidSdid("nope", {{"41", "01"}});
    EXPECT_EQ(std::vector<std::string>{"Error finding sender "}, print.Messages());
    EXPECT_EQ(std::vector<std::string>{}, Journal());
}

TEST_F(AncNode, VpidGoesToTheSystemWithTheSendersResourceId)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The system call takes the sender's resource id and not its name, so the id is read from the
    // node and put into both expected texts.
    const std::string resourceId = Object("senders", "anc_sender_x").at("resource_id");
    // 200 is above 127, so a value treated as a signed char on the way would come out as -56.
    b->UpdateAncVpid("x", 200);
    const std::vector<std::string> messages = print.Messages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_TRUE(std::regex_match(messages[0], std::regex(std::string(kFirstVpidMessage) + "x"))) << messages[0];
    EXPECT_EQ("in UpdateAncVpid  vpid 200  resourceId " + resourceId + " key x", messages[1]);
    EXPECT_EQ(std::vector<std::string>{"system.setAncVpid(" + resourceId + ",200)"}, Journal());
}

TEST_F(AncNode, VpidForAnUnlistedSenderWritesThreeMessagesAndCallsNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    b->UpdateAncVpid("nope", 1);
    const std::vector<std::string> messages = print.Messages();
    ASSERT_EQ(3u, messages.size());
    EXPECT_TRUE(std::regex_match(messages[0], std::regex(std::string(kFirstVpidMessage) + "nope"))) << messages[0];
    // The lookup's message falls between the two of the update itself, which fixes the order of
    // the three.
    EXPECT_EQ("Error finding sender ", messages[1]);
    EXPECT_EQ("in UpdateAncVpid  not find sender ", messages[2]);
    EXPECT_EQ(std::vector<std::string>{}, Journal());
}

// The host may send ancillary updates while another host thread stops and
// restarts the node; neither may reach a node being destroyed.
class AncUpdateConcurrency : public RunningNode {};

TEST_F(AncUpdateConcurrency, UpdatesDuringStopAndRestart)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::atomic<bool> done{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 2; ++t) {
        hosts.emplace_back([this, &done, t] {
            // The loop goes on while done is unset or i is below 50, so each thread makes at least
            // 50 rounds even if the restarts finish early.
            for (int i = 0; !done.load() || i < 50; ++i) {
                b->UpdateAncDidSdid("x", {{"41", std::to_string(i)}});
                // The cast wraps modulo 256: a sum of 256 is sent as 0.
                b->UpdateAncVpid("x", static_cast<unsigned char>(i + t));
            }
        });
    }
    for (int round = 0; round < 3; ++round)
        b->ReRegister();
    b->StopNmos();
    // Set only after StopNmos() has returned, so the threads keep sending through all restarts and
    // the stop.
    done.store(true);
    for (std::thread& host : hosts)
        host.join();
    // Updates that arrive after the stop must not bring a node back.
    EXPECT_EQ(nullptr, Nmos::BroadcasterTestPeer::Node(*b));
}

} // namespace
