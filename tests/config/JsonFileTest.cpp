// Writing one configuration file: format, host bytes that are not UTF-8,
// and the atomic replacement with its failures.

#include "tests/config/DirectoryEntries.h"
#include "tests/config/InjectedFileOps.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {
// Checks that a JSON document is written whole under its name or that the earlier file stays. The
// writing tests build a broadcaster on a scratch directory, call its writer through the access
// class below, then compare the file's bytes, the directory's entries and the printed messages.
// Failures come from real causes, such as a read-only directory or a full tmpfs, or from
// InjectedFileOps, whose state is process-wide: Fail resets it and must precede the write, and
// SetFileOps must have installed its table for it to count.
struct JsonFileTag {};
} // namespace

namespace Nmos {
// The tag has internal linkage, so this specialization belongs to this source file alone and
// cannot clash with one made for another tag elsewhere.
template <>
class TestAccess<JsonFileTag> {
public:
    static bool Write(VantoroNmosBroadcaster& b, const std::string& name, const nlohmann::json& document)
    {
        return b.WriteJsonFile(name, document);
    }
};
} // namespace Nmos

using Access = Nmos::TestAccess<JsonFileTag>;
using Nmos::BroadcasterTestPeer;
using testsupport::PrintCapture;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

void WriteText(const std::string& path, const std::string& text)
{
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the caller goes on. An existing file is truncated first.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs f on a thread of its own without the capabilities that let root
// ignore file permissions (capabilities are per thread on Linux).
template <class F>
void WithoutPermissionOverride(F f)
{
    std::thread worker([&] {
        // Without root there is nothing to drop, and f meets the ordinary permission checks
        // anyway.
        if (geteuid() == 0) {
            // Version 3 splits the capability sets into two 32-bit halves, hence the array of two.
            // Pid 0 means the calling thread.
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2] = {};
            // A failed assertion returns from the lambda only, so f is not run. Callers need a
            // start value that makes their own check fail in that case.
            ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                data[0].effective &= ~(1u << cap);
            ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        }
        f();
    });
    // f may hold references to the caller's locals; joining here keeps them valid and makes its
    // results visible to the caller.
    worker.join();
}

// A tmpfs of a few pages, mounted for the life of the object.
class TinyFileSystem {
public:
    explicit TinyFileSystem(const std::string& path) : m_path(path)
    {
        // Any condition that does not hold leaves the object unmounted instead of failing, so
        // callers must ask Mounted(). The 16k limit is four pages of 4 KiB.
        m_mounted = !path.empty() && geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~TinyFileSystem()
    {
        // A lazy unmount detaches the tree even while something in it is still open, so a failed
        // test does not leave the mount behind.
        if (m_mounted)
            umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

TEST(JsonFile, PrettyPrintsByKeyWithoutFinalLineBreak)
{
    TempDir dir;
    auto b = BroadcasterTestPeer::Make(dir.Path());
    nlohmann::json document;
    document["b"] = nlohmann::json::array({1, nlohmann::json::object(), nlohmann::json::array()});
    document["a"] = "\xc3\xa9t\xc3\xa9 \"q\"";
    document["Z"] = nullptr;
    document["c"] = {{"n", -3}, {"u", 7u}};

    ASSERT_TRUE(Access::Write(*b, "doc.json", document));
    EXPECT_EQ(ReadFile(dir.File("doc.json")), "{\n"
                                              "    \"Z\": null,\n"
                                              "    \"a\": \"\xc3\xa9t\xc3\xa9 \\\"q\\\"\",\n"
                                              "    \"b\": [\n"
                                              "        1,\n"
                                              "        {},\n"
                                              "        []\n"
                                              "    ],\n"
                                              "    \"c\": {\n"
                                              "        \"n\": -3,\n"
                                              "        \"u\": 7\n"
                                              "    }\n"
                                              "}");
}

TEST(JsonFile, InvalidUtf8BytesBecomeReplacementCharacters)
{
    TempDir dir;
    auto b = BroadcasterTestPeer::Make(dir.Path());
    nlohmann::json document;
    // 0xff can never occur in UTF-8 and the final 0xc3 lacks its second byte, so each turns into
    // ef bf bd. The literal is split because "b" would otherwise be read as another hex digit of
    // \xff.
    document["bad"] = "a\xff" "b\xc3";
    document["good"] = "\xe2\x82\xac \xf0\x9f\x8e\xa5";
    // Keys are repaired like values: 0x80 is a continuation byte with nothing before it.
    document["key\x80"] = "";

    ASSERT_TRUE(Access::Write(*b, "doc.json", document));
    const std::string text = ReadFile(dir.File("doc.json"));
    EXPECT_EQ(text, "{\n"
                    "    \"bad\": \"a\xef\xbf\xbd" "b\xef\xbf\xbd\",\n"
                    "    \"good\": \"\xe2\x82\xac \xf0\x9f\x8e\xa5\",\n"
                    "    \"key\xef\xbf\xbd\": \"\"\n"
                    "}");
    // The parser throws on invalid UTF-8, so getting past this line shows that the repaired text
    // can be read back.
    const nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed.at("good"), document.at("good"));
}

TEST(JsonFile, EmptyDirectoryWritesNothingAndRefusedPathIsReported)
{
    TempDir dir;
    PrintCapture print;
    auto b = BroadcasterTestPeer::Make("");
    EXPECT_FALSE(Access::Write(*b, "doc.json", nlohmann::json::object()));
    EXPECT_FALSE(BroadcasterTestPeer::WriteAllFiles(*b));
    EXPECT_TRUE(print.Messages().empty());

    // A directory path through a regular file cannot be created.
    WriteText(dir.File("plain"), "x");
    BroadcasterTestPeer::SetConfigDir(*b, dir.File("plain") + "/");
    EXPECT_FALSE(Access::Write(*b, "doc.json", nlohmann::json::object()));

    // Comparing the whole list also proves that the refused write printed exactly one message.
    EXPECT_EQ(print.Messages(), std::vector<std::string>{"Can not write configuration file " + dir.File("plain") +
                                                         "/doc.json: Nmos::CreateFile refused it"});
    EXPECT_EQ(testsupport::DirectoryEntries(dir.Path()), std::set<std::string>{"plain"});
}

TEST(JsonFile, UnwritableDirectoryKeepsThePreviousFile)
{
    TempDir dir;
    const std::string config = dir.File("config/");
    ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
    WriteText(config + "doc.json", "previous");
    // Without write permission no entry can be added to the directory, though doc.json itself
    // could still be overwritten in place. The test thus shows that the writer needs its temporary
    // file and does not fall back to the old one.
    ASSERT_EQ(chmod(config.c_str(), 0555), 0);

    PrintCapture print;
    auto b = BroadcasterTestPeer::Make(config);
    // Starts as true so that the check below fails if the worker gives up before it reaches the
    // write.
    bool written = true;
    WithoutPermissionOverride([&] { written = Access::Write(*b, "doc.json", {{"new", true}}); });
    chmod(config.c_str(), 0755);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(config + "doc.json"), "previous");
    EXPECT_EQ(testsupport::DirectoryEntries(config), std::set<std::string>{"doc.json"});
    EXPECT_EQ(print.Messages(), std::vector<std::string>{"Can not write configuration file " + config +
                                                         "doc.json: create temporary file failed: Permission denied"});
}

// A full disk, for real on a tiny tmpfs (root only) and injected (always).
class FullFileSystem : public ::testing::TestWithParam<bool> {};

TEST_P(FullFileSystem, KeepsThePreviousFileAndLeavesNoEmptyOne)
{
    TempDir dir;
    const std::string config = dir.File("tiny/");
    ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
    const bool real = GetParam();
    TinyFileSystem tiny(real ? config : std::string());
    if (real && !tiny.Mounted())
        GTEST_SKIP() << "needs root to mount a tmpfs; the injected case covers the same";

    // Must come after the mount, which would otherwise hide the file.
    WriteText(config + "doc.json", "previous");
    auto b = BroadcasterTestPeer::Make(config);
    // Armed in both cases but effective only when the table is installed below. With no call
    // number every write under config fails, so both documents meet the error.
    testsupport::InjectedFileOps::Fail("write", config, ENOSPC);
    if (!real)
        BroadcasterTestPeer::SetFileOps(*b, &testsupport::InjectedFileOps::Ops());
    // 64 KiB cannot fit into the 16 KiB file system, so the real case runs out of space too.
    const nlohmann::json big = {{"blob", std::string(64 * 1024, 'x')}};

    PrintCapture print;
    // The listing includes the descriptor used to read /proc/self/fd itself. That one takes the
    // lowest free number, so the sets match if nothing leaked; one leaked descriptor turns
    // {0,1,2,3} into {0,1,2,3,4}.
    const std::set<std::string> descriptors = testsupport::OpenDescriptors();
    EXPECT_FALSE(Access::Write(*b, "doc.json", big));
    EXPECT_FALSE(Access::Write(*b, "fresh.json", big));

    EXPECT_EQ(testsupport::OpenDescriptors(), descriptors);
    EXPECT_EQ(ReadFile(config + "doc.json"), "previous");
    EXPECT_EQ(testsupport::DirectoryEntries(config), std::set<std::string>{"doc.json"});
    EXPECT_EQ(print.Messages(),
              (std::vector<std::string>{
                  "Can not write configuration file " + config + "doc.json: write failed: No space left on device",
                  "Can not write configuration file " + config + "fresh.json: write failed: No space left on device"}));
}

INSTANTIATE_TEST_SUITE_P(JsonFile, FullFileSystem, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Tmpfs" : "Injected");
                         });

// Each step of the replacement failing: the previous file (or none) stays,
// no temporary file and no descriptor is left, one message names the file,
// the step and the reason.
TEST(JsonFile, EachFailingStepKeepsThePreviousFileAndClosesTheDescriptor)
{
    // The step texts serve twice: InjectedFileOps compares them exactly, and the printed message
    // must contain them.
    struct Case {
        const char* step;
        int error;
    } const cases[] = {
        {"create temporary file", EMFILE}, {"set permissions", EPERM}, {"write", EIO},
        {"flush", EIO},                    {"close", EDQUOT},          {"rename", EBUSY},
    };
    for (const Case& c : cases) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.step) + (existing ? ", existing file" : ", new file"));
            TempDir dir;
            if (existing)
                WriteText(dir.File("doc.json"), "previous");
            auto b = BroadcasterTestPeer::Make(dir.Path());
            BroadcasterTestPeer::SetFileOps(*b, &testsupport::InjectedFileOps::Ops());
            // "doc.json" occurs both in the temporary name, which the earlier steps are matched
            // by, and in the target path, which the rename is matched by.
            testsupport::InjectedFileOps::Fail(c.step, "doc.json", c.error);

            PrintCapture print;
            const std::set<std::string> descriptors = testsupport::OpenDescriptors();
            EXPECT_FALSE(Access::Write(*b, "doc.json", {{"new", true}}));

            EXPECT_EQ(testsupport::OpenDescriptors(), descriptors);
            EXPECT_EQ(testsupport::DirectoryEntries(dir.Path()),
                      existing ? std::set<std::string>{"doc.json"} : std::set<std::string>{});
            if (existing) {
                EXPECT_EQ(ReadFile(dir.File("doc.json")), "previous");
            }
            EXPECT_EQ(print.Messages(), std::vector<std::string>{"Can not write configuration file " +
                                                                 dir.File("doc.json") + ": " + c.step +
                                                                 " failed: " + std::strerror(c.error)});
        }
    }
}

TEST(JsonFile, FailedDirectorySyncIsReportedWithTheNewFileInPlace)
{
    TempDir dir;
    WriteText(dir.File("doc.json"), "previous");
    auto b = BroadcasterTestPeer::Make(dir.Path());
    BroadcasterTestPeer::SetFileOps(*b, &testsupport::InjectedFileOps::Ops());
    testsupport::InjectedFileOps::Fail("flush directory", "", EIO);

    PrintCapture print;
    // False does not mean unchanged here: the rename has already happened when the directory sync
    // fails, so the new content is in place.
    EXPECT_FALSE(Access::Write(*b, "doc.json", nlohmann::json::object()));
    EXPECT_EQ(ReadFile(dir.File("doc.json")), "{}");
    EXPECT_EQ(testsupport::DirectoryEntries(dir.Path()), std::set<std::string>{"doc.json"});
    // Drops the trailing slash, as the synced directory is named without one: "/tmp/x/" becomes
    // "/tmp/x".
    const std::string synced = dir.Path().substr(0, dir.Path().size() - 1);
    EXPECT_EQ(testsupport::InjectedFileOps::SyncedDirectories(), std::vector<std::string>{synced});
    EXPECT_EQ(print.Messages(), std::vector<std::string>{"Can not write configuration files in " + synced +
                                                         ": flush directory failed: Input/output error"});
}

// The directory whose entry is synced, also for a file directly under "/".
TEST(JsonFile, DirectoryAndTemporaryNameOfAPath)
{
    // The temporary file shares the target's directory, so the rename stays within one file
    // system. mkstemp requires the six final X characters and replaces them.
    struct Case {
        const char* path;
        const char* directory;
        const char* temporary;
    } const cases[] = {
        {"/node.json", "/", "/.node.json.vantoro-tmp-XXXXXX"},
        {"/var/opt/vantoro/config/json/node.json", "/var/opt/vantoro/config/json",
         "/var/opt/vantoro/config/json/.node.json.vantoro-tmp-XXXXXX"},
        {"dir/node.json", "dir", "dir/.node.json.vantoro-tmp-XXXXXX"},
        {"node.json", ".", ".node.json.vantoro-tmp-XXXXXX"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Nmos::DirectoryOf(c.path), c.directory) << c.path;
        EXPECT_EQ(Nmos::TemporaryPatternOf(c.path), c.temporary) << c.path;
    }
}

TEST(JsonFile, ReplacementKeepsTheFileMode)
{
    TempDir dir;
    auto b = BroadcasterTestPeer::Make(dir.Path());
    // Longer than "{}", so overwriting without truncation would leave a tail that the last check
    // finds.
    WriteText(dir.File("doc.json"), "previous, and longer than the new document");
    // mkstemp creates files with mode 0600, so finding 0640 afterwards shows that the mode was
    // carried over.
    ASSERT_EQ(chmod(dir.File("doc.json").c_str(), 0640), 0);

    ASSERT_TRUE(Access::Write(*b, "doc.json", nlohmann::json::object()));
    struct stat info {};
    ASSERT_EQ(stat(dir.File("doc.json").c_str(), &info), 0);
    // The mask removes the file type bits: 0100640 & 07777 is 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(dir.File("doc.json")), "{}");
}

} // namespace
