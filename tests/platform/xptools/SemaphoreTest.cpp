/*
 * Checks semaphore counting, wake-up across threads and the minimum length of a sleep.
 */
#include "XP/Semaphore.h"
#include "XP/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(Semaphore, CountsSignals)
{
    XP::CSemaphore semaphore(2);
    EXPECT_TRUE(semaphore.TryWait(0));
    semaphore.Wait();
    // TryWait and Wait each took one of the two initial counts.
    EXPECT_FALSE(semaphore.TryWait(1)) << "the initial count is used up";
    semaphore.Signal();
    semaphore.Signal();
    EXPECT_TRUE(semaphore.TryWait(0));
    EXPECT_TRUE(semaphore.TryWait(0));
    EXPECT_FALSE(semaphore.TryWait(0));
}

TEST(SemaphoreConcurrency, WaitReturnsOnceAnotherThreadSignals)
{
    XP::CSemaphore semaphore(0);
    std::atomic<bool> signalled{false};
    std::thread signaller([&] {
        XP::CThread::Sleep(5);
        // The flag is set before the signal, so a waiter that got through must see it as true.
        signalled = true;
        semaphore.Signal();
    });
    // The bounded wait turns a lost signal into a failure instead of a hang.
    EXPECT_TRUE(semaphore.TryWait(10000));
    EXPECT_TRUE(signalled.load());
    signaller.join();
}

TEST(Thread, SleepWaitsAtLeastTheGivenTime)
{
    const auto start = std::chrono::steady_clock::now();
    XP::CThread::Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

} // namespace
