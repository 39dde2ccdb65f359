#include "fuzz/FuzzTargets.h"

#include "fuzz/Harness.h"
#include "host/replay/RecordingFile.h"
#include "host/replay/ReplayPlan.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Target = int (*)(const uint8_t*, size_t);

// Reads unformatted bytes, so whitespace and line ends survive. A file that cannot be opened gives
// an empty vector and no error.
std::vector<uint8_t> Bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Directory iteration has no specified order; sorting makes runs and their failures repeatable. A
// missing directory throws.
std::vector<std::filesystem::path> CorpusFiles(const std::string& name)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VANTORO_SOURCE_DIR) + "/fuzz/corpus/" + name))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Tallies are compared as text, so one failure shows all six counters side by side.
std::string Describe(const fuzz::Tally& t)
{
    return "steps " + std::to_string(t.steps) + ", raised " + std::to_string(t.raised) + ", refused " +
           std::to_string(t.refused) + ", starts " + std::to_string(t.starts) + ", running " +
           std::to_string(t.running) + ", deliveries " + std::to_string(t.deliveries);
}

// The six numbers are positional and of one type, so a swapped pair would compile. The order is
// that of Describe: Of(15, 1, 0, 2, 1, 0) means 15 steps, 1 raised, 0 refused, 2 starts, 1
// running, 0 deliveries.
fuzz::Tally Of(unsigned long steps, unsigned long raised, unsigned long refused, unsigned long starts,
               unsigned long running, unsigned long deliveries)
{
    fuzz::Tally t;
    t.steps = steps;
    t.raised = raised;
    t.refused = refused;
    t.starts = starts;
    t.running = running;
    t.deliveries = deliveries;
    return t;
}

// Each seed still drives the session fuzz/make_seeds.py wrote it for (a
// broken invariant aborts the process, which fails the test). A change of
// the input decoding that turns the seeds into other sessions shows here:
// then run make_seeds.py again and check its seeds' tallies.
void Replay(const std::string& corpus, Target target, const std::map<std::string, fuzz::Tally>& expected)
{
    const std::vector<std::filesystem::path> files = CorpusFiles(corpus);
    std::vector<std::string> names;
    for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        names.push_back(name);
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = Bytes(file);
        target(bytes.data(), bytes.size());
        const auto want = expected.find(name);
        // Must be fatal, since the next line dereferences the iterator.
        ASSERT_NE(want, expected.end()) << "a seed without expectations";
        EXPECT_EQ(Describe(want->second), Describe(fuzz::LastTally()));
    }
    // Each file was found in the table and file names are unique, so equal counts mean that both
    // hold the same names.
    EXPECT_EQ(names.size(), expected.size()) << "a seed is missing from fuzz/corpus/" << corpus;
}

TEST(FuzzCorpusReplay, HostOperations)
{
    Replay("host_operations", &fuzz::RunHostOperations,
           {
               // the bad rate raises at the first start; without it the second runs
               {"enumeration_without_text", Of(15, 1, 0, 2, 1, 0)},
               {"full_session", Of(34, 0, 0, 2, 2, 0)},
               {"log_routing", Of(16, 0, 0, 1, 1, 0)},
               {"long_and_non_ascii", Of(4, 0, 0, 1, 1, 0)},
               // adds whose names hold a NUL byte are refused
               {"nul_name_add", Of(12, 0, 4, 0, 0, 0)},
               {"registry_refusals", Of(10, 0, 5, 0, 0, 0)},
               // the device tag push finds no node
               {"runtime_without_node", Of(25, 0, 1, 0, 0, 0)},
               {"single_leg_restarts", Of(8, 0, 0, 2, 2, 0)},
           });
}

// The same sessions without a node, each start written as the thirteen
// files one by one: the same records, refusals and raised exceptions,
// nothing running and nothing delivered.
TEST(FuzzCorpusReplay, HostRegistry)
{
    Replay("host_registry", &fuzz::RunHostRegistry,
           {
               // one writer of the first set raises at the bad rate
               {"enumeration_without_text", Of(39, 1, 0, 26, 0, 0)},
               // its device tag push finds no node
               {"full_session", Of(58, 0, 1, 26, 0, 0)},
               {"log_routing", Of(28, 0, 0, 13, 0, 0)},
               {"long_and_non_ascii", Of(16, 0, 0, 13, 0, 0)},
               // adds whose names hold a NUL byte are refused
               {"nul_name_add", Of(25, 0, 5, 0, 0, 0)},
               {"registry_refusals", Of(10, 0, 5, 0, 0, 0)},
               {"runtime_without_node", Of(25, 0, 1, 0, 0, 0)},
               {"single_leg_restarts", Of(32, 0, 0, 26, 0, 0)},
           });
}

TEST(FuzzCorpusReplay, NodeMessages)
{
    // Steps and deliveries may differ: "through_the_node" takes 7 steps for 5 deliveries.
    Replay("node_messages", &fuzz::RunNodeMessages,
           {
               {"named_resources", Of(4, 0, 0, 0, 0, 4)},
               {"peer_reports", Of(2, 0, 0, 0, 0, 2)},
               {"private_and_constraints", Of(3, 0, 0, 0, 0, 3)},
               {"through_the_node", Of(7, 0, 0, 0, 0, 5)},
               // no resource of the sample is named by them
               {"unnamed_resources", Of(5, 0, 0, 0, 0, 0)},
           });
}

TEST(FuzzCorpusReplay, HttpRequests)
{
    Replay("http_requests", &fuzz::RunHttpRequests,
           {
               // the bulk entry only stages
               {"bad_and_bulk", Of(5, 0, 0, 0, 0, 0)},
               // the 404s quote ids that are not UTF-8
               {"id_not_utf8", Of(2, 0, 0, 0, 0, 0)},
               {"immediate", Of(4, 0, 0, 0, 0, 2)},
               {"node_api", Of(6, 0, 0, 0, 0, 0)},
               // both are cancelled before they are due
               {"scheduled", Of(6, 0, 0, 0, 0, 0)},
           });
}

// steps: the answers read; running: the registries the node would use.
TEST(FuzzCorpusReplay, RegistryAnswers)
{
    Replay("registry_answers", &fuzz::RunRegistryAnswers,
           {
               {"two_registries", Of(7, 0, 0, 0, 2, 0)},
               // v1.2 only, and a port 0 with a priority that is no number
               {"unusable", Of(7, 0, 0, 0, 0, 0)},
           });
}

// Steps: the requests the node made; refused, those without an answer.
TEST(FuzzCorpusReplay, RegistryHttp)
{
    Replay("registry_http", &fuzz::RunRegistryHttp,
           {
               // The node's POST, the device cut short by a body past the
               // limit: not registered.
               {"garbage", Of(2, 0, 1, 0, 0, 0)},
               // A heartbeat 404, an update cut short, a DELETE answered
               // with bytes that are no HTTP.
               {"heartbeat_404", Of(5, 0, 2, 0, 1, 0)},
               // 200 on the first POST: a DELETE and the POST again.
               {"holds_from_before", Of(8, 0, 0, 0, 1, 0)},
               // "HTTP/oops", which libcurl alone would take as a 200.
               {"malformed_status_line", Of(1, 0, 1, 0, 0, 0)},
               {"takes_everything", Of(6, 0, 0, 0, 1, 0)},
           });
}

// The examples recorded with nmos-host --record (configuration folder and
// plug-in path as on a device), and one damaged by hand. Steps: what the
// replay would run.
TEST(FuzzCorpusReplay, RecordingReader)
{
    Replay("recording_reader", &fuzz::RunRecordingReader,
           {
               {"damaged_and_cut_in_start", Of(14, 0, 0, 0, 0, 0)},
               {"halt_node", Of(23, 0, 0, 0, 0, 0)},
               {"sample", Of(27, 0, 0, 0, 0, 0)},
               {"single_leg", Of(23, 0, 0, 0, 0, 0)},
           });
    // Two of the damaged seed's lines are skipped (a peer leg that is a
    // number, arguments nested 70 deep), and it ends inside the start.
    const std::string damaged =
        std::string(VANTORO_SOURCE_DIR) + "/fuzz/corpus/recording_reader/damaged_and_cut_in_start";
    const nmoshost::RecordingLines lines = nmoshost::ReadRecording(damaged);
    ASSERT_EQ(2u, lines.unreadable.size());
    EXPECT_EQ(4u, lines.unreadable[0].number);
    EXPECT_EQ("nested deeper than 64 levels", lines.unreadable[1].why);
    EXPECT_NE(0u, lines.cutLine);
    EXPECT_EQ(1u, nmoshost::PlanReplay(lines, damaged, "/tmp").tailMessages);
}

// Inputs past the end, empty and all-ones bytes are valid sessions too.
TEST(FuzzCorpusReplay, DegenerateInputs)
{
    const std::vector<uint8_t> ones(512, 0xff);
    fuzz::RunHostOperations(nullptr, 0);
    EXPECT_EQ(0u, fuzz::LastTally().steps);
    fuzz::RunHostOperations(ones.data(), ones.size());
    EXPECT_GT(fuzz::LastTally().steps, 0u);
    fuzz::RunHostRegistry(nullptr, 0);
    EXPECT_EQ(0u, fuzz::LastTally().steps);
    fuzz::RunHostRegistry(ones.data(), ones.size());
    EXPECT_GT(fuzz::LastTally().steps, 0u);
    fuzz::RunNodeMessages(nullptr, 0);
    EXPECT_EQ(0u, fuzz::LastTally().steps);
    fuzz::RunNodeMessages(ones.data(), ones.size());
    EXPECT_GT(fuzz::LastTally().steps, 0u);
    fuzz::RunHttpRequests(nullptr, 0);
    EXPECT_EQ(0u, fuzz::LastTally().steps);
    fuzz::RunHttpRequests(ones.data(), ones.size());
    EXPECT_GT(fuzz::LastTally().steps, 0u);
    fuzz::RunRegistryAnswers(nullptr, 0);
    EXPECT_EQ(0u, fuzz::LastTally().steps);
    fuzz::RunRegistryAnswers(ones.data(), ones.size());
    EXPECT_GT(fuzz::LastTally().steps, 0u);
}

// The invariants the targets rely on do fail.
TEST(FuzzHarnessDeathTest, BrokenInvariantsAbort)
{
    if (VANTORO_CROSSCOMPILING)
        GTEST_SKIP() << "a death test re-executes the program, which the emulated cross build cannot";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(fuzz::HostCall("Op", [] { throw std::logic_error("boom"); }),
                 "fuzz invariant broken: Op: undocumented exception: boom");
    EXPECT_DEATH(fuzz::HostCall("Op", [] { throw std::out_of_range("vector"); }),
                 "fuzz invariant broken: Op: undocumented std::out_of_range: vector");
    EXPECT_FALSE(fuzz::HostCall("Op", [] { throw std::out_of_range("map::at"); }));

    testsupport::TempDir dir;
    std::ofstream(dir.File("product.json")) << "{\"node\": ";
    EXPECT_DEATH(fuzz::CheckConfigFiles(dir.Path()), "product.json is not valid JSON");
    // Alone: the twelfth file a start writes.
    EXPECT_DEATH(fuzz::CheckConfigFiles(dir.Path(), nullptr, 1u << 11), "product.json is not valid JSON");
    std::ofstream(dir.File("product.json"), std::ios::trunc) << "{}";
    std::ofstream(dir.File(".product.json.Ab12Cd")) << "{";
    EXPECT_DEATH(fuzz::CheckConfigFiles(dir.Path()), "temporary file left behind");
}

// The targets check after a writer only the files their file calls saw
// being put in place: a start's writers are seen putting every one there,
// and nothing of theirs is left to sync or to clean up.
TEST(FuzzHarness, ScratchFileOpsNoteEveryFileAStartWrites)
{
    testsupport::TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    Nmos::BroadcasterTestPeer::SetFileOps(*b, &fuzz::ScratchFileOps());
    fuzz::TakeWrittenConfigFiles();
    ASSERT_TRUE(Nmos::BroadcasterTestPeer::WriteAllFiles(*b));
    EXPECT_EQ(fuzz::kAllConfigFiles, fuzz::TakeWrittenConfigFiles());
    EXPECT_EQ(0u, fuzz::TakeWrittenConfigFiles());
    fuzz::CheckConfigFiles(dir.Path());
}

} // namespace
