/*
 * Blocks the calling thread for at least the given milliseconds.
 */
#include "XP/Thread.h"

#include <chrono>
#include <thread>

namespace XP {

void CThread::Sleep(unsigned int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace XP
