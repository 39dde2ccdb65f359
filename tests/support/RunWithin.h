#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

// Runs body on a thread of its own and waits at most seconds for it. A body
// that has not finished by then aborts the test program, so a deadlock
// fails the test instead of hanging the suite.
template <class Body>
void RunWithin(int seconds, Body body)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::thread worker([&] {
        body();
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished; })) {
        std::fprintf(stderr, "timed out after %d s\n", seconds);
        std::fflush(stderr);
        std::abort();
    }
    lock.unlock();
    worker.join();
}

} // namespace testsupport
