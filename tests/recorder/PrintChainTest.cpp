#include "recorder/PrintChain.h"

#include "XP/Printf.h"
#include "tests/recorder/RecordingTestSupport.h"
#include "tests/support/PrintCapture.h"

#include <gtest/gtest.h>

namespace {

using recordertest::Events;

TEST(PrintChain, RecordsEveryMessageAndHandsItToTheHostsHandler)
{
    testsupport::PrintCapture host;
    recordertest::RecordedBroadcaster r;
    vantoro::recorder::InstallPrintChain(r.recording);
    vantoro::recorder::InstallPrintChain(r.recording); // a second broadcaster: still one link
    XP::MyPrintf("%s()%d: Can not update non-existent Sender", "UpdateVideoSender", 42);
    vantoro::recorder::RemovePrintChain();
    // Printed once the link is gone: the host still gets it, while the count of one recorded
    // message shows that the recording does not.
    XP::MyPrintf("after");

    EXPECT_EQ(1u, host.Count("UpdateVideoSender()42: Can not update non-existent Sender"));
    EXPECT_EQ(1u, host.Count("after"));
    const auto messages = Events(r.Lines(), "message");
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("UpdateVideoSender()42: Can not update non-existent Sender", messages[0]["text"]);
}

TEST(PrintChain, LeavesAHandlerTheHostInstalledLaterInPlace)
{
    testsupport::PrintCapture first;
    recordertest::RecordedBroadcaster r;
    vantoro::recorder::InstallPrintChain(r.recording);
    std::vector<std::string> later;
    const XP::PrintHandler chain = XP::SetPrintHandler([&later](const std::string& text) { later.push_back(text); });
    // Another handler is on top by now, so removal must not put the first one back; that would
    // take "to the later one" away from the handler that owns the slot.
    vantoro::recorder::RemovePrintChain();
    XP::MyPrintf("to the later one");
    XP::SetPrintHandler(XP::PrintHandler()); // PrintCapture restores its own predecessor
    EXPECT_EQ(std::vector<std::string>({"to the later one"}), later);
    EXPECT_EQ(0u, first.Count("to the later one"));
    EXPECT_TRUE(Events(r.Lines(), "message").empty());
}

TEST(PrintChain, TheRecordersOwnMessagesGoToTheHostUnrecorded)
{
    testsupport::PrintCapture host;
    recordertest::RecordedBroadcaster r;
    vantoro::recorder::PrintPastRecording("before the chain");
    vantoro::recorder::InstallPrintChain(r.recording);
    vantoro::recorder::PrintPastRecording("vantoro recorder: cannot write");
    vantoro::recorder::RemovePrintChain();

    EXPECT_EQ(1u, host.Count("before the chain"));
    EXPECT_EQ(1u, host.Count("vantoro recorder: cannot write"));
    // A replay would miss it: it is no message of the plug-in's.
    EXPECT_TRUE(Events(r.Lines(), "message").empty());
}

} // namespace
