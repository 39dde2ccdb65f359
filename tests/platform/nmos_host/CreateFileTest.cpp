/*
 * Runs Nmos::CreateFile on real paths in temporary directories and looks at what is on disk
 * afterwards. Success means the parents exist and the path can be written, while an existing
 * document stays as it was and a missing one is not created.
 */
#include "Nmos/CreateFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;

bool IsDirectory(const std::string& path)
{
    // A path that does not exist makes stat fail and counts as no directory.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(CreateFile, MakesMissingParentDirectories)
{
    const TempDir dir;
    const std::string path = dir.File("config/json/node.json");
    ASSERT_TRUE(Nmos::CreateFile(path));
    EXPECT_TRUE(IsDirectory(dir.File("config/json")));
    // No empty file where a document belongs, and no probe left behind.
    EXPECT_FALSE(testsupport::FileExists(path));
    // A default-constructed directory_iterator is the end, so the distance is the number of
    // entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("config/json")),
                            std::filesystem::directory_iterator()), 0);
    // The temporary stream closes at the end of the statement, so the text is on file before it is
    // read back.
    std::ofstream(path) << "{}";
    EXPECT_EQ("{}", ReadFile(path));
}

TEST(CreateFile, KeepsTheContentOfAnExistingFile)
{
    const TempDir dir;
    const std::string path = dir.File("kept.json");
    std::ofstream(path) << "old";
    EXPECT_TRUE(Nmos::CreateFile(path));
    EXPECT_EQ("old", ReadFile(path));
}

// A regular file as a parent cannot be written through, not even by root.
TEST(CreateFile, FalseWhenThePathCannotBeOpenedForWriting)
{
    const TempDir dir;
    std::ofstream(dir.File("plain")) << "x";
    EXPECT_FALSE(Nmos::CreateFile(dir.File("plain/node.json")));
    EXPECT_FALSE(Nmos::CreateFile(dir.File("plain/sub/node.json")));
    // A failed call must not leave part of the directory chain behind.
    EXPECT_FALSE(FileExists(dir.File("plain/sub")));
    EXPECT_FALSE(Nmos::CreateFile(dir.Path())) << "a directory is not a file";
    EXPECT_FALSE(Nmos::CreateFile(dir.File("missing/")));
    EXPECT_FALSE(Nmos::CreateFile(""));
    EXPECT_EQ("x", ReadFile(dir.File("plain")));
}

} // namespace
