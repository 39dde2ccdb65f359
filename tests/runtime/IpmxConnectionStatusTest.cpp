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
    EXPECT_TRUE(Access::MutexFree(*b));
}

} // namespace
