/*
 * Follows a message from vantoro::logger::log through the print function that
 * EnableLibNmosPrintFunc installs into the file at m_path, and back to stderr once that routing is
 * off. A case makes a broadcaster over the fixture's temporary directory, enables the file, logs,
 * and reads the file back. The route, the size limit and the level belong to the process and not
 * to a broadcaster, so the order of enabling, logging and disabling decides where a line lands.
 * The later cases cover rollover at the size limit, a print handler that calls the logger again,
 * and a simulated node that logs from its own threads.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "tests/logging/LogTestSupport.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/RunWithin.h"
#include "tests/support/TempDir.h"
#include "vantoro/logger.h"
#include "vantoro/simulation.h"
#include "XP/Printf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>
#include <string>
#include <vector>

namespace {

using logtest::IsLine;
using logtest::kMiB;
using logtest::Lines;
using testsupport::ReadFile;

class LogRoutingTest : public logtest::LogStateTest {
protected:
    // Hands every broadcaster the same temporary directory, so two made in one case share it with
    // each other and with the log file.
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> Make()
    {
        return Nmos::BroadcasterTestPeer::Make(m_dir.Path());
    }
};

TEST_F(LogRoutingTest, SetNmosLogLevelMapsOutOfRangeToError)
{
    // 0 to 4 pass through unchanged and the rest become 3. The rows 5 and -1 sit just outside the
    // range on either side.
    struct {
        int given;
        int expected;
    } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 3}, {7, 3}, {-1, 3}, {1 << 30, 3}};
    auto broadcaster = Make();
    for (const auto& c : cases) {
        // No row expects -7, so a call that set nothing would show. Without this reset the rows
        // after 5 would pass on the 3 left by the row before them.
        vantoro::logger::set_log_level(-7);
        broadcaster->SetNmosLogLevel(static_cast<Nmos::NmosLogLevel>(c.given));
        EXPECT_EQ(c.expected, vantoro::logger::get_log_level()) << "given " << c.given;
    }
}

TEST_F(LogRoutingTest, LoggerOutputReachesFileAtChosenLevel)
{
    testsupport::PrintCapture capture;
    auto broadcaster = Make();
    broadcaster->EnableLibNmosPrintFunc(m_path, 4 * kMiB);
    // With this level 0 is dropped while 1 and 2 are written, which is why two lines are expected
    // from three calls.
    broadcaster->SetNmosLogLevel(Nmos::LOG_INFO);
    vantoro::logger::log(0, "hidden\n");
    vantoro::logger::log(2, "link %s\n", "down");
    vantoro::logger::log(1, "sender %d up\n", 3);

    std::vector<std::string> lines = Lines(ReadFile(m_path));
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(IsLine(lines[0], "WARNING", "link down\n")) << lines[0];
    EXPECT_TRUE(IsLine(lines[1], "INFO", "sender 3 up\n")) << lines[1];

    // Disabled, the logger goes back to its own output.
    broadcaster->DisableLibNmosPrintFunc();
    ::testing::internal::CaptureStderr();
    // The exact comparison below also shows that the logger's own output carries no level or time
    // prefix.
    vantoro::logger::log(3, "to stderr\n");
    EXPECT_EQ("to stderr\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(2u, Lines(ReadFile(m_path)).size());
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(LogRoutingTest, FailedEnableLeavesLoggerOnItsOwnOutput)
{
    testsupport::PrintCapture capture;
    auto broadcaster = Make();
    broadcaster->EnableLibNmosPrintFunc(m_path, 4 * kMiB);
    broadcaster->DisableLibNmosPrintFunc();
    // Nothing creates the directory "missing", so the open fails. The successful round before it
    // shows that a failed enable does not bring the earlier file back either.
    broadcaster->EnableLibNmosPrintFunc(m_dir.File("missing/nmos.log"), 4 * kMiB);
    EXPECT_EQ(std::vector<std::string>{"Open log file failed."}, capture.Messages());

    ::testing::internal::CaptureStderr();
    vantoro::logger::log(3, "still on stderr\n");
    EXPECT_EQ("still on stderr\n", ::testing::internal::GetCapturedStderr());
}

TEST_F(LogRoutingTest, RoutingIsSharedByEveryBroadcaster)
{
    auto first = Make();
    auto second = Make();
    first->EnableLibNmosPrintFunc(m_path, 4 * kMiB);
    vantoro::logger::log(3, "one\n");
    // Destroyed without disabling: the route has to outlive the broadcaster that set it up, and
    // the second one must be able to end it.
    first.reset();
    vantoro::logger::log(3, "two\n");
    second->DisableLibNmosPrintFunc();
    ::testing::internal::CaptureStderr();
    vantoro::logger::log(3, "three\n");
    EXPECT_EQ("three\n", ::testing::internal::GetCapturedStderr());

    const std::vector<std::string> lines = Lines(ReadFile(m_path));
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(IsLine(lines[1], "ERROR", "two\n"));
}

// A file left one byte short of its limit takes the first message whole
// (it reaches the limit only with it) and rolls over at the second.
TEST_F(LogRoutingTest, FileOneByteUnderItsLimitRollsOverAtTheSecondMessage)
{
    // 4 MiB is also the limit the fixture sets, so only the 16 MiB pass proves that the limit
    // given here is the one used.
    for (const long limit : {4 * kMiB, 16 * kMiB}) {
        SCOPED_TRACE(limit);
        // The backup left by the first pass would make the check for no rollover fail in the
        // second.
        std::remove(m_backup.c_str());
        {
            std::ofstream(m_path, std::ios::binary | std::ios::trunc) << "kept\n";
        }
        // Growing the file fills it with zero bytes after "kept\n". At 4 MiB it is then 4194303
        // bytes long, and the first message starts at offset 4194303.
        std::filesystem::resize_file(m_path, static_cast<std::uintmax_t>(limit - 1));
        testsupport::PrintCapture capture;
        auto broadcaster = Make();
        broadcaster->EnableLibNmosPrintFunc(m_path, limit);

        vantoro::logger::log(3, "first\n");
        EXPECT_FALSE(testsupport::FileExists(m_backup)) << "rolled over below the limit";
        const std::string full = ReadFile(m_path);
        // For 4 MiB this is 4194303 + 26 + 6 = 4194335 bytes, the 6 being "first\n". It is an
        // assertion because substr below throws if the file is shorter than the offset.
        ASSERT_EQ(static_cast<size_t>(limit - 1) + logtest::kErrorPrefix + 6, full.size());
        // The old start is still there, so enabling appends to an existing file and does not empty
        // it.
        EXPECT_EQ("kept\n", full.substr(0, 5));
        EXPECT_TRUE(IsLine(full.substr(static_cast<size_t>(limit - 1)), "ERROR", "first\n"));

        vantoro::logger::log(3, "second\n");
        // The backup must equal the full file byte for byte, and the new file holds the second
        // message alone.
        EXPECT_EQ(full, ReadFile(m_backup));
        EXPECT_TRUE(IsLine(ReadFile(m_path), "ERROR", "second\n")) << ReadFile(m_path).substr(0, 64);
        EXPECT_TRUE(capture.Messages().empty());
        broadcaster->DisableLibNmosPrintFunc();
    }
}

// A host whose print handler logs what it is told through the node
// library's logger, whose print function is the plug-in's: the plug-in's
// own messages about the log must come after the log mutex is released, or
// the handler deadlocks on it.
TEST_F(LogRoutingTest, AHostPrintHandlerMayLogTheLogsOwnFailures)
{
    struct Case {
        const char* name;
        std::function<void(Nmos::VantoroNmosBroadcaster&)> fail;
        const char* message;
        bool lineInFile; // the handler's line reaches a file that is open again
    } const cases[] = {
        {"enable with a path that cannot be opened",
         [this](Nmos::VantoroNmosBroadcaster& b) { b.EnableLibNmosPrintFunc(m_dir.File("missing/nmos.log"), 0); },
         "Open log file failed.", false},
        {"rollover whose rename fails",
         [this](Nmos::VantoroNmosBroadcaster&) {
             // Nobody, root included, can rename a file over a non-empty directory.
             std::filesystem::create_directories(m_backup + "/keep");
             // Brings the file to exactly 4194304 bytes, so the next message finds it at its limit
             // and starts the rollover.
             logtest::FillTo(m_path, 4 * kMiB);
             vantoro::logger::log(3, "next\n");
         },
         "Rollback log file failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rename case leaves a non-empty directory under this name, which only remove_all can
        // delete.
        std::filesystem::remove_all(m_backup);
        std::filesystem::remove(m_path);
        auto broadcaster = Make();
        broadcaster->EnableLibNmosPrintFunc(m_path, 4 * kMiB);
        std::vector<std::string> told;
        const XP::PrintHandler previous = XP::SetPrintHandler([&told](const std::string& text) {
            told.push_back(text);
            // Enters the logger again from inside the plug-in's own message. Were that line to
            // cause another message, told would hold more than the one entry expected below.
            vantoro::logger::log(3, "host: %s\n", text.c_str());
        });
        // The failure looked for is a deadlock, from which a plain call would never return.
        testsupport::RunWithin(10, [&] { c.fail(*broadcaster); });
        // The handler refers to told, which ends with this pass, so it must be replaced before
        // then.
        XP::SetPrintHandler(previous);

        EXPECT_EQ(std::vector<std::string>{c.message}, told);
        if (c.lineInFile) {
            const std::vector<std::string> lines = Lines(ReadFile(m_path));
            // The filler line is gone: after the failed rename the file starts again empty, with
            // "next" first and the handler's line after it.
            ASSERT_EQ(2u, lines.size());
            EXPECT_TRUE(IsLine(lines[0], "ERROR", "next\n")) << lines[0];
            EXPECT_TRUE(IsLine(lines[1], "ERROR", std::string("host: ") + c.message + "\n")) << lines[1];
        }
        broadcaster->DisableLibNmosPrintFunc();
    }
}

// Each search resumes one character after the last hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class LogRoutingConcurrency : public LogRoutingTest {};

// The simulated node logs from its registration and heartbeat threads.
TEST_F(LogRoutingConcurrency, NodeThreadsLogIntoFile)
{
    testsupport::PrintCapture capture;
    vantoro::nmos::sim::setHeartbeatInterval(10);
    auto broadcaster = Make();
    Nmos::Device_t device;
    device.name = "d";
    ASSERT_TRUE(broadcaster->UpdateDevice(Nmos::UPDATE_ADD, device, false));
    // Routing and level are set before the start, or the "created" and "started" lines would miss
    // the file. The heartbeat lines need the debug level.
    broadcaster->EnableLibNmosPrintFunc(m_path, 4 * kMiB);
    broadcaster->SetNmosLogLevel(Nmos::LOG_DEBUG);
    ASSERT_TRUE(broadcaster->StartNmos());

    const std::string beat = " nmos node: heartbeat, registered true\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Running out of time only ends the wait. The count of at least 3 further down is what then
    // fails.
    while (CountOf(ReadFile(m_path), beat) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stopping comes before disabling so that the "stopped" line still reaches the file.
    ASSERT_TRUE(broadcaster->StopNmos());
    broadcaster->SetNmosLogLevel(Nmos::LOG_ERROR);
    broadcaster->DisableLibNmosPrintFunc();

    const std::vector<std::string> lines = Lines(ReadFile(m_path));
    auto has = [&](const char* level, const std::string& text) {
        for (const std::string& line : lines)
            if (IsLine(line, level, text))
                return true;
        return false;
    };
    EXPECT_TRUE(has("INFO", "nmos node: created\n"));
    EXPECT_TRUE(has("INFO", "nmos node: started\n"));
    EXPECT_TRUE(has("INFO", "nmos node: stopped\n"));
    EXPECT_TRUE(has("DEBUG", "nmos node: heartbeat, registered true\n"));
    EXPECT_GE(CountOf(ReadFile(m_path), beat), 3u);
    // Had two threads mixed their output within a line, its prefix or text would no longer fit
    // this pattern.
    static const std::regex whole(R"((DEBUG|INFO|WARNING|ERROR) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d nmos node: [^\n]*\n)");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

} // namespace
