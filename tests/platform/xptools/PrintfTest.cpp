/*
 * Checks that formatted messages reach the installed print handler unchanged, or standard output
 * when no handler is set. The handler is process-wide state, so each test puts its own in place
 * for a while, either through a capture object or by keeping the previous handler and setting it
 * back.
 */
#include "XP/Printf.h"

#include "tests/support/PrintCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Printf, HandlerReceivesEachMessageExactlyAsFormatted)
{
    testsupport::PrintCapture capture;
    XP::MyPrintf("%s()%d: Can not update non-existent Sender", "UpdateVideoSender", 326);
    XP::MyPrintf("Fail to get status from %s ", "video_sender_a");
    XP::MyPrintf("no line end");
    XP::MyPrintf("%s\n", "");
    // Nothing is trimmed or added: the trailing space stays, and a line end appears only where the
    // format has one.
    const std::vector<std::string> expected = {"UpdateVideoSender()326: Can not update non-existent Sender",
                                               "Fail to get status from video_sender_a ", "no line end", "\n"};
    EXPECT_EQ(expected, capture.Messages());
}

TEST(Printf, LongMessagesAreNotCut)
{
    testsupport::PrintCapture capture;
    // With the two brackets the message is 5002 characters long and still has to arrive as one
    // piece.
    const std::string longText(5000, 'x');
    XP::MyPrintf("<%s>", longText.c_str());
    ASSERT_EQ(1u, capture.Messages().size());
    EXPECT_EQ("<" + longText + ">", capture.Messages()[0]);
}

TEST(Printf, WritesToStandardOutputWithoutHandler)
{
    const XP::PrintHandler previous = XP::SetPrintHandler(XP::PrintHandler());
    testing::internal::CaptureStdout();
    XP::MyPrintf("%d-%s", 7, "seven");
    EXPECT_EQ("7-seven", testing::internal::GetCapturedStdout());
    XP::SetPrintHandler(previous);
}

TEST(Printf, SetPrintHandlerReturnsThePreviousHandler)
{
    std::vector<std::string> first;
    std::vector<std::string> second;
    const XP::PrintHandler original = XP::SetPrintHandler([&](const std::string& t) { first.push_back(t); });
    XP::MyPrintf("a");
    const XP::PrintHandler previous = XP::SetPrintHandler([&](const std::string& t) { second.push_back(t); });
    XP::MyPrintf("b");
    ASSERT_TRUE(previous);
    // A replaced handler remains callable through the returned copy, so "c" lands in first
    // although second is installed.
    previous("c");
    // The lambdas refer to local vectors, so they must not stay installed after the test returns.
    XP::SetPrintHandler(original);
    EXPECT_EQ(std::vector<std::string>({"a", "c"}), first);
    EXPECT_EQ(std::vector<std::string>({"b"}), second);
}

TEST(PrintfConcurrency, MessagesFromManyThreadsAllArriveWhole)
{
    testsupport::PrintCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                XP::MyPrintf("thread %d message %d", t, i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with 200 messages each give 800, counted only after all have been joined.
    EXPECT_EQ(800u, capture.Messages().size());
    EXPECT_EQ(1u, capture.Count("thread 3 message 199"));
}

} // namespace
