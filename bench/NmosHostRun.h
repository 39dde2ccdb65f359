#pragma once

// nmos-host as a benchmark runs it: a device file of the benchmark model's
// shape, and one run of the built nmos-host as a process.

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

// The folder of this executable, with a trailing slash: nmos-host lies
// beside it, the plug-ins in ../lib.
inline std::string ExeDir()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return "";
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// The model of bench::Model as an nmos-host device file: a device per ten
// senders and receivers of all six kinds, two legs each, on a node with
// two interfaces: a device the check finds nothing to say about.
inline nlohmann::json DeviceJson(long resources)
{
    nlohmann::json device;
    device["general"] = {{"label", "bench"},
                         {"clocks", {{{"name", "clk0"}, {"ref_type", "ptp"}}}},
                         {"interfaces",
                          {{{"name", "eth0"}, {"ip_address", "192.168.1.10"}},
                           {{"name", "eth1"}, {"ip_address", "192.168.2.10"}}}}};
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

struct HostRun {
    bool ok = false;       // exited with 0
    double seconds = 0;    // wall time from spawn to exit
    double peakBytes = 0;  // peak resident size
};

// Runs nmos-host with the testing plug-in, these arguments, and stdout and
// stderr to /dev/null.
inline HostRun RunNmosHost(const std::string& configDir, const std::vector<std::string>& args)
{
    const std::string bin = ExeDir();
    const std::string host = bin + "nmos-host";
    const std::string plugin = bin + "../lib/libvantoro_plugin_testing.so";
    std::vector<std::string> all = {host, "--plugin", plugin, "--config-dir", configDir, "-q"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    HostRun run;
    timespec start {}, end {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    clock_gettime(CLOCK_MONOTONIC, &end);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
    run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    return run;
}

} // namespace bench
