/*
 * Starts a child program with its output on pipes, collects that output and reaps the process. The
 * constructor builds the command line, pipes and process; ReadAll then drains and closes the
 * pipes, while Wait, Kill and Signal act on the process itself. They share m_pid, which is
 * positive only while a child is still to be reaped.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

// The emulator's words, joined by "|" at configure time (empty natively).
std::vector<std::string> Emulator()
{
    std::vector<std::string> words;
    std::stringstream emulator(VANTORO_TEST_EMULATOR);
    for (std::string word; std::getline(emulator, word, '|');) {
        // Empty pieces are dropped, so "a||b" gives two words and an empty setting none.
        if (!word.empty())
            words.push_back(word);
    }
    return words;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // With -1 stored, closing the same member again does nothing, so the destructor can follow
    // ReadAll.
    fd = -1;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Capture capture)
{
    std::vector<std::string> words = Emulator();
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    // These pointers reach into words, which must stay unchanged until posix_spawn has returned.
    for (std::string& word : words)
        args.push_back(&word[0]);
    args.push_back(nullptr);

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies made below lack
    // the flag and survive.
    if (::pipe2(out, O_CLOEXEC) != 0 || (capture == Capture::OutAndErr && ::pipe2(err, O_CLOEXEC) != 0)) {
        CloseFd(out[0]);
        CloseFd(out[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (err[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const int spawned = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or reads would never see end of file after the child
    // exits.
    CloseFd(out[1]);
    CloseFd(err[1]);
    m_out = out[0];
    m_err = err[0];
    if (spawned != 0) {
        m_pid = -1;
        CloseFd(m_out);
        CloseFd(m_err);
        throw std::runtime_error("cannot start " + words[0]);
    }
}

ChildProcess::~ChildProcess()
{
    Kill();
    CloseFd(m_out);
    CloseFd(m_err);
}

bool ChildProcess::ReadAll(std::string& out, std::string& err, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    bool finished = true;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            finished = false;
            break;
        }
        // poll ignores the negative descriptor of a pipe that is not there.
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read, which fetches what is still buffered and finally
            // returns 0, retiring this pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                fds[i].fd = -1;
        }
    }
    CloseFd(m_out);
    CloseFd(m_err);
    return finished;
}

int ChildProcess::Wait()
{
    if (m_pid <= 0)
        return m_status;
    while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be reused by the system; forgetting it keeps Signal and Kill off a
    // stranger, and later calls return the stored status.
    m_pid = -1;
    return m_status;
}

bool ChildProcess::Signal(int signal)
{
    return m_pid > 0 && ::kill(m_pid, signal) == 0;
}

int ChildProcess::Kill()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
    return Wait();
}

} // namespace testsupport
