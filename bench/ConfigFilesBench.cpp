// Writing the thirteen configuration files, the resource listing alone and
// product.json for growing resource models: one device per ten senders and
// receivers. Each must grow linearly with the number of resources, and
// product.json is compared with a plain dump of the same document followed
// by the same atomic replace (temporary file, fsync, rename, directory
// fsync).

#include "bench/BenchModel.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {
struct BenchTag {};
} // namespace

namespace Nmos {
template <>
class TestAccess<BenchTag> {
public:
    // What StopNmos empties, so that every pass lists afresh.
    static void ForgetListing(VantoroNmosBroadcaster& b)
    {
        b.m_resourceNames.clear();
        b.ClearSenderReceiverResourceNames();
    }
    static nlohmann::json Listing(VantoroNmosBroadcaster& b) { return b.CreateResourcesJson(); }
    static bool Product(VantoroNmosBroadcaster& b) { return b.CreateProductJson(); }
};
} // namespace Nmos

using Access = Nmos::TestAccess<BenchTag>;
using bench::FileBytes;
using bench::Model;
using bench::ScratchDir;

namespace {

void SetCounters(benchmark::State& state, double bytes)
{
    const double resources = static_cast<double>(state.range(0));
    state.SetComplexityN(state.range(0));
    state.counters["resources"] = resources;
    state.counters["file_bytes"] = bytes;
    state.counters["bytes_per_s"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s_per_resource"] = benchmark::Counter(
        resources, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Lists afresh and writes with write on every pass; bytes gives what was
// written.
template <class Write, class Bytes>
void WriteEveryPass(benchmark::State& state, Write write, Bytes bytes)
{
    ScratchDir dir;
    if (!bench::HaveDir(state, dir))
        return;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Model(dir.Path(), state.range(0));
    for (auto _ : state) {
        Access::ForgetListing(*b);
        if (!write(*b))
            state.SkipWithError("not written");
    }
    SetCounters(state, bytes(dir.Path()));
}

void BM_WriteAllFiles(benchmark::State& state)
{
    WriteEveryPass(
        state,
        [](Nmos::VantoroNmosBroadcaster& b) {
            Nmos::BroadcasterTestPeer::WriteAllFiles(b);
            return true;
        },
        FileBytes);
}
BENCHMARK(BM_WriteAllFiles)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The listing as product.json builds it (each entry written as its text), with
// no directory to write into.
void BM_ResourceListing(benchmark::State& state)
{
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Model("", state.range(0));
    for (auto _ : state) {
        Access::ForgetListing(*b);
        benchmark::DoNotOptimize(Access::Product(*b));
    }
    Access::ForgetListing(*b);
    SetCounters(state, static_cast<double>(Access::Listing(*b).dump(4).size()));
}
BENCHMARK(BM_ResourceListing)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ProductJson(benchmark::State& state)
{
    WriteEveryPass(state, Access::Product, [](const std::string& dir) {
        struct stat info {};
        stat((dir + "product.json").c_str(), &info);
        return static_cast<double>(info.st_size);
    });
}
BENCHMARK(BM_ProductJson)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

bool SyncDirectory(const std::string& dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// The floor: the finished document dumped once and replaced atomically.
bool DumpAndReplace(const nlohmann::json& document, const std::string& dir)
{
    const std::string text = document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string temp = dir + ".product.json.XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0644) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), (dir + "product.json").c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok && SyncDirectory(dir);
}

void BM_DumpAndReplace(benchmark::State& state)
{
    ScratchDir dir;
    if (!bench::HaveDir(state, dir))
        return;
    nlohmann::json document;
    {
        std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Model(dir.Path(), state.range(0));
        Access::Product(*b);
        std::ifstream in(dir.Path() + "product.json", std::ios::binary);
        document = nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (auto _ : state) {
        if (!DumpAndReplace(document, dir.Path()))
            state.SkipWithError("product.json not replaced");
    }
    struct stat info {};
    stat((dir.Path() + "product.json").c_str(), &info);
    SetCounters(state, static_cast<double>(info.st_size));
}
BENCHMARK(BM_DumpAndReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
