// The "files" event: exactly the configuration files whose bytes a step
// changed, directly on a directory and end to end over a re-registration.

#include "host/watch/FileWatch.h"

#include "recorder/Sha256.h"
#include "tests/host/HostProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using hosttest::HostRun;
using hosttest::RunNmosHost;
using Json = nlohmann::ordered_json;

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(FileWatch, ListsCreatedReplacedAndRemovedFilesButNotSameBytesRewritten)
{
    testsupport::TempDir dir;
    Write(dir.File("keep.json"), "{}\n");
    Write(dir.File("change.json"), "{\"a\": 1}\n");
    Write(dir.File("gone.json"), "x\n");
    nmoshost::FileWatch watch(dir.Path(), 1024);
    EXPECT_EQ(nmoshost::Json::array(), watch.Changes());

    Write(dir.File("keep.json"), "{}\n"); // rewritten, same bytes
    Write(dir.File("change.json"), "{\"a\": 2}\n");
    std::filesystem::remove(dir.File("gone.json"));
    Write(dir.File("new.json"), "[]\n");
    Write(dir.File(".new.json.XXXXXX"), "temporary"); // the writer's temporary file
    const nmoshost::Json changes = watch.Changes();
    ASSERT_EQ(3u, changes.size()) << changes.dump();
    EXPECT_EQ("change.json", changes[0].at("name"));
    EXPECT_EQ("replaced", changes[0].at("change"));
    EXPECT_EQ(9, changes[0].at("size"));
    EXPECT_EQ(vantoro::Sha256Hex("{\"a\": 2}\n"), changes[0].at("sha256"));
    EXPECT_EQ("--- a/change.json\n+++ b/change.json\n@@ -1 +1 @@\n-{\"a\": 1}\n+{\"a\": 2}\n", changes[0].at("diff"));
    EXPECT_FALSE(changes[0].contains("diff_cut"));
    EXPECT_EQ("removed", changes[1].at("change"));
    EXPECT_EQ("gone.json", changes[1].at("name"));
    EXPECT_EQ(0, changes[1].at("size"));
    EXPECT_FALSE(changes[1].contains("sha256"));
    EXPECT_EQ("created", changes[2].at("change"));
    EXPECT_EQ("new.json", changes[2].at("name"));
    // Once told, a change is not told again.
    EXPECT_EQ(nmoshost::Json::array(), watch.Changes());
}

TEST(FileWatch, WithoutDiffsThereIsNoDiffMemberAndACutDiffSaysSo)
{
    testsupport::TempDir dir;
    nmoshost::FileWatch plain(dir.Path(), 0);
    nmoshost::FileWatch capped(dir.Path(), 30);
    Write(dir.File("big.json"), std::string(200, 'x') + "\n" + std::string(200, 'y') + "\n");
    EXPECT_FALSE(plain.Changes()[0].contains("diff"));
    const nmoshost::Json change = capped.Changes()[0];
    EXPECT_EQ(true, change.at("diff_cut"));
    EXPECT_LE(change.at("diff").get<std::string>().size(), 30u);
}

std::map<std::string, std::string> Hashes(const std::string& dir)
{
    std::map<std::string, std::string> hashes;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        hashes[entry.path().filename().string()] = *vantoro::Sha256OfFile(entry.path().string());
    return hashes;
}

HostRun RunWithFiles(const std::string& configDir, const std::string& scenario)
{
    std::vector<std::string> args = hosttest::TestingArgs(configDir);
    args.insert(args.end(), {"--scenario", scenario, "--files", "-q"});
    return RunNmosHost(args);
}

// A sender added while the node runs changes nothing on disk; the
// re-registration that follows rewrites all thirteen files, and "files"
// names exactly those whose bytes differ from the first start's.
TEST(FileWatch, AReRegisterAfterAStructuralChangeShowsExactlyTheChangedFiles)
{
    testsupport::TempDir scratch;
    testsupport::TempDir startOnly;
    ASSERT_EQ(0, RunWithFiles(startOnly.Path(), hosttest::ExamplePath("empty-scenario.json")).exitCode);
    const std::map<std::string, std::string> before = Hashes(startOnly.Path());
    ASSERT_EQ(13u, before.size());

    Write(scratch.File("scenario.json"),
          R"([{"update_video_sender": {"op": "add", "record": {"device": "dev1", "label": "vs2",
                                                              "interface_bindings": ["eth0", "eth1"]}}},
              {"re_register": {}}])");
    testsupport::TempDir config;
    const HostRun run = RunWithFiles(config.Path(), scratch.File("scenario.json"));
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::map<std::string, std::string> after = Hashes(config.Path());

    std::map<std::string, std::string> changed;
    for (const auto& file : after) {
        if (before.at(file.first) != file.second)
            changed.insert(file);
    }
    ASSERT_TRUE(changed.count("product.json"));

    std::map<std::size_t, Json> filesByStep;
    for (const Json& event : hosttest::Events(run.out, "files"))
        filesByStep[event.at("step").get<std::size_t>()] = event.at("files");
    EXPECT_EQ(0u, filesByStep.count(1)) << "adding a record writes no file";
    ASSERT_EQ(1u, filesByStep.count(2)) << run.out;
    std::map<std::string, std::string> told;
    for (const Json& file : filesByStep.at(2)) {
        EXPECT_EQ("replaced", file.at("change"));
        told[file.at("name")] = file.at("sha256");
    }
    EXPECT_EQ(changed, told);
    ASSERT_EQ(1u, filesByStep.count(0));
    EXPECT_EQ(13u, filesByStep.at(0).size()) << "the first start creates every file";
}

} // namespace
