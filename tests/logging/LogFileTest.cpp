#include "logging/LogFile.h"

#include "tests/logging/LogTestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/RunWithin.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using logtest::FileSize;
using logtest::FillTo;
using logtest::IsLine;
using logtest::kMiB;
using logtest::Lines;
using testsupport::FileExists;
using testsupport::ReadFile;

class LogFileTest : public logtest::LogStateTest {};

// Limit cases: the file must not roll over below the effective limit and must
// roll over from exactly the limit on.
struct LimitCase {
    // Put in force before the file is enabled, so that a refused request is visible as this value
    // surviving.
    long previous;
    // Signed, because zero and negative requests are among the cases.
    long requested;
    // Equals requested when that lies from 4194304 to 16777216, both included, and previous
    // otherwise. So 4194303 leaves the previous limit alone, while 4194304 replaces it.
    long effective;
};

// Takes WithParamInterface rather than TestWithParam, because LogStateTest is already a fixture
// and a second ::testing::Test base would be ambiguous.
class LogFileLimitTest : public logtest::LogStateTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LogFileLimitTest, RollsOverAtEffectiveLimit)
{
    const LimitCase& c = GetParam();
    // File sizes are unsigned, so the limit is converted once to keep the comparisons below free
    // of mixed signs.
    const auto limit = static_cast<std::uintmax_t>(c.effective);
    SetLimit(c.previous);
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(m_path, c.requested);

    // One byte short of the limit. "below" is still appended although it takes the file past the
    // limit, because the size is compared before the write; the rollover falls to the next
    // message. A file can therefore exceed its limit by a line, and lines are not split between
    // files.
    FillTo(m_path, limit - 1);
    Nmos::LibNmosPrint(3, "below\n");
    EXPECT_FALSE(FileExists(m_backup)) << "rolled over below the limit";
    Nmos::LibNmosPrint(3, "over\n");
    ASSERT_TRUE(FileExists(m_backup));

    // The first backup is larger than the limit, as it includes the "below" line. A backup of
    // exactly the limit afterwards thus proves that a second rollover happened and replaced it.
    FillTo(m_path, limit);
    Nmos::LibNmosPrint(3, "at\n");
    EXPECT_EQ(limit, FileSize(m_backup)) << "no rollover at exactly the limit";
    EXPECT_TRUE(IsLine(ReadFile(m_path), "ERROR", "at\n")) << ReadFile(m_path);
    EXPECT_TRUE(capture.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Limits, LogFileLimitTest,
                         ::testing::Values(LimitCase{4 * kMiB, 1048576, 4 * kMiB},
                                           LimitCase{4 * kMiB, 16777216, 16777216},
                                           LimitCase{16777216, 16777217, 16777216},
                                           LimitCase{8 * kMiB, 1048576, 8 * kMiB},
                                           LimitCase{8 * kMiB, 4194303, 8 * kMiB},
                                           LimitCase{8 * kMiB, 4194304, 4194304},
                                           LimitCase{4 * kMiB, 12345678, 12345678},
                                           LimitCase{8 * kMiB, 0, 8 * kMiB},
                                           LimitCase{8 * kMiB, -16777216, 8 * kMiB}),
                         [](const ::testing::TestParamInfo<LimitCase>& param) {
                             // GoogleTest accepts letters, digits and underscores in a test name,
                             // so a minus sign is spelled out: a request of -16777216 ends in
                             // "AskMinus16777216".
                             const long requested = param.param.requested;
                             return "From" + std::to_string(param.param.previous) + "Ask" +
                                    (requested < 0 ? "Minus" + std::to_string(-requested)
                                                   : std::to_string(requested));
                         });

TEST_F(LogFileTest, RolloverStartsNewFileWithNextMessage)
{
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "first %d\n", 1);
    FillTo(m_path, 4 * kMiB);
    // Read before the rollover, so that the backup can be compared byte for byte.
    const std::string full = ReadFile(m_path);

    // This message finds the file full: the old content moves to the backup first, and the message
    // becomes the first line of the new file.
    Nmos::LibNmosPrint(1, "next %s\n", "message");
    Nmos::LibNmosPrint(0, "after\n");

    EXPECT_EQ(full, ReadFile(m_backup));
    const std::vector<std::string> lines = Lines(ReadFile(m_path));
    // Fatal, since both lines are indexed next.
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(IsLine(lines[0], "INFO", "next message\n")) << lines[0];
    EXPECT_TRUE(IsLine(lines[1], "DEBUG", "after\n")) << lines[1];

    // A second rollover replaces the older backup.
    FillTo(m_path, 4 * kMiB);
    // Differs from the first content, so the comparison below can tell a replaced backup from one
    // that was left in place.
    const std::string second = ReadFile(m_path);
    Nmos::LibNmosPrint(3, "third file\n");
    EXPECT_EQ(second, ReadFile(m_backup));
    EXPECT_TRUE(IsLine(ReadFile(m_path), "ERROR", "third file\n"));
    EXPECT_TRUE(capture.Messages().empty());
}

// The file a rollover starts is shared as the first one is: what another
// process appends to it stays, and our next line goes after it.
TEST_F(LogFileTest, AnotherWritersLinesSurviveInTheFileARolloverStarts)
{
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    FillTo(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "first of the new file\n");
    ASSERT_TRUE(FileExists(m_backup));
    std::ofstream(m_path, std::ios::app | std::ios::binary) << "theirs\n";
    Nmos::LibNmosPrint(1, "ours again\n");

    const std::vector<std::string> lines = Lines(ReadFile(m_path));
    ASSERT_EQ(3u, lines.size()) << ReadFile(m_path);
    EXPECT_TRUE(IsLine(lines[0], "ERROR", "first of the new file\n")) << lines[0];
    EXPECT_EQ("theirs\n", lines[1]);
    EXPECT_TRUE(IsLine(lines[2], "INFO", "ours again\n")) << lines[2];
    EXPECT_EQ(static_cast<std::uintmax_t>(4 * kMiB), FileSize(m_backup));
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(LogFileTest, AppendsToExistingFileAndRollsOverWhenAlreadyFull)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the log opens the file.
    std::ofstream(m_path, std::ios::binary) << "kept\n";
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "appended\n");
    const std::vector<std::string> lines = Lines(ReadFile(m_path));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("kept\n", lines[0]);
    EXPECT_TRUE(IsLine(lines[1], "ERROR", "appended\n"));
    Nmos::DisableLogFile();

    // A file left full by an earlier run rolls over on the first message.
    std::filesystem::resize_file(m_path, 4 * kMiB);
    // The size found on opening has to count. If counting began at zero with each enable, the full
    // file would just keep growing.
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "fresh\n");
    EXPECT_EQ(static_cast<std::uintmax_t>(4 * kMiB), FileSize(m_backup));
    // The failure text is cut to 64 characters because without a rollover the file would be 4 MiB
    // long.
    EXPECT_TRUE(IsLine(ReadFile(m_path), "ERROR", "fresh\n")) << ReadFile(m_path).substr(0, 64);
}

// Another process appends to the same file: its bytes count for the rollover
// once one of our lines has been written after them (the file position then
// covers them, as ftell reports it), within about a second.
TEST_F(LogFileTest, AnotherWritersAppendsCountForRollover)
{
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "ours\n");
    // Sized to bring the file to exactly the limit. "ours" makes a line of 31 bytes, so 4194304 -
    // 31 - 1 = 4194272 letters and one newline fill the rest.
    const std::string foreign = std::string(static_cast<size_t>(4 * kMiB - FileSize(m_path) - 1), 'f') + "\n";
    // Opened in append mode through a handle of its own, as another process would do.
    std::ofstream(m_path, std::ios::app | std::ios::binary) << foreign;

    // Well above the expected second, so a slow machine does not fail the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int printed = 0;
    // The backup is looked for after each line, so the loop ends right after the line that caused
    // the rollover and the new file holds that line alone.
    while (!FileExists(m_backup) && std::chrono::steady_clock::now() < deadline) {
        Nmos::LibNmosPrint(3, "line %d\n", printed++);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(FileExists(m_backup)) << "no rollover after " << printed << " lines";

    // Every line before the rollover is in the backup after the other
    // writer's bytes; the new file starts with the next line.
    const std::string backup = ReadFile(m_backup);
    const std::vector<std::string> lines = Lines(backup);
    // Our first line, the foreign block and at least one numbered line.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(IsLine(lines[0], "ERROR", "ours\n")) << lines[0];
    EXPECT_EQ(foreign, backup.substr(lines[0].size(), foreign.size()));
    const size_t before = lines.size() - 2; // after "ours" and the foreign block
    ASSERT_GE(before, 1u) << "the line right after the other writer's cannot see them yet";
    EXPECT_TRUE(IsLine(lines.back(), "ERROR", "line " + std::to_string(before - 1) + "\n")) << lines.back();
    EXPECT_TRUE(IsLine(ReadFile(m_path), "ERROR", "line " + std::to_string(before) + "\n")) << ReadFile(m_path);
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(LogFileTest, EmptyPathChangesNothing)
{
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "one\n");
    // The limit given here would be accepted with a real path; it is there to show that an empty
    // path makes the whole call a no-op.
    Nmos::EnableLogFile("", 16777216);
    Nmos::LibNmosPrint(3, "two\n");

    const std::vector<std::string> lines = Lines(ReadFile(m_path));
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(IsLine(lines[1], "ERROR", "two\n"));
    // The limit stayed at 4 MiB.
    FillTo(m_path, 4 * kMiB);
    // Had 16777216 been taken over, the file would still be far below its limit and no backup
    // would appear.
    Nmos::LibNmosPrint(3, "three\n");
    EXPECT_TRUE(FileExists(m_backup));
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(LogFileTest, EmptyPathWithNothingOpenStaysSilent)
{
    testsupport::PrintCapture capture;
    // With no file open, an empty path is neither an error to report nor a reason to create a
    // file.
    Nmos::EnableLogFile("", 8 * kMiB);
    Nmos::LibNmosPrint(3, "dropped\n");
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_FALSE(FileExists(m_path));
}

TEST_F(LogFileTest, LevelNamesAndNumbers)
{
    // Levels 0 to 4 have names; other numbers, negative ones included, are written as digits.
    struct {
        int level;
        const char* name;
    } const cases[] = {{0, "DEBUG"}, {1, "INFO"}, {2, "WARNING"}, {3, "ERROR"},
                       {4, "NONE"},  {5, "5"},    {7, "7"},       {-1, "-1"}};
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    // No level is filtered out: each of the eight messages must give a line, DEBUG and NONE
    // included.
    for (const auto& c : cases)
        Nmos::LibNmosPrint(c.level, "level %d\n", c.level);

    const std::vector<std::string> lines = Lines(ReadFile(m_path));
    ASSERT_EQ(std::size(cases), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(IsLine(lines[i], cases[i].name, "level " + std::to_string(cases[i].level) + "\n")) << lines[i];
}

TEST_F(LogFileTest, MessageIsWrittenAsGivenWithoutLineEndAdded)
{
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "%s=%d", "partial", 5);
    // An empty message still writes its level and time.
    Nmos::LibNmosPrint(3, "%s", "");
    const std::string content = ReadFile(m_path);
    // With no newline in between, the second prefix follows "partial=5" directly. The last 20
    // characters are its time, 19 characters and a space, copied from the content because the
    // exact second is unknown.
    EXPECT_TRUE(IsLine(content, "ERROR", "partial=5ERROR " + content.substr(content.size() - 20))) << content;
}

// Sets TZ for the life of the object.
class ScopedTimeZone {
public:
    // Changes the environment of the whole process, so it must not overlap with threads that read
    // it.
    explicit ScopedTimeZone(const char* zone)
    {
        // setenv may invalidate the pointer that getenv returned, so the old value is copied
        // before it is replaced.
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv("TZ", zone, 1);
        // localtime_r need not look at TZ again by itself; tzset makes the new zone take effect.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells a TZ that was unset from one that was set to an empty text, so the destructor can
    // restore either state.
    bool m_had = false;
    std::string m_old;
};

// gmtime_r ignores TZ, so the expected text is built without the local time conversion that the
// test is checking.
std::string FormatUtc(std::time_t seconds)
{
    std::tm tm;
    gmtime_r(&seconds, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

TEST_F(LogFileTest, WarningLineCarriesLocalTime)
{
    // POSIX counts the offset as what must be added to local time to get UTC, so a zone ahead of
    // UTC has a minus sign. The expected text adds the same 19800 seconds to UTC.
    ScopedTimeZone zone("VNT-05:30"); // 5 h 30 min ahead of UTC
    const std::time_t offset = 5 * 3600 + 30 * 60;
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    // The clock may tick during the print, so each second from before to after is accepted as the
    // time in the line.
    const std::time_t before = std::time(nullptr);
    Nmos::LibNmosPrint(2, "link %s\n", "down");
    const std::time_t after = std::time(nullptr);

    const std::string content = ReadFile(m_path);
    bool matched = false;
    for (std::time_t t = before; t <= after; ++t)
        matched = matched || content == "WARNING " + FormatUtc(t + offset) + " link down\n";
    EXPECT_TRUE(matched) << content;
}

TEST_F(LogFileTest, DisableDropsMessagesAndKeepsPathAndLimit)
{
    testsupport::PrintCapture capture;
    SetLimit(8 * kMiB);
    // A limit of 1 is refused, so the 8 MiB set above stays in force; the path is used all the
    // same.
    Nmos::EnableLogFile(m_path, 1);
    Nmos::LibNmosPrint(3, "kept\n");
    Nmos::DisableLogFile();
    Nmos::LibNmosPrint(3, "dropped\n");
    // Disabling twice must do no harm.
    Nmos::DisableLogFile();
    ASSERT_EQ(1u, Lines(ReadFile(m_path)).size());

    // A limit of 0 is refused as well, so this shows whether the 8 MiB survived the disable. If it
    // had fallen back to 4 MiB, the next message would roll the file over.
    Nmos::EnableLogFile(m_path, 0);
    FillTo(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "under 8 MiB\n");
    EXPECT_FALSE(FileExists(m_backup));
    EXPECT_TRUE(IsLine(Lines(ReadFile(m_path))[0], "ERROR", "kept\n"));
    EXPECT_TRUE(capture.Messages().empty());
}

// Paths that cannot be opened, as root too.
class LogFileOpenFailureTest : public logtest::LogStateTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LogFileOpenFailureTest, ReportsAndDropsUntilNextEnable)
{
    const std::string bad = m_dir.File(GetParam());
    // Needed by the "a-directory" case; the other two names fail because of a missing folder and
    // because of a plain file used as a folder.
    std::filesystem::create_directory(m_dir.File("a-directory"));
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "before\n");

    // Carries a valid limit, so the later part can show that a failed open does not change the
    // limit either.
    Nmos::EnableLogFile(bad, 16777216);
    // This text ends with a full stop, unlike the one reported when the reopen after a rollover
    // fails.
    EXPECT_EQ(std::vector<std::string>{"Open log file failed."}, capture.Messages());
    Nmos::LibNmosPrint(3, "dropped\n");
    EXPECT_EQ(1u, Lines(ReadFile(m_path)).size()) << "the old file must be closed";
    // The failure is reported once, by the enable call, and not again for each dropped message.
    EXPECT_EQ(1u, capture.Messages().size());

    // The limit was not taken from the failed call.
    const std::string other = m_dir.File("other.log");
    // Asks for 0 to keep the limit in force. That the file rolls over at 4 MiB shows it is still
    // the one from the first enable.
    Nmos::EnableLogFile(other, 0);
    FillTo(other, 4 * kMiB);
    Nmos::LibNmosPrint(3, "next\n");
    EXPECT_TRUE(FileExists(other + ".1"));
    EXPECT_TRUE(IsLine(ReadFile(other), "ERROR", "next\n"));
}

INSTANTIATE_TEST_SUITE_P(Paths, LogFileOpenFailureTest,
                         ::testing::Values("missing/nmos.log", "a-directory", "nmos.log/below-a-file"));

TEST_F(LogFileTest, RenameFailureTruncatesAndGoesOn)
{
    // Nobody, root included, can rename a file over a non-empty directory.
    std::filesystem::create_directory(m_backup);
    std::ofstream(m_backup + "/keep") << "keep";
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    FillTo(m_path, 4 * kMiB);

    // The rename fails and is reported, but logging goes on: the full file is emptied in place and
    // this message becomes its first line. The old content is given up so that the file cannot
    // grow without bound.
    Nmos::LibNmosPrint(3, "next\n");
    EXPECT_EQ(std::vector<std::string>{"Rollback log file failed"}, capture.Messages());
    EXPECT_TRUE(IsLine(ReadFile(m_path), "ERROR", "next\n"));
    EXPECT_EQ("keep", ReadFile(m_backup + "/keep"));

    // The file is small again, so no rename is tried and the error is not repeated.
    Nmos::LibNmosPrint(3, "later\n");
    EXPECT_EQ(2u, Lines(ReadFile(m_path)).size());
    EXPECT_EQ(1u, capture.Messages().size());
}

// A write that fails with anything but EINTR loses its line and returns:
// retrying it would hang every thread that logs. The routing goes on with
// the next enable.
TEST_F(LogFileTest, AFailingWriteLosesTheLineAndReturns)
{
    struct Case {
        const char* name;
        const char* path; // null: the test's log file
        rlim_t sizeLimit; // of files the process writes; 0: none
        std::uintmax_t leftInFile;
    } const cases[] = {
        {"a device that is always full (ENOSPC)", "/dev/full", 0, 0},
        // The first line is cut at the limit, the second gets nothing.
        {"a file that may not grow (EFBIG)", nullptr, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_path);
        const std::string path = c.path ? c.path : m_path;
        testsupport::PrintCapture capture;
        Nmos::EnableLogFile(path, 4 * kMiB);
        {
            testsupport::FileSizeLimit limit;
            if (c.sizeLimit != 0) {
                ASSERT_TRUE(limit.Set(c.sizeLimit));
            }
            testsupport::RunWithin(10, [] {
                Nmos::LibNmosPrint(3, "%s\n", std::string(60, 'a').c_str());
                Nmos::LibNmosPrint(3, "lost too\n");
            });
        }
        if (!c.path) {
            EXPECT_EQ(c.leftInFile, FileSize(m_path));
        }

        Nmos::EnableLogFile(m_path, 4 * kMiB);
        Nmos::LibNmosPrint(3, "written\n");
        const std::string content = ReadFile(m_path);
        ASSERT_GE(content.size(), c.leftInFile);
        EXPECT_TRUE(IsLine(content.substr(c.leftInFile), "ERROR", "written\n")) << content;
        EXPECT_TRUE(capture.Messages().empty());
    }
}

// The log's folder is moved away before the rollover, and then left missing
// or replaced by a plain file: neither the rename nor the reopen can succeed,
// as root too.
class LogFileReopenFailureTest : public logtest::LogStateTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogFileReopenFailureTest, DropsEverythingUntilEnabledAgain)
{
    const bool replaceByFile = GetParam();
    const std::string folder = m_dir.File("logs");
    const std::string path = folder + "/nmos.log";
    std::filesystem::create_directory(folder);
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(path, 4 * kMiB);
    FillTo(path, 4 * kMiB);

    // An open file follows its folder when that is moved, so the log still sees a full file and
    // tries to roll over, while its path no longer leads anywhere.
    std::filesystem::rename(folder, m_dir.File("moved"));
    if (replaceByFile)
        std::ofstream(folder) << "not a folder";
    Nmos::LibNmosPrint(3, "lost\n");
    // One print gives both errors in this order, because the reopen is tried even after a failed
    // rename.
    EXPECT_EQ((std::vector<std::string>{"Rollback log file failed", "Open log file failed"}), capture.Messages());

    Nmos::LibNmosPrint(3, "also lost\n");
    EXPECT_EQ(2u, capture.Messages().size());
    // Still exactly full, so neither message was written through the old handle.
    EXPECT_EQ(static_cast<std::uintmax_t>(4 * kMiB), FileSize(m_dir.File("moved/nmos.log")));
    // The log must not recreate the missing folder or replace the plain file.
    EXPECT_EQ(replaceByFile, FileExists(folder));

    Nmos::EnableLogFile(m_path, 4 * kMiB);
    Nmos::LibNmosPrint(3, "back\n");
    EXPECT_TRUE(IsLine(ReadFile(m_path), "ERROR", "back\n"));
    EXPECT_EQ(2u, capture.Messages().size());
}

INSTANTIATE_TEST_SUITE_P(Folder, LogFileReopenFailureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "ReplacedByFile" : "Missing";
                         });

// Runs body(i) on count threads; aborts the test run if they do not all end
// within the timeout, so a deadlock cannot hang the suite.
void RunThreads(int count, const std::function<void(int)>& body,
                std::chrono::seconds timeout = std::chrono::seconds(120))
{
    // Guards finished, which the workers write and the waiting thread reads.
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            // Start together so that the threads really interleave.
            ++ready;
            // Spins until the last thread has started; otherwise the first could be done before
            // the others run.
            while (ready.load() < count)
                std::this_thread::yield();
            body(i);
            std::lock_guard<std::mutex> lock(mutex);
            ++finished;
            done.notify_all();
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wake-ups and also threads that were all done before the
        // wait began.
        if (!done.wait_for(lock, timeout, [&] { return finished == count; })) {
            std::fprintf(stderr, "threads did not finish within %lld s\n", static_cast<long long>(timeout.count()));
            // Returning is no way out here: destroying running threads ends the process, and
            // joining stuck ones would wait for ever.
            std::abort();
        }
    }
    for (std::thread& thread : threads)
        thread.join();
}

// Every line "ERROR <time> t<thread> <seq> x...x\n" of a fixed length, so that
// each file generation holds a known number of lines.
constexpr int kThreads = 8;
constexpr int kPerThread = 2000;
// Length of a message with its newline: 10 characters for "t0 000000 ", 989 of filler and the
// newline.
constexpr size_t kBody = 1000;
constexpr std::uintmax_t kLine = logtest::kErrorPrefix + kBody;
// Rounded up, because the line that crosses the limit still goes into the old file. The prefix is
// 26 characters, so a line has 1026: 4088 lines make 4194288 bytes, 16 short of the limit, and the
// 4089th is still appended.
constexpr std::uintmax_t kLinesPerFile = (4 * kMiB + kLine - 1) / kLine;
constexpr std::uintmax_t kTotal = kThreads * kPerThread;
// One is subtracted because a full file rolls over only when another message comes. For 16000
// messages this gives 15999 / 4089 = 3.
constexpr std::uintmax_t kRollovers = (kTotal - 1) / kLinesPerFile;
static_assert(kRollovers >= 3, "the test must go through several rollovers");

void PrintNumbered(int thread)
{
    const std::string filler(kBody - 11, 'x');
    for (int seq = 0; seq < kPerThread; ++seq)
        Nmos::LibNmosPrint(3, "t%d %06d %s\n", thread, seq, filler.c_str());
}

// Checks every line is complete, and that each thread's messages appear in
// order without a gap and up to its last one. Returns the number of lines.
size_t CheckNumberedLines(const std::string& content)
{
    static const std::regex line(R"(ERROR \d{4}-\d\d-\d\d \d\d:\d\d:\d\d t(\d) (\d{6}) x{989}\n)");
    // The sequence number expected next from each thread; -1 means none seen yet. The first number
    // seen is accepted as it is, because older lines may have been lost with an earlier backup.
    int next[kThreads];
    std::fill(std::begin(next), std::end(next), -1);
    size_t count = 0;
    for (const std::string& text : Lines(content)) {
        std::smatch match;
        if (!std::regex_match(text, match, line)) {
            ADD_FAILURE() << "torn or mixed line: " << text.substr(0, 80);
            // Stops at the first bad line, since later ones would add follow-on errors; the short
            // count then fails the caller's comparison too.
            return count;
        }
        const int thread = std::stoi(match[1]);
        const int seq = std::stoi(match[2]);
        // Catches a gap, a repeat and a change of order alike.
        if (next[thread] >= 0 && seq != next[thread]) {
            ADD_FAILURE() << "thread " << thread << " message " << next[thread] << " missing, found " << seq;
            return count;
        }
        next[thread] = seq + 1;
        ++count;
    }
    // A thread may have finished before the oldest surviving generation.
    for (int thread = 0; thread < kThreads; ++thread)
        EXPECT_TRUE(next[thread] == -1 || next[thread] == kPerThread) << "last messages of thread " << thread;
    return count;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Runs PrintNumbered on every thread while another thread keeps checking the
// files; returns how often broken() held.
int PrintNumberedWatching(const std::function<bool()>& broken)
{
    std::atomic<bool> writing{true};
    // A plain int is enough: the watcher alone changes it, and the join below makes its final
    // value visible here.
    int count = 0;
    std::thread watcher([&] {
        while (writing.load())
            count += broken() ? 1 : 0;
    });
    RunThreads(kThreads, PrintNumbered);
    // Cleared after all the printers have ended, so the watcher covers the whole run; it must come
    // before the join, or the watcher would not stop.
    writing = false;
    watcher.join();
    return count;
}

class LogFileConcurrency : public logtest::LogStateTest {};

TEST_F(LogFileConcurrency, EightThreadsThroughRollovers)
{
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    // The path first: between the rename and the reopen only the backup
    // exists, and nothing ever removes the backup.
    const int bothMissing = PrintNumberedWatching([&] { return !Exists(m_path) && !Exists(m_backup); });

    EXPECT_EQ(0, bothMissing);
    EXPECT_TRUE(capture.Messages().empty());
    const std::string backup = ReadFile(m_backup);
    const std::string current = ReadFile(m_path);
    EXPECT_EQ(kLinesPerFile, Lines(backup).size());
    // The three full files took 12267 of the 16000 lines, which leaves 3733.
    EXPECT_EQ(kTotal - kRollovers * kLinesPerFile, Lines(current).size());
    // The backup is older and comes first, so that the numbers of each thread run on across the
    // seam. One backup survives, so the lines of the first two files are gone and 7822 remain.
    EXPECT_EQ(kTotal - (kRollovers - 1) * kLinesPerFile, CheckNumberedLines(backup + current));
}

TEST_F(LogFileConcurrency, RenameFailuresLoseOnlyTruncatedContent)
{
    // A directory with something in it stands in the way of the backup, so all the renames fail.
    std::filesystem::create_directory(m_backup);
    std::ofstream(m_backup + "/keep") << "keep";
    testsupport::PrintCapture capture;
    Nmos::EnableLogFile(m_path, 4 * kMiB);
    const int missing = PrintNumberedWatching([&] { return !Exists(m_path); });

    // With the rename failing, the reopen truncates the file in place.
    EXPECT_EQ(0, missing);
    // One report for each attempted rollover, three in all; a retry on every message would give
    // far more.
    EXPECT_EQ(kRollovers, capture.Count("Rollback log file failed"));
    EXPECT_EQ(kRollovers, capture.Messages().size());
    const std::string current = ReadFile(m_path);
    // Truncation drops the three full files, so the 3733 lines after the last one must be there
    // without a gap.
    EXPECT_EQ(kTotal - kRollovers * kLinesPerFile, CheckNumberedLines(current));
}

TEST_F(LogFileConcurrency, EnableAndDisableWhilePrinting)
{
    testsupport::PrintCapture capture;
    std::atomic<bool> printing{true};
    std::thread toggler([&] {
        for (int i = 0; i < 200; ++i) {
            Nmos::EnableLogFile(m_path, 4 * kMiB);
            std::this_thread::yield();
            Nmos::DisableLogFile();
        }
        // Leaves the log enabled, so that the print after the join is sure to reach the file.
        Nmos::EnableLogFile(m_path, 4 * kMiB);
        // Set after the last enable, so the printers stay active through all the switching.
        printing = false;
    });
    RunThreads(4, [&](int thread) {
        while (printing.load())
            Nmos::LibNmosPrint(1, "printer %d says hello\n", thread);
    });
    toggler.join();
    // Number 9 is none of the printers 0 to 3. It guarantees at least one line, even if all the
    // earlier messages met a disabled log.
    Nmos::LibNmosPrint(1, "printer %d says hello\n", 9);

    static const std::regex expected(R"(INFO \d{4}-\d\d-\d\d \d\d:\d\d:\d\d printer \d says hello\n)");
    const std::vector<std::string> lines = Lines(ReadFile(m_path));
    ASSERT_FALSE(lines.empty());
    // Messages may be missing, as the log was often off, but what was written must be whole.
    for (const std::string& line : lines)
        ASSERT_TRUE(std::regex_match(line, expected)) << line;
    EXPECT_TRUE(capture.Messages().empty());
}

} // namespace
