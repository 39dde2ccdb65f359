/*
 * Tests the recording file itself: rollover at the size limit, appending, a path that cannot be
 * opened, and settings from the environment. Most tests build a Recording directly and write
 * messages to it, while the set-up test needs a whole broadcaster, because it is earlier calls
 * that are repeated. Files are read back as JSON lines.
 */
#include "recorder/Recording.h"

#include "tests/recorder/RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using recordertest::Events;
using recordertest::Json;
using recordertest::ReadLines;

TEST(Recording, StartsAFreshFileAtTheSizeLimitAndKeepsOneBackup)
{
    testsupport::TempDir dir;
    vantoro::recorder::RecordingSettings settings;
    settings.path = dir.File("r.jsonl");
    // Each text has 49 to 51 characters, so 300 of them exceed 14,700 bytes, more than three times
    // this limit. The backup is therefore replaced at least once and the earliest messages are
    // lost.
    settings.sizeLimit = 4096;
    {
        // The inner scope destroys the recording before the files are read, so no line is still
        // waiting to be written.
        vantoro::recorder::Recording recording(settings);
        for (int i = 0; i < 300; ++i)
            recording.Message("message " + std::to_string(i) + std::string(40, '.'));
    }
    const std::string file = testsupport::ReadFile(settings.path);
    const std::string backup = testsupport::ReadFile(settings.path + ".1");
    EXPECT_LE(file.size(), 4096u);
    EXPECT_LE(backup.size(), 4096u);
    EXPECT_FALSE(testsupport::FileExists(settings.path + ".1.1"));

    const std::vector<Json> older = ReadLines(settings.path + ".1");
    const std::vector<Json> newer = ReadLines(settings.path);
    ASSERT_FALSE(newer.empty());
    EXPECT_EQ("recording", newer.front()["event"]);
    EXPECT_EQ(settings.path + ".1", newer.front()["continues"]);
    // The two files hold the latest messages, in order, none torn.
    std::vector<std::string> texts;
    // The backup is read first because it holds the older lines.
    for (const auto* lines : {&older, &newer}) {
        for (const Json& line : Events(*lines, "message"))
            texts.push_back(line["text"]);
    }
    ASSERT_FALSE(texts.empty());
    // The survivors must be an unbroken run ending at message 299. With 60 left, the first has to
    // be 300 - 60 + 0 = 240 and the last 300 - 60 + 59 = 299.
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
    // Taken right after the start, this is the header followed by the lines a new file has to
    // repeat.
    const std::vector<Json> setup = r.Lines();
    while (!testsupport::FileExists(r.files.File("host.jsonl.1")))
        r.broadcaster->SetPtpStatus({true, "ac-de-48-ff-fe-00-11-22"});
    const std::vector<Json> lines = r.Lines();
    ASSERT_GT(lines.size(), setup.size());
    EXPECT_EQ("recording", lines[0]["event"]);
    EXPECT_TRUE(lines[0].contains("continues"));
    // Starts at 1 because the headers differ: the new one has "continues". The other lines are
    // compared whole, so they must be repeated as first recorded, not written afresh.
    for (std::size_t i = 1; i < setup.size(); ++i)
        EXPECT_EQ(setup[i], lines[i]) << i;
    // The status calls that filled the old file are not part of the set-up, so the first one here
    // follows the repeated lines directly.
    EXPECT_EQ("set_ptp_status", lines[setup.size()]["op"]);
}

TEST(Recording, AppendsToAnEarlierRecordingWithANewHeader)
{
    testsupport::TempDir dir;
    vantoro::recorder::RecordingSettings settings;
    settings.path = dir.File("sub/dir/r.jsonl"); // folders are created
    for (int run = 0; run < 2; ++run) {
        vantoro::recorder::Recording recording(settings);
        EXPECT_EQ("", recording.Error());
        recording.Message("run " + std::to_string(run));
    }
    const std::vector<Json> lines = ReadLines(settings.path);
    // Each run writes a header and one message, so the second run's lines are at 2 and 3.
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
    // Nothing can be written, yet Drain has to return; waiting for the dropped line would hang the
    // test here.
    recording.Drain();
}

TEST(Recording, SettingsComeFromTheEnvironment)
{
    // Cleared first, so that values from the calling shell cannot hide the defaults.
    unsetenv("VANTORO_RECORD_FILE");
    unsetenv("VANTORO_RECORD_SIZE");
    EXPECT_EQ("/var/opt/vantoro/record/host.jsonl", vantoro::recorder::SettingsFromEnvironment().path);
    EXPECT_EQ(16777216, vantoro::recorder::SettingsFromEnvironment().sizeLimit);
    setenv("VANTORO_RECORD_FILE", "/tmp/x.jsonl", 1);
    const struct {
        const char* size;
        int64_t limit;
    } cases[] = {{"1048576", 1048576}, {"65536", 65536}, {"65535", 16777216}, {"12ab", 16777216}, {"", 16777216}};
    for (const auto& c : cases) {
        setenv("VANTORO_RECORD_SIZE", c.size, 1);
        EXPECT_EQ(c.limit, vantoro::recorder::SettingsFromEnvironment().sizeLimit) << c.size;
    }
    EXPECT_EQ("/tmp/x.jsonl", vantoro::recorder::SettingsFromEnvironment().path);
    // The environment belongs to the whole process, so the variables are removed again for tests
    // that run later.
    unsetenv("VANTORO_RECORD_FILE");
    unsetenv("VANTORO_RECORD_SIZE");
}

} // namespace
