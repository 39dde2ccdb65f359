#include "tests/runtime/RuntimeAccess.h"

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using B = Nmos::VantoroNmosBroadcaster;
using runtimetest::Access;

Nmos::Input_t MakeInput(const std::string& name, bool connected, const std::string& state)
{
    Nmos::Input_t input;
    input.device = "d";
    input.name = name;
    input.label = name;
    input.connected = connected;
    input.state = state;
    return input;
}

TEST(InputStatusWithoutNode, WritesTheNotRunningMessageWithLineEnd)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    Access::UpdateIs11InputResourceData(*b, MakeInput("in", true, "signal_present"));
    const std::vector<std::string> messages = print.Messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_TRUE(std::regex_match(messages[0],
                                 std::regex("UpdateIs11InputResourceData\\(\\)2835: Node not running, skipping Input "
                                            "resource update for in \\(m_pNode=(\\(nil\\)|0x0|0), isRunning=0\\)\n")))
        << messages[0];
}

TEST(EdidPathsWithoutNode, EffectivePathIsRememberedAndTheLaterOneWins)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    b->SetInputEffectiveEdidFile("in", "/edid/a.bin");
    b->SetInputEffectiveEdidFile("in", "/edid/b.bin");
    b->SetInputEffectiveEdidFile("other", "/edid/c.bin");
    EXPECT_EQ((std::map<std::string, std::string>{{"in", "/edid/b.bin"}, {"other", "/edid/c.bin"}}),
              Access::EffectiveEdidFiles(*b));
    EXPECT_TRUE(print.Messages().empty());
    EXPECT_TRUE(Access::MutexFree(*b));
}

TEST(EdidPathsWithoutNode, BasePathIsNotRemembered)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    b->InitializeBaseEdidPaths("/edid/base/");
    EXPECT_TRUE(Access::EffectiveEdidFiles(*b).empty());
    EXPECT_TRUE(print.Messages().empty());
    EXPECT_TRUE(Access::MutexFree(*b));
}

TEST(EdidPathsWithoutNode, NullBasePathDoesNotTakeTheMutex)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    std::unique_lock<std::mutex> held(Access::Mutex(*b));
    std::future<void> call = std::async(std::launch::async, [&b] { b->InitializeBaseEdidPaths(nullptr); });
    const bool returned = call.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    held.unlock();
    call.wait();
    EXPECT_TRUE(returned);
}

} // namespace
