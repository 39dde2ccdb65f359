#pragma once

#include "XP/Export.h"
#include "XP/Uncopyable.h"

#include <condition_variable>
#include <mutex>

namespace XP {

class XP_API CSemaphore : private CUncopyable {
public:
    explicit CSemaphore(unsigned int count = 0);
    ~CSemaphore();

    void Wait();
    // Returns false when the timeout passed without a signal.
    bool TryWait(unsigned int milliseconds);
    void Signal();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    unsigned int m_count;
};

} // namespace XP
