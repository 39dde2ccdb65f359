// The node library's print function against the floor for one complete line
// per message, a plain write() of the same line to a file, and against
// spdlog's size-limited file logger writing the same lines, each flushed.
#include "logging/LogFile.h"

#ifdef VANTORO_BENCH_HAVE_SPDLOG
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#endif

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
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

void BM_LogPrint(benchmark::State& state)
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
BENCHMARK(BM_LogPrint)->Threads(1)->Threads(4)->UseRealTime();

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

#ifdef VANTORO_BENCH_HAVE_SPDLOG
// The peer: spdlog's rotating file logger (16 MiB, one backup) with the same
// line layout ("error" is as long as "ERROR"), flushed after every line so
// that each line reaches the file before the call returns.
std::shared_ptr<spdlog::logger> g_spdlog;

void BM_Spdlog(benchmark::State& state)
{
    const std::string message(99, 'm'); // spdlog adds the line end
    if (state.thread_index() == 0) {
        g_dir = new ScratchDir;
        if (!g_dir->Ok())
            state.SkipWithError("no scratch folder");
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(g_dir->File("spdlog.log"), kSizeLimit, 1);
        g_spdlog = std::make_shared<spdlog::logger>("bench", sink);
        g_spdlog->set_pattern("%l %Y-%m-%d %H:%M:%S %v", spdlog::pattern_time_type::local);
        g_spdlog->flush_on(spdlog::level::trace);
    }
    for (auto _ : state)
        g_spdlog->error(message);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLine.size()));
    if (state.thread_index() == 0) {
        g_spdlog.reset();
        delete g_dir;
        g_dir = nullptr;
    }
}
BENCHMARK(BM_Spdlog)->Threads(1)->Threads(4)->UseRealTime();
#endif

} // namespace
