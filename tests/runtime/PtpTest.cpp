/*
 * Checks how a PTP status becomes the record handed to the node: first through PtpRecord alone,
 * then through SetPtpStatus without a node, with one running, and while the node is restarted and
 * stopped. An id of 23 characters is kept in upper case together with the lock flag; the other
 * lengths tried give an unlocked record with the all-zero id.
 */
#include "runtime/Ptp.h"

#include "tests/runtime/RunningNode.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using B = Nmos::VantoroNmosBroadcaster;

struct PtpCase {
    bool locked;
    std::string gmid;
    bool expectLocked;
    std::string expectGmid;
};

class PtpRecordTable : public ::testing::TestWithParam<PtpCase> {};

TEST_P(PtpRecordTable, LengthDecides)
{
    Nmos::NmosBroadcaster::PtpStatus_t status;
    status.locked = GetParam().locked;
    status.gmid = GetParam().gmid;
    const vantoro::nmos::System::PtpStatus record = Nmos::PtpRecord(status);
    EXPECT_EQ(-1, record.number);
    EXPECT_EQ(GetParam().expectLocked, record.locked);
    EXPECT_EQ(GetParam().expectGmid, record.gmid);
}

const char kZero[] = "00-00-00-00-00-00-00-00";

// Eight pairs of digits and seven dashes make 23 characters. The ids ending in -1 and -112 have 22
// and 24, so the record is unlocked although the input says true. The \xe9 literals are split
// because the hex escape would otherwise take the following a or A as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, PtpRecordTable,
    ::testing::Values(PtpCase{true, "aa-bb-cc-dd-ee-ff-00-11", true, "AA-BB-CC-DD-EE-FF-00-11"},
                      PtpCase{false, "AA-bb-0c-dd-ee-ff-00-11", false, "AA-BB-0C-DD-EE-FF-00-11"},
                      // Only the length is checked: any 23 characters pass, upper-cased.
                      PtpCase{true, "not a gm id, just text!", true, "NOT A GM ID, JUST TEXT!"},
                      PtpCase{true, "", false, kZero},
                      PtpCase{true, "aa-bb-cc-dd-ee-ff-00-1", false, kZero},
                      PtpCase{true, "aa-bb-cc-dd-ee-ff-00-112", false, kZero},
                      // Bytes above 127 are left as they are.
                      PtpCase{true, "\xe9" "a-bb-cc-dd-ee-ff-00-11", true, "\xe9" "A-BB-CC-DD-EE-FF-00-11"}));

TEST(PtpStatus, WithoutNodeDoesNothing)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    testsupport::PrintCapture print;
    Nmos::NmosBroadcaster::PtpStatus_t status;
    status.locked = true;
    status.gmid = "aa-bb-cc-dd-ee-ff-00-11";
    b->SetPtpStatus(status);
    EXPECT_TRUE(print.Messages().empty());
}

Nmos::NmosBroadcaster::PtpStatus_t Status(bool locked, const std::string& gmid)
{
    Nmos::NmosBroadcaster::PtpStatus_t status;
    status.locked = locked;
    status.gmid = gmid;
    return status;
}

using PtpNode = runtimetest::RunningNode;

TEST_F(PtpNode, RecordReachesTheSystem)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    b->SetPtpStatus(Status(true, "aa-bb-cc-dd-ee-ff-00-11"));
    // A status that claims a lock but has no id is still sent, as an unlocked record.
    b->SetPtpStatus(Status(true, ""));
    EXPECT_EQ((std::vector<std::string>{"system.setPtpStatus(-1,true,AA-BB-CC-DD-EE-FF-00-11)",
                                        "system.setPtpStatus(-1,false,00-00-00-00-00-00-00-00)"}),
              Journal());
    EXPECT_TRUE(print.Messages().empty());
}

class PtpStatusConcurrency : public runtimetest::RunningNode {};

TEST_F(PtpStatusConcurrency, StatusDuringStopAndRestart)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::atomic<bool> done{false};
    std::thread host([this, &done] {
        // Makes at least 50 calls even if the main thread finishes first, alternating the lock
        // flag from call to call.
        for (int i = 0; !done.load() || i < 50; ++i)
            b->SetPtpStatus(Status(i % 2 == 0, "aa-bb-cc-dd-ee-ff-00-11"));
    });
    for (int round = 0; round < 3; ++round)
        b->ReRegister();
    b->StopNmos();
    // Set only after StopNmos() has returned, so the loop cannot end before the stop is over.
    done.store(true);
    host.join();
    EXPECT_EQ(nullptr, Nmos::BroadcasterTestPeer::Node(*b));
}

} // namespace
