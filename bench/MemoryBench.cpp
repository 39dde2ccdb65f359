// Peak resident memory of a start of a 10,000-resource device, against the
// size of the files it writes. Reported as counters (MB):
// - host_records: the host's records held by the broadcaster;
// - plugin_peak: what writing the thirteen files adds at its peak;
// - node_peak: what the simulated node adds at its peak while it reads and
//   applies the files, node_kept what it holds once configured;
// - nmos_host_peak: peak resident size of a whole nmos-host run on the same
//   device (start and stop), and its ratio to the files' size.
// The in-process phases reset the kernel's high-water mark between them
// (/proc/self/clear_refs), so each peak is the phase's own.

#include "bench/BenchModel.h"
#include "bench/NmosHostRun.h"

#include "vantoro/nmos.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using bench::Model;
using bench::ScratchDir;

constexpr double kMb = 1024.0 * 1024.0;

// A field of /proc/self/status in bytes.
double StatusBytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            std::istringstream value(line.substr(prefix.size()));
            double kb = 0;
            value >> kb;
            return kb * 1024.0;
        }
    }
    return 0;
}

bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// Peak resident bytes of one nmos-host run; 0 when it did not run cleanly.
double NmosHostPeak(const std::string& dir, long resources, double& fileBytes)
{
    const std::string deviceFile = dir + "device.in";
    const std::string scenarioFile = dir + "scenario.in";
    const std::string configDir = dir + "config/";
    std::ofstream(deviceFile) << bench::DeviceJson(resources).dump();
    std::ofstream(scenarioFile) << "[]";
    const bench::HostRun run = bench::RunNmosHost(configDir, {"--device", deviceFile, "--scenario", scenarioFile});
    if (!run.ok)
        return 0;
    fileBytes = bench::FileBytes(configDir);
    for (const char* file : bench::kFiles)
        unlink((configDir + file).c_str());
    rmdir(configDir.c_str());
    unlink(deviceFile.c_str());
    unlink(scenarioFile.c_str());
    return run.peakBytes;
}

void BM_PeakMemory(benchmark::State& state)
{
    ScratchDir dir;
    if (!bench::HaveDir(state, dir))
        return;
    if (!ResetPeak()) {
        state.SkipWithError("no way to reset the peak");
        return;
    }
    double hostRecords = 0, pluginPeak = 0, nodePeak = 0, nodeKept = 0, files = 0;
    for (auto _ : state) {
        // What an earlier repetition freed must not count as already there.
        ::malloc_trim(0);
        const double start = StatusBytes("VmRSS");
        std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Model(dir.Path(), state.range(0));
        const double withRecords = StatusBytes("VmRSS");
        hostRecords = withRecords - start;

        ::malloc_trim(0);
        ResetPeak();
        bench::WriteFilesAfresh(*b);
        pluginPeak = StatusBytes("VmHWM") - withRecords;
        files = bench::FileBytes(dir.Path());

        ::malloc_trim(0);
        const double beforeNode = StatusBytes("VmRSS");
        ResetPeak();
        vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(nullptr);
        const bool configured = vantoro::nmos::nmos_node_apply_config_from_file(node, dir.Path() + "config.json") &&
                                vantoro::nmos::nmos_node_finish_config(node);
        nodePeak = StatusBytes("VmHWM") - beforeNode;
        nodeKept = StatusBytes("VmRSS") - beforeNode;
        vantoro::nmos::nmos_node_destroy(node);
        if (!configured)
            state.SkipWithError("the node refused the files");
    }
    double hostFiles = 0;
    const double hostPeak = NmosHostPeak(dir.Path(), state.range(0), hostFiles);
    if (hostPeak == 0)
        state.SkipWithError("nmos-host did not run");

    state.counters["files_mb"] = files / kMb;
    state.counters["host_records_mb"] = hostRecords / kMb;
    state.counters["plugin_peak_mb"] = pluginPeak / kMb;
    state.counters["node_peak_mb"] = nodePeak / kMb;
    state.counters["node_kept_mb"] = nodeKept / kMb;
    state.counters["nmos_host_peak_mb"] = hostPeak / kMb;
    state.counters["nmos_host_files_mb"] = hostFiles / kMb;
    state.counters["nmos_host_peak_per_file_byte"] = hostFiles > 0 ? hostPeak / hostFiles : 0;
    state.counters["plugin_peak_per_file_byte"] = files > 0 ? pluginPeak / files : 0;
}
BENCHMARK(BM_PeakMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
