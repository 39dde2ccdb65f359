#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Target = int (*)(const uint8_t*, size_t);

std::vector<std::filesystem::path> CorpusFiles(const std::string& name)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VANTORO_SOURCE_DIR) + "/fuzz/corpus/" + name))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A broken invariant aborts the process, which fails the test.
void Replay(const std::string& corpus, Target target)
{
    const std::vector<std::filesystem::path> files = CorpusFiles(corpus);
    ASSERT_FALSE(files.empty()) << "no seeds in fuzz/corpus/" << corpus;
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(0, target(bytes.data(), bytes.size()));
    }
}

TEST(FuzzCorpusReplay, HostOperations) { Replay("host_operations", &fuzz::RunHostOperations); }

TEST(FuzzCorpusReplay, NodeMessages) { Replay("node_messages", &fuzz::RunNodeMessages); }

// Inputs past the end, empty and all-ones bytes are valid sessions too.
TEST(FuzzCorpusReplay, DegenerateInputs)
{
    const std::vector<uint8_t> ones(512, 0xff);
    EXPECT_EQ(0, fuzz::RunHostOperations(nullptr, 0));
    EXPECT_EQ(0, fuzz::RunHostOperations(ones.data(), ones.size()));
    EXPECT_EQ(0, fuzz::RunNodeMessages(nullptr, 0));
    EXPECT_EQ(0, fuzz::RunNodeMessages(ones.data(), ones.size()));
}

} // namespace
