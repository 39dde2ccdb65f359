#pragma once

#include <mutex>

namespace Nmos {

// A mutex for short critical sections that several threads enter at a high
// rate (the log file's one write per line). lock() first retries for a
// bounded while before it sleeps: a thread put to sleep costs a wake-up
// system call and a reschedule on every hand-over, several times the
// critical section itself. Meets the Lockable requirements; any thread.
class SpinningMutex {
public:
    void lock()
    {
        for (int attempt = 0; attempt < kSpinAttempts; ++attempt) {
            if (m_mutex.try_lock())
                return;
            Relax();
        }
        m_mutex.lock();
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    // Several microseconds of retrying on current cores: longer than one
    // write(2) of a line, short enough not to waste a slice when the holder
    // is descheduled.
    static constexpr int kSpinAttempts = 200;

    static void Relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
        asm volatile("yield" ::: "memory");
#endif
    }

    std::mutex m_mutex;
};

} // namespace Nmos
