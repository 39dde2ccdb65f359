#pragma once

// Runs the built nmos-host as a child process and collects what it wrote.

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {
class ChildProcess;
}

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

// Any program by its path (through the emulator in a cross build), bounded
// the same way.
HostRun RunProgram(const std::vector<std::string>& command,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

// The arguments for the testing plug-in writing into configDir.
std::vector<std::string> TestingArgs(const std::string& configDir);

// stdout without what varies from run to run: "t_ms" is dropped, the
// configuration directory becomes "<config-dir>/" in "text", "file" and
// "entry", and addresses (0x...) become "0x?". One compact JSON object per
// line.
std::string Normalized(const std::string& out, const std::string& configDir);

// For nmos-host --serve on loopback: reads the child's output (into out
// and err) until its standard error names the port it serves on and says
// the scenario is done; 0 when it ends or a minute passes first.
int ServedPort(testsupport::ChildProcess& child, std::string& out, std::string& err);

// The lines of a text.
std::vector<std::string> Lines(const std::string& text);

// The events of one kind in JSON Lines output, parsed, in order.
std::vector<nlohmann::ordered_json> Events(const std::string& out, const std::string& kind);

} // namespace hosttest
