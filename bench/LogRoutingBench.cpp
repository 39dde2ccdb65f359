// The node library's print function against the floor for one complete line
// per message: a plain write() of the same line to a file.
#include "logging/LogFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr long kSizeLimit = 16777216;
// 100 bytes with its line end, as the logger passes it.
const std::string kMessage = std::string(99, 'm') + "\n";
// The same line as the print function writes it.
const std::string kLine = "ERROR 2026-12-22 16:00:00 " + kMessage;

// A fresh folder for one benchmark run, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantoro-bench-XXXXXX";
        if (mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    std::string File(const char* name) const { return m_path + "/" + name; }
    bool Ok() const { return !m_path.empty(); }

private:
    std::string m_path;
};

ScratchDir* g_dir = nullptr;
int g_fd = -1;

void BM_LibNmosPrint(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_dir = new ScratchDir;
        if (!g_dir->Ok())
            state.SkipWithError("no scratch folder");
        Nmos::EnableLogFile(g_dir->File("nmos.log"), kSizeLimit);
    }
    for (auto _ : state)
        Nmos::LibNmosPrint(3, "%s", kMessage.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLine.size()));
    if (state.thread_index() == 0) {
        Nmos::DisableLogFile();
        delete g_dir;
        g_dir = nullptr;
    }
}
BENCHMARK(BM_LibNmosPrint)->Threads(1)->Threads(4)->UseRealTime();

// The floor: the same lines, one write() each, appended to one file.
void BM_PlainWrite(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_dir = new ScratchDir;
        g_fd = g_dir->Ok() ? open(g_dir->File("plain.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
        if (g_fd < 0)
            state.SkipWithError("cannot open the file");
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(write(g_fd, kLine.data(), kLine.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLine.size()));
    if (state.thread_index() == 0) {
        close(g_fd);
        g_fd = -1;
        delete g_dir;
        g_dir = nullptr;
    }
}
BENCHMARK(BM_PlainWrite)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
