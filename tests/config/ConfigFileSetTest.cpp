// The thirteen files replaced as one set: order, failures that keep the
// previous set, and the sweep of temporary files a dead writer left.

#include "config/ConfigFileSet.h"

#include "tests/config/DirectoryEntries.h"
#include "tests/config/InjectedFileOps.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using Nmos::BroadcasterTestPeer;
using testsupport::DirectoryEntries;
using testsupport::InjectedFileOps;
using testsupport::PrintCapture;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// The order matters: it is the order in which renames and per-file messages are expected.
// config.json is the eleventh name, so a rename failing there comes after ten that succeeded.
const std::vector<std::string> kFiles = {
    "node.json",     "device.json", "source.json",  "flow.json",          "sender.json",
    "receiver.json", "input.json",  "output.json",  "sender_staged.json", "receiver_staged.json",
    "config.json",   "product.json", "system.json"};

// Text alone would not show that a file was left in place: a rename puts another inode under the
// name even when the text is equal. Comparing both tells the original file from an identical copy.
struct FileState {
    std::string text;
    ino_t inode = 0;
    bool operator==(const FileState& other) const { return text == other.text && inode == other.inode; }
};

// Names that do not exist are left out, so the size of the map tells how many are present. lstat
// looks at the entry itself, so a symbolic link standing in for a file would show up as another
// inode.
std::map<std::string, FileState> Snapshot(const TempDir& dir)
{
    std::map<std::string, FileState> files;
    for (const std::string& name : kFiles) {
        struct stat info {};
        if (::lstat(dir.File(name).c_str(), &info) == 0)
            files[name] = FileState{ReadFile(dir.File(name)), info.st_ino};
    }
    return files;
}

// A broadcaster whose files differ from the default ones in config.json,
// product.json and system.json.
std::unique_ptr<Nmos::VantoroNmosBroadcaster> Changed(const TempDir& dir)
{
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = BroadcasterTestPeer::Make(dir.Path());
    Nmos::GeneralConfig_t config;
    config.host_name = "changed";
    config.redundant_interfaces = true;
    b->SetGeneralConfig(config);
    Nmos::Device_t device;
    device.name = "cam";
    b->UpdateDevice(Nmos::UPDATE_ADD, device, false);
    return b;
}

// Adds a device with that many video senders: product.json then runs past
// the 1 MiB blocks it is written in.
void AddSenders(Nmos::VantoroNmosBroadcaster& b, int senders)
{
    if (senders == 0)
        return;
    Nmos::Device_t device;
    device.name = "big";
    ASSERT_TRUE(b.UpdateDevice(Nmos::UPDATE_ADD, device, false));
    for (int i = 0; i < senders; ++i) {
        Nmos::VideoSender_t sender;
        sender.device = "big";
        sender.label = "vs" + std::to_string(10000 + i);
        ASSERT_TRUE(b.UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
    }
}

// The count is of files that reported an error, not of files left unreplaced, which are all
// thirteen. One failure gives "1 of 13 could not be written".
std::string Kept(size_t failed)
{
    return "Configuration files not replaced: " + std::to_string(failed) +
           " of 13 could not be written, the previous files stay";
}

TEST(ConfigFileSet, EveryTemporaryIsWrittenBeforeTheRenamesInTheFixedOrder)
{
    TempDir dir;
    PrintCapture print;
    auto b = BroadcasterTestPeer::Make(dir.Path());
    BroadcasterTestPeer::SetFileOps(*b, &InjectedFileOps::Ops());
    // Without hard links the previous files cannot be kept aside; the set is
    // still replaced.
    ASSERT_TRUE(BroadcasterTestPeer::WriteAllFiles(*b));
    InjectedFileOps::Fail("link", "", EPERM);
    ASSERT_TRUE(BroadcasterTestPeer::WriteAllFiles(*b));

    std::vector<std::string> expected;
    for (const std::string& name : kFiles)
        expected.push_back(dir.File(name));
    EXPECT_EQ(InjectedFileOps::Renamed(), expected);
    ASSERT_EQ(InjectedFileOps::HiddenAtFirstRename().size(), 13u);
    for (const std::string& name : InjectedFileOps::HiddenAtFirstRename())
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.[a-z_]+\.json\.vantoro-tmp-[A-Za-z0-9]{6})"))) << name;
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::set<std::string>(kFiles.begin(), kFiles.end()));
    EXPECT_TRUE(print.Messages().empty());
}

// A file that cannot be staged or renamed leaves every file as it was (the
// same inodes: the renamed ones are put back) and nothing else behind; so
// does an empty file an old fault left where a document belongs.
TEST(ConfigFileSet, AnyFailingFileKeepsThePreviousSet)
{
    struct Case {
        const char* name;
        const char* step;
        const char* match; // "" for every file
        int error;
        std::vector<std::string> failing;
        int call = 0;                     // only that matching call fails; 0: every one
        int senders = 0;                  // of a generated device
        const char* emptyBefore = nullptr; // a previous file that is empty
    } const cases[] = {
        {"no space for system.json", "write", "system.json", ENOSPC,
         {"system.json: write failed: No space left on device"}},
        {"first rename", "rename", "node.json", EIO, {"node.json: rename failed: Input/output error"}},
        {"rename after ten", "rename", "config.json", EIO, {"config.json: rename failed: Input/output error"}},
        {"last rename", "rename", "system.json", EROFS, {"system.json: rename failed: Read-only file system"}},
        {"flush of every file", "flush", "", EIO, {}},
        // The later blocks would write well: only the first fails.
        {"first block of a large product.json", "write", "product.json", ENOSPC,
         {"product.json: write failed: No space left on device"}, 1, 500},
        {"empty product.json, system.json not written", "write", "system.json", ENOSPC,
         {"system.json: write failed: No space left on device"}, 0, 0, "product.json"},
        {"empty product.json, system.json not renamed", "rename", "system.json", EIO,
         {"system.json: rename failed: Input/output error"}, 0, 0, "product.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(BroadcasterTestPeer::WriteAllFiles(*BroadcasterTestPeer::Make(dir.Path())));
        if (c.emptyBefore)
            std::ofstream(dir.File(c.emptyBefore), std::ios::trunc);
        const std::map<std::string, FileState> previous = Snapshot(dir);
        ASSERT_EQ(previous.size(), 13u);

        auto b = Changed(dir);
        ASSERT_NO_FATAL_FAILURE(AddSenders(*b, c.senders));
        BroadcasterTestPeer::SetFileOps(*b, &InjectedFileOps::Ops());
        InjectedFileOps::Fail(c.step, c.match, c.error, c.call);
        PrintCapture print;
        EXPECT_FALSE(BroadcasterTestPeer::WriteAllFiles(*b));

        EXPECT_TRUE(Snapshot(dir) == previous);
        EXPECT_EQ(DirectoryEntries(dir.Path()), std::set<std::string>(kFiles.begin(), kFiles.end()));
        std::vector<std::string> expected;
        for (const std::string& failing : c.failing)
            expected.push_back("Can not write configuration file " + dir.Path() + failing);
        if (c.failing.empty()) {
            for (const std::string& name : kFiles)
                expected.push_back("Can not write configuration file " + dir.File(name) +
                                   ": flush failed: Input/output error");
        }
        expected.push_back(Kept(expected.size()));
        EXPECT_EQ(print.Messages(), expected);

        // The same broadcaster replaces the whole set once the fault is gone.
        InjectedFileOps::Fail("", "", 0);
        EXPECT_TRUE(BroadcasterTestPeer::WriteAllFiles(*b));
        const std::map<std::string, FileState> after = Snapshot(dir);
        EXPECT_NE(after.at("config.json").text, previous.at("config.json").text);
        if (c.senders > 0) {
            EXPECT_GT(after.at("product.json").text.size(), std::size_t(1) << 20) << "not written in blocks";
        }
    }
}

// write(2) may write less than it was given; the rest follows in later
// calls, and every file comes out as whole writes give it.
TEST(ConfigFileSet, ShortWritesStillGiveEveryByte)
{
    TempDir wholeDir;
    auto whole = Changed(wholeDir);
    ASSERT_NO_FATAL_FAILURE(AddSenders(*whole, 500));
    ASSERT_TRUE(BroadcasterTestPeer::WriteAllFiles(*whole));
    const std::map<std::string, FileState> expected = Snapshot(wholeDir);
    ASSERT_GT(expected.at("product.json").text.size(), std::size_t(1) << 20);

    TempDir dir;
    auto b = Changed(dir);
    ASSERT_NO_FATAL_FAILURE(AddSenders(*b, 500));
    BroadcasterTestPeer::SetFileOps(*b, &InjectedFileOps::Ops());
    InjectedFileOps::Fail("", "", 0);
    InjectedFileOps::ShortWrites(97); // shorter than the smallest file
    PrintCapture print;
    EXPECT_TRUE(BroadcasterTestPeer::WriteAllFiles(*b));
    InjectedFileOps::Fail("", "", 0);

    const std::map<std::string, FileState> cut = Snapshot(dir);
    ASSERT_EQ(cut.size(), 13u);
    for (const std::string& name : kFiles) {
        const std::string& got = cut.at(name).text;
        const std::string& want = expected.at(name).text;
        // Not EXPECT_EQ: gtest's diff of two large files takes gigabytes.
        const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
        EXPECT_TRUE(got == want) << name << ": " << got.size() << " bytes instead of " << want.size()
                                 << ", first difference at " << (differ.first - got.begin());
    }
    EXPECT_TRUE(print.Messages().empty());
}

// A file goes out in blocks of about 1 MiB: a part of a block or more on
// its own, the small ones gathered. A failed write of any block, the first
// as much as the last, keeps the previous file; without a fault the blocks
// give every part in order.
TEST(ConfigFileSet, AFailedWriteOfAnyBlockKeepsThePreviousFile)
{
    const std::string small(1000, 's');
    const std::string large((std::size_t(1) << 20) + 1, 'L');
    struct Shape {
        const char* name;
        std::vector<std::string_view> parts; // in three writes
    } const shapes[] = {
        {"small parts gathered", std::vector<std::string_view>(3000, small)},
        {"a large part between small ones", {"{\n", large, "\n}"}},
    };
    for (const Shape& shape : shapes) {
        std::string whole;
        for (const std::string_view part : shape.parts)
            whole.append(part.data(), part.size());
        for (int call = 0; call <= 3; ++call) {
            SCOPED_TRACE(std::string(shape.name) + (call == 0 ? ", no fault" : ", write " + std::to_string(call) + " fails"));
            TempDir dir;
            const std::string path = dir.File("product.json");
            std::ofstream(path) << "previous";
            InjectedFileOps::Fail(call == 0 ? "" : "write", "product.json", ENOSPC, call);
            PrintCapture print;
            Nmos::ConfigFileSet set(InjectedFileOps::Ops());
            EXPECT_EQ(call == 0, set.Stage(path, shape.parts));
            EXPECT_EQ(call == 0, set.Commit());
            InjectedFileOps::Fail("", "", 0);

            const std::string text = ReadFile(path);
            // Not EXPECT_EQ: gtest's diff of two large texts takes gigabytes.
            EXPECT_TRUE(text == (call == 0 ? whole : "previous")) << text.size() << " bytes";
            EXPECT_EQ(DirectoryEntries(dir.Path()), std::set<std::string>{"product.json"});
            if (call == 0) {
                EXPECT_TRUE(print.Messages().empty());
            } else {
                EXPECT_EQ(print.Messages(), std::vector<std::string>{"Can not write configuration file " + path +
                                                                     ": write failed: No space left on device"});
            }
        }
    }
}

TEST(ConfigFileSet, RefusalByCreateFileIsReportedAndReplacesNothing)
{
    TempDir dir;
    ASSERT_TRUE(BroadcasterTestPeer::WriteAllFiles(*BroadcasterTestPeer::Make(dir.Path())));
    // Nmos::CreateFile cannot open a directory standing where product.json
    // belongs.
    ASSERT_EQ(::unlink(dir.File("product.json").c_str()), 0);
    // The snapshot taken next records the directory's inode under product.json, so the later
    // comparison also requires the directory itself to stay.
    ASSERT_EQ(::mkdir(dir.File("product.json").c_str(), 0755), 0);
    const std::map<std::string, FileState> previous = Snapshot(dir);

    PrintCapture print;
    EXPECT_FALSE(BroadcasterTestPeer::WriteAllFiles(*Changed(dir)));

    EXPECT_TRUE(Snapshot(dir) == previous);
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::set<std::string>(kFiles.begin(), kFiles.end()));
    // Only the refused file is reported, yet the other twelve are not replaced either, as the
    // snapshot shows.
    EXPECT_EQ(print.Messages(),
              (std::vector<std::string>{"Can not write configuration file " + dir.File("product.json") +
                                            ": Nmos::CreateFile refused it",
                                        Kept(1)}));
}

// A host library whose Nmos::CreateFile creates the file it is asked about:
// a pass that fails leaves none of those empty files behind.
TEST(ConfigFileSet, EmptyFilesOfCreateFileAreRemovedWhenThePassFails)
{
    // The first two cases end the pass with a false result, the third with an exception; cleaning
    // up has to work on both ways out.
    struct Case {
        const char* name;
        const char* step;
        const char* match;
        bool throws;
    } const cases[] = {
        {"no space for system.json", "write", "system.json", false},
        {"rename after ten", "rename", "config.json", false},
        {"value without text", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // No earlier set is written here, so the directory starts empty and a failed pass must
        // leave it empty again.
        auto b = Changed(dir);
        if (c.throws) {
            Nmos::GeneralConfig_t config;
            // The cast makes an enumeration value that has no text, so the pass throws
            // std::out_of_range instead of reporting a file error.
            config.clocks = {{"clk", static_cast<Nmos::ClockType_e>(7)}};
            b->SetGeneralConfig(config);
        }
        BroadcasterTestPeer::SetFileOps(*b, &InjectedFileOps::Ops());
        InjectedFileOps::Fail(c.step, c.match, EIO);
        InjectedFileOps::CreateEmptyFiles();
        PrintCapture print;
        if (c.throws)
            EXPECT_THROW(BroadcasterTestPeer::WriteAllFiles(*b), std::out_of_range);
        else
            EXPECT_FALSE(BroadcasterTestPeer::WriteAllFiles(*b));
        EXPECT_EQ(DirectoryEntries(dir.Path()), std::set<std::string>{});
    }

    // Without a fault the empty files are replaced by the documents.
    TempDir dir;
    InjectedFileOps::Fail("", "", 0);
    InjectedFileOps::CreateEmptyFiles();
    auto b = BroadcasterTestPeer::Make(dir.Path());
    BroadcasterTestPeer::SetFileOps(*b, &InjectedFileOps::Ops());
    EXPECT_TRUE(BroadcasterTestPeer::WriteAllFiles(*b));
    // Empty text is not valid JSON, so this also catches an empty file that was never replaced by
    // its document.
    for (const std::string& name : kFiles)
        EXPECT_TRUE(nlohmann::json::accept(ReadFile(dir.File(name)))) << name;
    InjectedFileOps::Fail("", "", 0);
}

// The start goes on: the node runs from the previous complete set, which
// keeps the device on the network; but neither the start, nor ReRegister,
// nor the status says that the host's records are on the network. Once the
// fault is gone, StartNmos alone applies them.
TEST(ConfigFileSet, AStartWhoseFilesAreNotReplacedRunsThePreviousSetAndSaysSo)
{
    TempDir dir;
    ASSERT_TRUE(BroadcasterTestPeer::WriteAllFiles(*BroadcasterTestPeer::Make(dir.Path())));
    const std::map<std::string, FileState> previous = Snapshot(dir);

    vantoro::nmos::sim::setHeartbeatInterval(10);
    auto b = Changed(dir);
    Nmos::VideoSender_t sender;
    sender.device = "cam";
    sender.label = "vs";
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
    BroadcasterTestPeer::SetFileOps(*b, &InjectedFileOps::Ops());
    InjectedFileOps::Fail("write", "product.json", ENOSPC);
    const std::string stale = "StartNmos: the node runs the previous configuration files, not the current records; "
                              "remove the cause above, then call StartNmos again";
    Nmos::NmosBroadcaster::NmosStatus_t status;
    for (bool reRegister : {false, true}) {
        SCOPED_TRACE(reRegister ? "ReRegister" : "StartNmos");
        PrintCapture print;
        EXPECT_FALSE(reRegister ? b->ReRegister() : b->StartNmos());

        EXPECT_TRUE(Snapshot(dir) == previous);
        vantoro::nmos::Node* node = BroadcasterTestPeer::Node(*b);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->isRunning());
        EXPECT_TRUE(node->senders().empty());
        EXPECT_TRUE(print.Contains("TryWaitNmosRuning()937: Nmos is Runing"));
        EXPECT_TRUE(print.Contains(Kept(1)));
        ASSERT_FALSE(print.Messages().empty());
        EXPECT_EQ(print.Messages().back(), stale);
        // Several heartbeats: the node beats, but not with the host's records.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        EXPECT_FALSE(b->GetNmosStatus(status));
        EXPECT_FALSE(status.heartbeat);
    }

    InjectedFileOps::Fail("", "", 0);
    PrintCapture print;
    ASSERT_TRUE(b->StartNmos());
    vantoro::nmos::Node* node = BroadcasterTestPeer::Node(*b);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->getResourceWithName("video_sender_vs"), nullptr);
    EXPECT_NE(Snapshot(dir).at("product.json").text, previous.at("product.json").text);
    EXPECT_FALSE(print.Contains(stale));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!b->GetNmosStatus(status) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(status.heartbeat);
    // Applied: a further start does nothing, as ever.
    EXPECT_TRUE(b->StartNmos());
    EXPECT_EQ(BroadcasterTestPeer::Node(*b), node);
    b->StopNmos();
    vantoro::nmos::sim::setHeartbeatInterval(1000);
}

TEST(ConfigFileSet, StartRemovesOnlyItsOwnLeftoverTemporaryFiles)
{
    TempDir dir;
    TempDir outside;
    std::ofstream(outside.File("target")) << "outside";
    const std::vector<std::string> removed = {".node.json.vantoro-tmp-a1B2c3", ".system.json.vantoro-tmp-XXXXXX",
                                              ".receiver_staged.json.vantoro-tmp-000000"};
    std::vector<std::string> kept = {
        ".node.json.vantoro-tmp-a1B2c",     // five characters
        ".node.json.vantoro-tmp-a1B2c3d",   // seven
        ".node.json.vantoro-tmp-a1-2c3",    // not a letter or digit
        ".other.json.vantoro-tmp-abcdef",   // not one of the thirteen
        "node.json.vantoro-tmp-abcdef",     // no leading dot
        ".node.json.vantoro-tmpXabcdef",    // not the marker
        ".probe.abcdef",                    // someone else's
        ".product.json.backup",             // names a person chose
        ".config.json.ABCDEF",
        ".node.json.a1B2c3",
    };
    for (const std::string& name : removed)
        std::ofstream(dir.File(name)) << "{\"left\":";
    for (const std::string& name : kept)
        std::ofstream(dir.File(name)) << "kept";
    // Of the plug-in's pattern but another user's: not this plug-in's.
    if (::geteuid() == 0) {
        const std::string other = ".flow.json.vantoro-tmp-Other1";
        std::ofstream(dir.File(other)) << "kept";
        ASSERT_EQ(::chown(dir.File(other).c_str(), 12345, 12345), 0);
        kept.push_back(other);
    }
    // Neither followed nor removed.
    ASSERT_EQ(::symlink(outside.File("target").c_str(), dir.File(".flow.json.vantoro-tmp-zzzzzz").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File(".sender.json.vantoro-tmp-qqqqqq").c_str(), 0755), 0);
    std::ofstream(dir.File(".sender.json.vantoro-tmp-qqqqqq/.node.json.vantoro-tmp-a1B2c3")) << "inside";

    PrintCapture print;
    auto b = BroadcasterTestPeer::Make(dir.Path());
    ASSERT_TRUE(b->StartNmos());
    b->StopNmos();

    std::set<std::string> expected(kFiles.begin(), kFiles.end());
    expected.insert(kept.begin(), kept.end());
    expected.insert({".flow.json.vantoro-tmp-zzzzzz", ".sender.json.vantoro-tmp-qqqqqq"});
    EXPECT_EQ(DirectoryEntries(dir.Path()), expected);
    for (const std::string& name : kept)
        EXPECT_EQ(ReadFile(dir.File(name)), "kept") << name;
    EXPECT_EQ(ReadFile(outside.File("target")), "outside");
    EXPECT_EQ(ReadFile(dir.File(".sender.json.vantoro-tmp-qqqqqq/.node.json.vantoro-tmp-a1B2c3")), "inside");
}

TEST(ConfigFileSet, TemporaryNamesOfTheThirteen)
{
    const std::vector<std::string> names = {"node.json", "sender_staged.json"};
    EXPECT_TRUE(Nmos::IsTemporaryName(".node.json.vantoro-tmp-Ab9XyZ", names));
    EXPECT_TRUE(Nmos::IsTemporaryName(".sender_staged.json.vantoro-tmp-XXXXXX", names));
    for (const char* other :
         {".node.json.vantoro-tmp-Ab9Xy", ".node.json.vantoro-tmp-Ab9XyZ1", ".node.json.vantoro-tmp-Ab9Xy.",
          ".node.json.vantoro-tmp-Ab9X\xc3\xa9", "..node.json.vantoro-tmp-Ab9XyZ", ".node.jsonAvantoro-tmp-Ab9XyZ",
          ".flow.json.vantoro-tmp-Ab9XyZ", ".node.json.vantoro-tmpAAb9XyZ", ".node.json.Ab9XyZ", ".node.json.backup",
          "", "."})
        EXPECT_FALSE(Nmos::IsTemporaryName(other, names)) << other;
}

} // namespace

// What the set reports as staged decides whether a start returns memory to
// the system: the bytes of the files it holds, not of those it gave up.
TEST(ConfigFileSet, StagedBytesCountOnlyTheFilesItHolds)
{
    TempDir dir;
    PrintCapture print;
    InjectedFileOps::Fail("write", "flow.json", ENOSPC);
    Nmos::ConfigFileSet set(InjectedFileOps::Ops());
    EXPECT_EQ(set.StagedBytes(), 0u);
    // The pieces are 2, 11 and 1 bytes long and count together as one file of 14 bytes.
    ASSERT_TRUE(set.Stage(dir.File("node.json"), std::vector<std::string_view>{"{\n", "    \"a\": 1\n", "}"}));
    // The 4096 bytes of this failed file must not be counted, and its failure must not keep
    // device.json from being staged next.
    EXPECT_FALSE(set.Stage(dir.File("flow.json"), std::string(4096, ' ')));
    ASSERT_TRUE(set.Stage(dir.File("device.json"), std::string("{}")));
    // 14 bytes of node.json and 2 of device.json make 16.
    EXPECT_EQ(set.StagedBytes(), 2u + 11u + 1u + 2u);
    InjectedFileOps::Fail("", "", 0);
}
