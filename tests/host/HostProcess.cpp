/*
 * Starts the built host program or another command as a child, gathers its two output streams, and
 * turns its JSON Lines output into values that tests can compare. RunNmosHost puts the program's
 * path before the arguments and hands over to RunProgram, which waits for the end within a
 * timeout. ServedPort instead reads from a child that keeps running, until its port is known.
 * Events and Normalized work on the collected standard output and parse each line, so a line that
 * is not JSON raises an exception in the calling test.
 */
#include "tests/host/HostProcess.h"

#include "tests/support/ChildProcess.h"

#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

namespace hosttest {

std::string NmosHostPath() { return std::string(VANTORO_BINARY_DIR) + "/bin/nmos-host"; }
std::string TestingPluginPath() { return std::string(VANTORO_LIB_DIR) + "/libvantoro_plugin_testing.so"; }
std::string ProductionPluginPath() { return std::string(VANTORO_LIB_DIR) + "/libvantoro_plugin.so"; }
std::string ExamplePath(const std::string& name) { return std::string(VANTORO_SOURCE_DIR) + "/examples/" + name; }

std::vector<std::string> TestingArgs(const std::string& configDir)
{
    return {"--plugin", TestingPluginPath(), "--config-dir", configDir};
}

HostRun RunNmosHost(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    std::vector<std::string> command{NmosHostPath()};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command, timeout);
}

HostRun RunProgram(const std::vector<std::string>& command, std::chrono::milliseconds timeout)
{
    testsupport::ChildProcess child(command, testsupport::ChildProcess::Capture::OutAndErr);
    HostRun run;
    const bool finished = child.ReadAll(run.out, run.err, timeout);
    // A child that did not finish in time is killed, and its status is then ignored: exitCode
    // becomes -1. A child ended by a signal gets -1 too, since WIFEXITED is false for it.
    const int status = finished ? child.Wait() : child.Kill();
    run.exitCode = finished && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int ServedPort(testsupport::ChildProcess& child, std::string& out, std::string& err)
{
    static const std::regex serving("serving the Node API and the Connection API on http://127\\.0\\.0\\.1:([0-9]+)/");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Requests before the scenario is done belong to its steps; the
        // callers' requests are steps of their own.
        std::smatch match;
        // Both texts must have arrived, in either order. The search covers all of err, so a
        // message split over two reads is still found.
        if (err.find("the scenario is done; serving until") != std::string::npos &&
            std::regex_search(err, match, serving))
            return std::stoi(match[1]);
        pollfd fds[2] = {{child.Out(), POLLIN, 0}, {child.Err(), POLLIN, 0}};
        // Waiting at most a second at a time lets the loop look at the deadline again even when
        // the child is silent.
        if (::poll(fds, 2, 1000) <= 0)
            continue;
        bool open = false;
        for (int i = 0; i < 2; ++i) {
            // revents is also set on a hang-up, where read returns 0 and open stays false.
            if (!fds[i].revents)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i ? err : out).append(buffer, static_cast<size_t>(n));
                open = true;
            }
        }
        // Something was reported but no stream gave bytes: this is taken as the end of the child's
        // output.
        if (!open)
            return 0;
    }
    return 0;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<nlohmann::ordered_json> Events(const std::string& out, const std::string& kind)
{
    std::vector<nlohmann::ordered_json> events;
    for (const std::string& line : Lines(out)) {
        nlohmann::ordered_json event = nlohmann::ordered_json::parse(line);
        if (event.at("event") == kind)
            events.push_back(std::move(event));
    }
    return events;
}

std::string Normalized(const std::string& out, const std::string& configDir)
{
    static const std::regex address("0x[0-9a-fA-F]+");
    std::string result;
    for (const std::string& line : Lines(out)) {
        nlohmann::ordered_json event = nlohmann::ordered_json::parse(line);
        event.erase("t_ms");
        for (const char* member : {"text", "file", "entry"}) {
            if (!event.contains(member))
                continue;
            std::string text = event[member].get<std::string>();
            // The search resumes where the replacement was put, so several paths in one text are
            // all replaced. The replacement ends in a slash, so configDir is expected to end in
            // one as well.
            for (std::size_t at = text.find(configDir); at != std::string::npos; at = text.find(configDir, at))
                text.replace(at, configDir.size(), "<config-dir>/");
            // Example files are named by where the tree stands.
            const std::string source = std::string(VANTORO_SOURCE_DIR) + "/";
            for (std::size_t at = text.find(source); at != std::string::npos; at = text.find(source, at))
                text.replace(at, source.size(), "<source-dir>/");
            event[member] = std::regex_replace(text, address, "0x?");
        }
        // ordered_json keeps the members in the order they were written, so a changed order shows
        // up as a difference too.
        result += event.dump() + "\n";
    }
    return result;
}

} // namespace hosttest
