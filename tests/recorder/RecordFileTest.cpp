#include "recorder/RecordFile.h"

#include "tests/recorder/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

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
        recordertest::FileSizeLimit full;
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
