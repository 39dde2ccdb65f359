// The event writer: whole lines while node threads and the host thread
// write at once, and texts kept exactly.

#include "host/steps/EventWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

// Reads back what a test has written through the same stream. The stream is left at its end, open,
// and still belongs to the caller.
std::string Contents(std::FILE* file)
{
    // Going from writing to reading on one stream needs a reposition in between; rewind does that
    // and also writes out what is still buffered.
    std::rewind(file);
    std::string text;
    // c is an int so that a byte of 0xFF stays distinct from EOF; as a char the two could compare
    // equal and cut the text short.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text += static_cast<char>(c);
    return text;
}

// Splits the text at its newlines and parses each piece. A line torn by another thread's output is
// no valid JSON, so parse throws and the test fails.
std::vector<nmoshost::Json> Parsed(const std::string& text)
{
    std::vector<nmoshost::Json> events;
    std::size_t begin = 0;
    // For "{}\n{}\n" the ends are 2 and 5, and begin moves from 0 to 3 to 6, the size of the text.
    // Without the last newline begin would stay at 3 and the check after the loop would fail.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        events.push_back(nmoshost::Json::parse(text.substr(begin, end - begin)));
        begin = end + 1;
    }
    EXPECT_EQ(text.size(), begin) << "a line without its end";
    return events;
}

// Four threads write 200 events each, one kind per thread, while this thread writes 200 calls:
// 1000 lines in all. A lost line shows in the totals, a mixed one in the parsing.
TEST(EventWriterConcurrency, LinesFromManyThreadsStayWholeAndCounted)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    nmoshost::EventWriter writer(out);
    nmoshost::Step step;
    step.op = "activate";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value since the loop goes on changing it. The writer is captured by
        // reference, which holds because the threads are joined before it goes out of scope.
        threads.emplace_back([&writer, t] {
            for (int i = 0; i < 200; ++i) {
                if (t == 0)
                    writer.Message("thread " + std::to_string(t) + " message " + std::to_string(i));
                else if (t == 1)
                    writer.Status("info", nmoshost::Json::object({{"name", std::string(100, 'x')}}));
                else if (t == 2)
                    writer.Journal("video_sender_s.updateStaged(true)");
                else
                    writer.Diagnostic(nmoshost::Json::object({{"severity", "warning"}, {"code", "x"}}));
            }
        });
    }
    // The host thread moves from step to step while the others write.
    for (std::size_t i = 0; i < 200; ++i) {
        // i / 50 runs from 0 to 3, so the step goes from 1 to 4 with 50 calls in each.
        step.index = 1 + i / 50;
        writer.SetStep(step.index);
        writer.Call(step, nmoshost::CallOutcome());
        // Reads the step's messages while thread 0 may be adding to them. How many there are
        // depends on timing; only the upper bound is certain, as that thread writes 200 in total.
        EXPECT_LE(writer.StepMessages().size(), 200u);
    }
    // The counts and the file are read only after the joins, when nobody writes any more.
    for (std::thread& thread : threads)
        thread.join();

    const nmoshost::EventCounts counts = writer.Counts();
    EXPECT_EQ(200u, counts.info);
    EXPECT_EQ(200u, counts.messages);
    EXPECT_EQ(200u, counts.journal);
    EXPECT_EQ(200u, counts.warnings);
    EXPECT_EQ(200u, counts.calls);
    const std::vector<nmoshost::Json> events = Parsed(Contents(out));
    EXPECT_EQ(1000u, events.size());
    for (const nmoshost::Json& event : events) {
        ASSERT_TRUE(event.at("step").is_number_unsigned()) << event.dump();
        // Step 0 is allowed: a thread may write before the first SetStep.
        EXPECT_LE(event.at("step").get<std::size_t>(), 4u) << event.dump();
    }
    std::fclose(out);
}

// Covers the two sources of an event's step: the number last given to SetStep, and for Call the
// index of the step passed in.
TEST(EventWriter, EveryEventCarriesTheStepThatRanWhenItCame)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    nmoshost::EventWriter writer(out);
    nmoshost::Step step;
    // Differs from every number given to SetStep below, so the call's event shows which of the two
    // was used.
    step.index = 7;
    step.op = "start";
    writer.Message("before any step");
    writer.SetStep(3);
    writer.Message("in step 3");
    writer.Call(step, nmoshost::CallOutcome()); // names its own step
    writer.Journal("nmos_node_start()");
    // Only messages since the last SetStep are held. The one from before step 3 is gone, and the
    // call and the journal entry do not count as messages.
    EXPECT_EQ(std::vector<std::string>{"in step 3"}, writer.StepMessages());
    writer.SetStep(4);
    EXPECT_TRUE(writer.StepMessages().empty());
    writer.Files(nmoshost::Json::array());
    const std::vector<nmoshost::Json> events = Parsed(Contents(out));
    ASSERT_EQ(5u, events.size());
    // In the order written: 0 before any SetStep, 3, then 7 from the call's own step, 3 again
    // because that call did not move the current step, and 4.
    const std::vector<int> steps = {0, 3, 7, 3, 4};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(steps[i], events[i].at("step")) << events[i].dump();
        // "step" follows "event" and "t_ms".
        EXPECT_EQ("step", std::next(events[i].begin(), 2).key());
    }
    std::fclose(out);
}

TEST(EventWriter, MessagesKeepTheirTextAndBytesThatAreNoUtf8AreReplaced)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    nmoshost::EventWriter writer(out);
    // The newline inside the text must be written escaped. A raw one would end the line early, and
    // Parsed would meet a broken piece of JSON.
    writer.Message("Fail to get status from x \"quoted\"\n");
    // 0xFF occurs nowhere in valid UTF-8. The expected bytes EF BF BD are U+FFFD, the replacement
    // character, with the text on both sides kept.
    writer.Message(std::string("bad \xff byte"));
    const std::vector<nmoshost::Json> events = Parsed(Contents(out));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("message", events[0].at("event"));
    EXPECT_EQ("Fail to get status from x \"quoted\"\n", events[0].at("text"));
    EXPECT_EQ("bad \xEF\xBF\xBD byte", events[1].at("text"));
    std::fclose(out);
}

} // namespace
