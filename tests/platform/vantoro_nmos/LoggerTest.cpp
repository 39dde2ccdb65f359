/*
 * Checks which messages the logger lets through and in what form, with LogRecorder collecting them
 * as lines of level, blank and text. The level and the print function type belong to the logger as
 * a whole, so the test that switches the type to 0 switches it back. The last test logs from
 * several threads and counts what arrived.
 */
#include "tests/platform/vantoro_nmos/NodeFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace nodetest;
namespace logger = vantoro::logger;

TEST(Logger, PassesMessagesFromTheCurrentLevelUpToError)
{
    for (int level = 0; level <= 4; ++level) {
        LogRecorder log(level);
        for (int message = 0; message <= 4; ++message)
            logger::log(message, "message %d\n", message);
        std::vector<std::string> expected;
        // Level 4 itself yields no line: at level 2 the messages 2 and 3 arrive, at level 4 none.
        for (int message = level; message < 4; ++message)
            expected.push_back(std::to_string(message) + " message " + std::to_string(message) + "\n");
        EXPECT_EQ(log.Lines(), expected) << "level " << level;
        EXPECT_EQ(logger::get_log_level(), level);
    }
}

TEST(Logger, TypeZeroLeavesThePrintFunctionUnused)
{
    LogRecorder log(0);
    logger::log(3, "to the print function\n");
    logger::set_print_function_type(0);
    testing::internal::CaptureStderr();
    logger::log(3, "to standard error %s\n", "only");
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"3 to the print function\n"}));
    EXPECT_EQ(error, "to standard error only\n");
    logger::set_print_function_type(1);
    logger::log(2, "again\n");
    EXPECT_EQ(log.Lines().back(), "2 again\n");
}

TEST(Logger, LongMessagesArriveWhole)
{
    LogRecorder log(0);
    const std::string text(3000, 'x'); // longer than a fixed 2 KiB buffer
    logger::log(1, "%s\n", text.c_str());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Lines()[0] == "1 " + text + "\n");
}

TEST(LoggerConcurrency, SeveralThreadsLogAtOnce)
{
    LogRecorder log(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                logger::log(i % 4, "thread %d message %d\n", t, i);
        });
    // Sets the level it already has, so the calls overlap with logging without changing which
    // messages pass: 4 threads with 200 messages each still give 800 lines.
    std::thread levels([] {
        for (int i = 0; i < 200; ++i)
            logger::set_log_level(0);
    });
    for (auto& thread : threads)
        thread.join();
    levels.join();
    EXPECT_EQ(log.Lines().size(), 800u);
}

} // namespace
