// nmos-host on a 10,000-resource device against what it cannot avoid:
// - BM_NmosHostNoStart (--no-start: read, check and set up the device, no
//   node) against BM_ParseDevice, nlohmann alone reading and parsing the
//   same file; its counter peak_per_device_byte is the peak resident size
//   above that of the same run on the built-in sample device, per byte of
//   the device file;
// - BM_NmosHostSampleNoStart, the same on the built-in sample device: the
//   process's start, the plug-in's loading and a dozen calls, which the
//   10,000-resource run pays too;
// - BM_NmosHostShare, a whole run (start and stop) with its counter
//   whole_over_share: the whole run over its part after the set-up (the
//   whole run less the --no-start run), which is the plug-in's and the
//   simulated node's own.

#include "bench/NmosHostRun.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Files {
    std::string dir, device, scenario, config;
    double deviceBytes = 0;
};

const Files& Scratch()
{
    static const Files files = [] {
        Files f;
        char pattern[] = "/tmp/vantoro-host-bench.XXXXXX";
        f.dir = ::mkdtemp(pattern);
        f.device = f.dir + "/device.json";
        f.scenario = f.dir + "/scenario.json";
        f.config = f.dir + "/config/";
        std::ofstream(f.device) << bench::DeviceJson(10000).dump();
        std::ofstream(f.scenario) << "[]";
        struct stat info {};
        if (::stat(f.device.c_str(), &info) == 0)
            f.deviceBytes = static_cast<double>(info.st_size);
        return f;
    }();
    return files;
}

bench::HostRun NoStart(bool sample)
{
    const Files& f = Scratch();
    return sample ? bench::RunNmosHost(f.config, {"--scenario", f.scenario, "--no-start"})
                  : bench::RunNmosHost(f.config, {"--device", f.device, "--scenario", f.scenario, "--no-start"});
}

void BM_ParseDevice(benchmark::State& state)
{
    const std::string path = Scratch().device;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        nlohmann::json device = nlohmann::json::parse(text.str());
        benchmark::DoNotOptimize(device);
    }
}
BENCHMARK(BM_ParseDevice)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NmosHostNoStart(benchmark::State& state)
{
    double peak = 0;
    for (auto _ : state) {
        const bench::HostRun run = NoStart(false);
        if (!run.ok) {
            state.SkipWithError("nmos-host --no-start failed");
            return;
        }
        peak = run.peakBytes;
    }
    const bench::HostRun sample = NoStart(true);
    if (!sample.ok) {
        state.SkipWithError("nmos-host --no-start on the sample failed");
        return;
    }
    state.counters["peak_mb"] = peak / 1048576.0;
    state.counters["peak_per_device_byte"] = (peak - sample.peakBytes) / Scratch().deviceBytes;
}
BENCHMARK(BM_NmosHostNoStart)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NmosHostSampleNoStart(benchmark::State& state)
{
    for (auto _ : state) {
        if (!NoStart(true).ok) {
            state.SkipWithError("nmos-host --no-start on the sample failed");
            return;
        }
    }
}
BENCHMARK(BM_NmosHostSampleNoStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NmosHostShare(benchmark::State& state)
{
    const Files& f = Scratch();
    double whole = 0, setup = 0;
    for (auto _ : state) {
        const bench::HostRun run = bench::RunNmosHost(f.config, {"--device", f.device, "--scenario", f.scenario});
        const bench::HostRun before = NoStart(false);
        if (!run.ok || !before.ok) {
            state.SkipWithError("nmos-host failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        whole += run.seconds;
        setup += before.seconds;
    }
    state.counters["whole_over_share"] = whole > setup ? whole / (whole - setup) : 0;
}
BENCHMARK(BM_NmosHostShare)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
