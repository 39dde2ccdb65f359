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

#include "vantoro/nmos.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

extern char** environ;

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

std::string BinDir()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return "";
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// The model of bench::Model as an nmos-host device file.
nlohmann::json DeviceFile(long resources)
{
    nlohmann::json device;
    device["general"] = {{"label", "bench"}, {"clocks", {{{"name", "clk0"}, {"ref_type", "ptp"}}}}};
    const auto named = [](const std::string& dev, const char* kind, int i) {
        nlohmann::json record;
        record["device"] = dev;
        record["label"] = dev + "-" + kind + std::to_string(i);
        record["interface_bindings"] = {"eth0", "eth1"};
        record["legs"] = {{{"destination_ip", "239.0.0.1"}, {"destination_port", 5004}}, nlohmann::json::object()};
        return record;
    };
    const std::pair<const char*, std::pair<const char*, int>> kinds[] = {
        {"video_senders", {"vs", 3}},   {"audio_senders", {"as", 2}},   {"anc_senders", {"cs", 1}},
        {"video_receivers", {"vr", 2}}, {"audio_receivers", {"ar", 1}}, {"anc_receivers", {"cr", 1}}};
    for (long d = 0; d < resources / 10; ++d) {
        const std::string name = "dev" + std::to_string(d);
        device["devices"].push_back({{"name", name}, {"type", "generic"}, {"tags", {{"room", {"studio"}}}}});
        for (const auto& kind : kinds)
            for (int i = 0; i < kind.second.second; ++i)
                device[kind.first].push_back(named(name, kind.second.first, i));
    }
    return device;
}

// Peak resident bytes of one nmos-host run; 0 when it did not run cleanly.
double NmosHostPeak(const std::string& dir, long resources, double& fileBytes)
{
    const std::string bin = BinDir();
    const std::string deviceFile = dir + "device.in";
    const std::string scenarioFile = dir + "scenario.in";
    const std::string configDir = dir + "config/";
    std::ofstream(deviceFile) << DeviceFile(resources).dump();
    std::ofstream(scenarioFile) << "[]";

    const std::string host = bin + "nmos-host";
    const std::string plugin = bin + "../lib/libvantoro_plugin_testing.so";
    const char* argv[] = {host.c_str(),         "--plugin",         plugin.c_str(),       "--config-dir",
                          configDir.c_str(),    "--device",         deviceFile.c_str(),   "--scenario",
                          scenarioFile.c_str(), "-q",               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return 0;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    fileBytes = bench::FileBytes(configDir);
    for (const char* file : bench::kFiles)
        unlink((configDir + file).c_str());
    rmdir(configDir.c_str());
    unlink(deviceFile.c_str());
    unlink(scenarioFile.c_str());
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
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
