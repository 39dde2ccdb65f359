#include "recorder/RecordFile.h"

#include "records/WholeLine.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using vantoro::recorder::RecordFile;

TEST(RecordFile, ALineTheDiskTakesOnlyInPartIsCutOffAgain)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("r.jsonl");
    RecordFile file;
    ASSERT_TRUE(file.Open(path, 1 << 20, nullptr));
    ASSERT_TRUE(file.Append("{\"n\":1}\n"));
    {
        testsupport::FileSizeLimit full;
        ASSERT_TRUE(full.Set(20)); // room for 12 more bytes: half a line
        EXPECT_FALSE(file.Append("{\"n\":2,\"pad\":\"................\"}\n"));
        EXPECT_EQ(EFBIG, file.LastError());
        EXPECT_FALSE(file.Append("{\"n\":3,\"pad\":\"................\"}\n"));
        EXPECT_EQ("{\"n\":1}\n", testsupport::ReadFile(path));
        EXPECT_EQ(8, file.Size());
    }
    // The space is back: the next line follows the last whole one.
    ASSERT_TRUE(file.Append("{\"n\":4}\n"));
    EXPECT_EQ("{\"n\":1}\n{\"n\":4}\n", testsupport::ReadFile(path));
}

TEST(RecordFile, ALineCutOffAgainLeavesTheLinesOfAnotherWriterWhole)
{
    // nmos-host appends its simulation notes to the recording through a
    // descriptor of its own.
    testsupport::TempDir dir;
    const std::string path = dir.File("r.jsonl");
    RecordFile file;
    ASSERT_TRUE(file.Open(path, 1 << 20, nullptr));
    ASSERT_TRUE(file.Append("{\"n\":1}\n"));
    const std::string note = "{\"event\":\"simulation\",\"after_calls\":1}\n";
    const int other = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_LE(0, other);
    ASSERT_EQ(static_cast<ssize_t>(note.size()), ::write(other, note.data(), note.size()));
    {
        testsupport::FileSizeLimit full;
        ASSERT_TRUE(full.Set(8 + note.size() + 10));
        EXPECT_FALSE(file.Append("{\"n\":2,\"pad\":\"................\"}\n"));
        EXPECT_EQ("{\"n\":1}\n" + note, testsupport::ReadFile(path));
        // Nor does the other writer leave half a line.
        EXPECT_EQ(nmoshost::Appended::Nothing, nmoshost::AppendWhole(other, note).appended);
    }
    ::close(other);
    ASSERT_TRUE(file.Append("{\"n\":3}\n"));
    EXPECT_EQ("{\"n\":1}\n" + note + "{\"n\":3}\n", testsupport::ReadFile(path));
    EXPECT_EQ(static_cast<int64_t>(testsupport::ReadFile(path).size()), file.Size());
}

TEST(RecordFile, AFolderThatCannotBeCreatedIsNamedWithItsOwnError)
{
    // sysfs refuses new folders (even to root); the open that follows can
    // only say "No such file or directory".
    const std::string folder = "/sys/vantoro-record-test";
    if (mkdir(folder.c_str(), 0755) == 0) {
        rmdir(folder.c_str());
        GTEST_SKIP() << folder << " can be created here";
    }
    const int mkdirError = errno;
    if (mkdirError == ENOENT || mkdirError == EEXIST)
        GTEST_SKIP() << "no sysfs here";
    std::string error;
    EXPECT_FALSE(RecordFile().Open(folder + "/host.jsonl", 65536, &error));
    EXPECT_EQ("cannot create the folder " + folder + ": " + std::strerror(mkdirError), error);
}

} // namespace
