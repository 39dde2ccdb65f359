// The event writer: whole lines while node threads and the host thread
// write at once, and texts kept exactly.

#include "host/EventWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

// Reads the whole stream from its start, wherever the writer left the position. The rewind is also
// what C requires between writing to an update stream and reading from it.
std::string Contents(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    // c stays an int so that a 0xFF byte is not mistaken for EOF; the cast comes after the test.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text += static_cast<char>(c);
    return text;
}

// Splits at each newline and parses each piece, so a torn or interleaved line throws and fails the
// calling test. For "{}\n{}" begin stops at 3 while the size is 5, which the last check reports.
std::vector<nmoshost::Json> Parsed(const std::string& text)
{
    std::vector<nmoshost::Json> events;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        events.push_back(nmoshost::Json::parse(text.substr(begin, end - begin)));
        begin = end + 1;
    }
    EXPECT_EQ(text.size(), begin) << "a line without its end";
    return events;
}

TEST(EventWriterConcurrency, LinesFromManyThreadsStayWholeAndCounted)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    nmoshost::EventWriter writer(out);
    nmoshost::Step step;
    step.index = 1;
    step.op = "activate";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&writer, t] {
            for (int i = 0; i < 200; ++i) {
                if (t % 2)
                    writer.Message("thread " + std::to_string(t) + " message " + std::to_string(i));
                else
                    writer.Status("info", nmoshost::Json::object({{"name", std::string(100, 'x')}}));
            }
        });
    }
    for (int i = 0; i < 200; ++i)
        writer.Call(step, nmoshost::CallOutcome());
    // The counts and the file are read after the joins, when no thread writes any more.
    for (std::thread& thread : threads)
        thread.join();

    // Threads 0 and 2 write 2 * 200 statuses, threads 1 and 3 as many messages, and this thread
    // 200 calls: 1000 lines.
    const nmoshost::EventCounts counts = writer.Counts();
    EXPECT_EQ(400u, counts.info);
    EXPECT_EQ(400u, counts.messages);
    EXPECT_EQ(200u, counts.calls);
    EXPECT_EQ(1000u, Parsed(Contents(out)).size());
    std::fclose(out);
}

TEST(EventWriter, MessagesKeepTheirTextAndBytesThatAreNoUtf8AreReplaced)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    nmoshost::EventWriter writer(out);
    writer.Message("Fail to get status from x \"quoted\"\n");
    writer.Message(std::string("bad \xff byte"));
    const std::vector<nmoshost::Json> events = Parsed(Contents(out));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("message", events[0].at("event"));
    EXPECT_EQ("Fail to get status from x \"quoted\"\n", events[0].at("text"));
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character.
    EXPECT_EQ("bad \xEF\xBF\xBD byte", events[1].at("text"));
    std::fclose(out);
}

} // namespace
