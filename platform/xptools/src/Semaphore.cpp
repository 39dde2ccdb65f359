/*
 * Counting semaphore: a signal sent before any wait is kept in the count, not lost.
 */
#include "XP/Semaphore.h"

#include <chrono>

namespace XP {

CSemaphore::CSemaphore(unsigned int count) : m_count(count) {}

CSemaphore::~CSemaphore() = default;

void CSemaphore::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

bool CSemaphore::TryWait(unsigned int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate absorbs spurious wakeups; with 0 milliseconds this only polls the count.
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_count > 0; }))
        return false;
    --m_count;
    return true;
}

void CSemaphore::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    // Notified after unlocking, so the woken thread need not block on m_mutex.
    m_cv.notify_one();
}

} // namespace XP
