#pragma once

// Child processes for tests: started with posix_spawn (fork hangs under
// qemu-user), through the build's emulator in a cross build, with their
// standard output (and standard error if asked) on pipes, and always reaped.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    enum class Capture { Out, OutAndErr };

    // argv[0] is the program's path. Throws std::runtime_error when the
    // child cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv, Capture capture = Capture::Out);
    // Kills a child still running and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Read ends of the pipes; -1 once closed or when not captured.
    int Out() const { return m_out; }
    int Err() const { return m_err; }

    // Reads until the child closes its output (and error) or the timeout
    // passes; false on timeout. The pipes are closed afterwards.
    bool ReadAll(std::string& out, std::string& err, std::chrono::milliseconds timeout);

    // Waits for the child to end; SIGKILL first for Kill. Both return the
    // wait status and may be called again.
    int Wait();
    int Kill();
    // Sends a signal to a child not yet reaped; false when there is none.
    bool Signal(int signal);

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_status = 0;
};

} // namespace testsupport
