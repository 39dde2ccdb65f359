#include "tests/host/HostProcess.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <sstream>
#include <stdexcept>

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
    // Under a cross build the child runs through the test's emulator.
    std::vector<std::string> argvText;
    std::stringstream emulator(VANTORO_TEST_EMULATOR);
    for (std::string word; std::getline(emulator, word, '|');) {
        if (!word.empty())
            argvText.push_back(word);
    }
    argvText.push_back(NmosHostPath());
    argvText.insert(argvText.end(), args.begin(), args.end());
    return RunProgram(argvText, timeout);
}

HostRun RunProgram(std::vector<std::string> argvText, std::chrono::milliseconds timeout)
{
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    for (std::string& arg : argvText)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + argvText[0]);
    }

    HostRun run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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

std::string Normalized(const std::string& out, const std::string& configDir)
{
    static const std::regex address("0x[0-9a-fA-F]+");
    std::string result;
    for (const std::string& line : Lines(out)) {
        nlohmann::ordered_json event = nlohmann::ordered_json::parse(line);
        event.erase("t_ms");
        if (event.contains("text")) {
            std::string text = event["text"].get<std::string>();
            for (std::size_t at = text.find(configDir); at != std::string::npos; at = text.find(configDir, at))
                text.replace(at, configDir.size(), "<config-dir>/");
            event["text"] = std::regex_replace(text, address, "0x?");
        }
        result += event.dump() + "\n";
    }
    return result;
}

} // namespace hosttest
