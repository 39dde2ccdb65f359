#pragma once

// Runs the built nmos-host as a child process and collects what it wrote.

#include <chrono>
#include <string>
#include <vector>

namespace hosttest {

struct HostRun {
    int exitCode = -1; // -1: killed after the timeout
    std::string out;
    std::string err;
};

std::string NmosHostPath();
std::string TestingPluginPath();
std::string ProductionPluginPath();
std::string ExamplePath(const std::string& name);

// Every wait is bounded: a child still running after timeout is killed.
HostRun RunNmosHost(const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

// Any program (found on PATH when argv[0] has no slash), bounded the same way.
HostRun RunProgram(std::vector<std::string> argv,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

// The arguments for the testing plug-in writing into configDir.
std::vector<std::string> TestingArgs(const std::string& configDir);

// stdout without what varies from run to run: "t_ms" is dropped, the
// configuration directory becomes "<config-dir>/" and addresses (0x...)
// become "0x?". One compact JSON object per line.
std::string Normalized(const std::string& out, const std::string& configDir);

// The events of one kind, parsed.
std::vector<std::string> Lines(const std::string& text);

} // namespace hosttest
