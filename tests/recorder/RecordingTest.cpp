/*
 * Drives the recorder through real files in a temporary folder and checks what is left on disk.
 * The first tests let a recording grow past its size limit, reopen it and point it at a path that
 * cannot be opened. A later one takes the disk space away for a moment and gives it back, and the
 * last reads the settings from the environment. A recording's lines are read back only once the
 * Recording is destroyed or Drain has returned, so the checks do not race with the writing.
 */
#include "recorder/Recording.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/recorder/RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

using recordertest::Events;
using recordertest::Json;
using recordertest::ReadLines;

// The message texts alone come to 10 * 49 + 90 * 50 + 200 * 51 = 15190 bytes, more than three
// files of 4096, so the limit is reached several times and an earlier backup has to give way to a
// later one.
TEST(Recording, StartsAFreshFileAtTheSizeLimitAndKeepsOneBackup)
{
    testsupport::TempDir dir;
    vantoro::recorder::RecordingSettings settings;
    settings.path = dir.File("r.jsonl");
    settings.sizeLimit = 4096;
    {
        // The scope ends the recording before the files are read. The last check expects message
        // 299, so destruction must have written out all that was waiting.
        vantoro::recorder::Recording recording(settings);
        for (int i = 0; i < 300; ++i)
            recording.Message("message " + std::to_string(i) + std::string(40, '.'));
    }
    const std::string file = testsupport::ReadFile(settings.path);
    const std::string backup = testsupport::ReadFile(settings.path + ".1");
    EXPECT_LE(file.size(), 4096u);
    EXPECT_LE(backup.size(), 4096u);
    // Would exist if the backup had itself been moved aside instead of replaced.
    EXPECT_FALSE(testsupport::FileExists(settings.path + ".1.1"));

    const std::vector<Json> older = ReadLines(settings.path + ".1");
    const std::vector<Json> newer = ReadLines(settings.path);
    ASSERT_FALSE(newer.empty());
    EXPECT_EQ("recording", newer.front()["event"]);
    EXPECT_EQ(settings.path + ".1", newer.front()["continues"]);
    // The two files hold the latest messages, in order, none torn.
    std::vector<std::string> texts;
    // The backup comes first because it holds the earlier messages.
    for (const auto* lines : {&older, &newer}) {
        for (const Json& line : Events(*lines, "message"))
            texts.push_back(line["text"]);
    }
    ASSERT_FALSE(texts.empty());
    // The texts must be the tail of the run without a hole: with 50 texts left, the first is
    // message 250 and the last 299.
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ("message " + std::to_string(300 - texts.size() + i) + std::string(40, '.'), texts[i]);
}

TEST(Recording, AFileBegunAtTheSizeLimitRepeatsTheSetUp)
{
    recordertest::RecordedBroadcaster r(65536);
    Nmos::Device_t device;
    device.name = "dev";
    ASSERT_TRUE(r.broadcaster->UpdateDevice(Nmos::UPDATE_ADD, device, false));
    ASSERT_TRUE(r.broadcaster->StartNmos());
    const std::vector<Json> setup = r.Lines();
    // The appearance of the backup is the sign that a new file was begun; the repeated calls serve
    // only to fill the first one.
    while (!testsupport::FileExists(r.files.File("host.jsonl.1")))
        r.broadcaster->SetPtpStatus({true, "ac-de-48-ff-fe-00-11-22"});
    const std::vector<Json> lines = r.Lines();
    ASSERT_GT(lines.size(), setup.size());
    EXPECT_EQ("recording", lines[0]["event"]);
    EXPECT_TRUE(lines[0].contains("continues"));
    // Starts at 1 because the headers differ: the new one has "continues".
    for (std::size_t i = 1; i < setup.size(); ++i)
        EXPECT_EQ(setup[i], lines[i]) << i;
    // The first line after the repeated set-up is an ordinary call again.
    EXPECT_EQ("set_ptp_status", lines[setup.size()]["op"]);
}

TEST(Recording, AppendsToAnEarlierRecordingWithANewHeader)
{
    testsupport::TempDir dir;
    vantoro::recorder::RecordingSettings settings;
    settings.path = dir.File("sub/dir/r.jsonl"); // folders are created
    // Each pass opens and closes the file, which gives header, "run 0", header, "run 1"; the
    // second run is at 2 and 3.
    for (int run = 0; run < 2; ++run) {
        vantoro::recorder::Recording recording(settings);
        EXPECT_EQ("", recording.Error());
        recording.Message("run " + std::to_string(run));
    }
    const std::vector<Json> lines = ReadLines(settings.path);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("recording", lines[2]["event"]);
    EXPECT_EQ("run 1", lines[3]["text"]);
}

TEST(Recording, AFileThatCannotBeOpenedIsReportedAndDropsLines)
{
    testsupport::TempDir dir;
    vantoro::recorder::RecordingSettings settings;
    settings.path = dir.Path(); // a folder
    vantoro::recorder::Recording recording(settings);
    EXPECT_NE("", recording.Error());
    recording.Message("dropped");
    // Must return even though nothing can be written.
    recording.Drain();
}

rlim_t SizeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<rlim_t>(st.st_size) : 0;
}

TEST(Recording, ADiskFullForAMomentLosesWholeLinesCountedOnceSpaceReturns)
{
    testsupport::TempDir dir;
    std::mutex mutex;
    std::vector<std::string> reports;
    vantoro::recorder::RecordingSettings settings;
    settings.path = dir.File("r.jsonl");
    // The lock lets the callback run on a thread other than the test's. The vector is read without
    // it below, after the last Drain.
    settings.report = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(text);
    };
    testsupport::FileSizeLimit full;
    vantoro::recorder::Recording recording(settings);
    recording.Message("before");
    recording.Drain();
    for (int period = 0; period < 2; ++period) {
        // Room for a part of the next line only.
        ASSERT_TRUE(full.Set(SizeOf(settings.path) + 30));
        for (int i = 0; i < 3; ++i)
            recording.Message("lost " + std::to_string(i) + std::string(40, '.'));
        recording.Drain();
        ASSERT_TRUE(full.Lift());
        // As long as the lines refused: the space is back.
        recording.Message("after " + std::to_string(period) + std::string(40, '.'));
        recording.Drain();
    }
    // One report per failure period, with the real error.
    ASSERT_EQ(2u, reports.size());
    // EFBIG is the error of a write that goes past the file size limit of the process.
    EXPECT_EQ("vantoro recorder: cannot write the recording " + settings.path + ": " + std::strerror(EFBIG) +
                  "; lines are lost until it can be written again, then a recording_gap line counts them\n",
              reports[0]);
    // Every line parses (ReadLines throws on a torn one), and each gap
    // line counts what it stands for.
    const std::vector<Json> lines = ReadLines(settings.path);
    // Header and "before", then a gap line and an "after" line for each period: 2 + 2 * 2 = 6.
    ASSERT_EQ(6u, lines.size()) << testsupport::ReadFile(settings.path);
    EXPECT_EQ("recording", lines[0]["event"]);
    EXPECT_EQ("before", lines[1]["text"]);
    for (int period = 0; period < 2; ++period) {
        EXPECT_EQ("recording_gap", lines[2 + 2 * period]["event"]);
        EXPECT_EQ(3, lines[2 + 2 * period]["lost"]);
        EXPECT_EQ("after " + std::to_string(period) + std::string(40, '.'), lines[3 + 2 * period]["text"]);
    }
}

TEST(Recording, SettingsComeFromTheEnvironment)
{
    // Cleared first, so the defaults are checked whatever environment the tests were started in.
    unsetenv("VANTORO_RECORD_FILE");
    unsetenv("VANTORO_RECORD_SIZE");
    EXPECT_EQ("/var/opt/vantoro/record/host.jsonl", vantoro::recorder::SettingsFromEnvironment().path);
    EXPECT_EQ(16777216, vantoro::recorder::SettingsFromEnvironment().sizeLimit);
    setenv("VANTORO_RECORD_FILE", "/tmp/x.jsonl", 1);
    const struct {
        const char* size;
        int64_t limit;
    } cases[] = {{"1048576", 1048576}, {"65536", 65536}, {"65535", 16777216}, {"12ab", 16777216}, {"", 16777216}};
    // 65536 is taken and 65535 is not; "12ab" is refused as a whole rather than read as 12.
    for (const auto& c : cases) {
        setenv("VANTORO_RECORD_SIZE", c.size, 1);
        EXPECT_EQ(c.limit, vantoro::recorder::SettingsFromEnvironment().sizeLimit) << c.size;
    }
    EXPECT_EQ("/tmp/x.jsonl", vantoro::recorder::SettingsFromEnvironment().path);
    unsetenv("VANTORO_RECORD_FILE");
    unsetenv("VANTORO_RECORD_SIZE");
}

} // namespace
