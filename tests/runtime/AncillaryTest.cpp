#include "runtime/Ancillary.h"

#include "tests/runtime/RuntimeAccess.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using DidSdidSet = std::set<std::pair<std::string, std::string>>;
using B = Nmos::VantoroNmosBroadcaster;

struct DocumentCase {
    DidSdidSet pairs;
    std::string text;
};

class DidSdidDocumentTable : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DidSdidDocumentTable, CompactInSetOrder)
{
    EXPECT_EQ(GetParam().text, Nmos::DidSdidDocument(GetParam().pairs));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DidSdidDocumentTable,
    ::testing::Values(
        DocumentCase{{}, R"({"DID_SDID":[]})"},
        DocumentCase{{{"61", "02"}, {"41", "01"}}, R"({"DID_SDID":[{"DID":"41","SDID":"01"},{"DID":"61","SDID":"02"}]})"},
        DocumentCase{{{"41", "07"}, {"41", "05"}}, R"({"DID_SDID":[{"DID":"41","SDID":"05"},{"DID":"41","SDID":"07"}]})"},
        DocumentCase{{{"", ""}}, R"({"DID_SDID":[{"DID":"","SDID":""}]})"},
        // Non-ASCII stays unescaped; quotes and control bytes are escaped.
        DocumentCase{{{"\xc3\xa9", "a\"b\n"}}, "{\"DID_SDID\":[{\"DID\":\"\xc3\xa9\",\"SDID\":\"a\\\"b\\n\"}]}"},
        // A byte that is no UTF-8 is replaced instead of failing the update.
        DocumentCase{{{"\xff", "01"}}, "{\"DID_SDID\":[{\"DID\":\"\xef\xbf\xbd\",\"SDID\":\"01\"}]}"}));

TEST(AncDidSdid, WithoutNodeOnlyTheLookupReports)
{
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
    b->UpdateAncVpid("a", 7);
    const std::vector<std::string> messages = print.Messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_TRUE(std::regex_match(messages[0], std::regex(R"(in UpdateAncVpid  find sender  m_pNode (\(nil\)|0x0|0)  key a)")))
        << messages[0];
}

} // namespace
