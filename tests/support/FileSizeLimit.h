#pragma once

// A disk that fills up, for the tests of what writes recordings:
// RLIMIT_FSIZE makes the kernel take a write only up to the limit (a short
// write), then refuse with EFBIG, as a full disk does with ENOSPC. Raising
// it again is the space coming back. SIGXFSZ is ignored while it holds.
// Processes started meanwhile inherit both.

#include <sys/resource.h>

#include <csignal>

namespace testsupport {

class FileSizeLimit {
public:
    FileSizeLimit()
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // No file of this process may grow past bytes.
    bool Set(rlim_t bytes)
    {
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    bool Lift() { return setrlimit(RLIMIT_FSIZE, &m_saved) == 0; }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = SIG_DFL;
};

} // namespace testsupport
