// A start of a large device split in its two shares: the plug-in writing
// the thirteen configuration files, and the simulated node reading them and
// creating its resources (create, apply, finish; no threads run).

#include "bench/BenchModel.h"

#include "vantoro/nmos.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using bench::Model;
using bench::ScratchDir;

void Counters(benchmark::State& state, const std::string& dir)
{
    state.counters["resources"] = static_cast<double>(state.range(0));
    state.counters["file_bytes"] = bench::FileBytes(dir);
}

// The plug-in's share: what StartNmos writes before the node starts.
void BM_StartFiles(benchmark::State& state)
{
    ScratchDir dir;
    if (!bench::HaveDir(state, dir))
        return;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Model(dir.Path(), state.range(0));
    for (auto _ : state)
        bench::WriteFilesAfresh(*b);
    Counters(state, dir.Path());
}
BENCHMARK(BM_StartFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The simulated node's share: its configuration from those files.
void BM_NodeConfigure(benchmark::State& state)
{
    ScratchDir dir;
    if (!bench::HaveDir(state, dir))
        return;
    {
        std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Model(dir.Path(), state.range(0));
        bench::WriteFilesAfresh(*b);
    }
    const std::string config = dir.Path() + "config.json";
    for (auto _ : state) {
        vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(nullptr);
        const bool configured = vantoro::nmos::nmos_node_apply_config_from_file(node, config) &&
                                vantoro::nmos::nmos_node_finish_config(node);
        state.PauseTiming();
        vantoro::nmos::nmos_node_destroy(node);
        state.ResumeTiming();
        if (!configured)
            state.SkipWithError("the node refused the files");
    }
    Counters(state, dir.Path());
}
BENCHMARK(BM_NodeConfigure)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
