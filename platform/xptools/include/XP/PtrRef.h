#pragma once

#include "XP/Atomic.h"

#include <cstdint>

namespace XP {

// Intrusive reference count with a release function carried by the object.
// A new CPtrRef holds one reference, owned by its creator.
class CPtrRef {
public:
    typedef void (*ReleaseFn)(CPtrRef* self);

    explicit CPtrRef(ReleaseFn release) : m_count(1), m_release(release) {}

    void AddRef() { Atomic::Increment(&m_count); }

    // Calls the release function when the last reference goes.
    void DelRef()
    {
        if (Atomic::Decrement(&m_count) == 0)
            m_release(this);
    }

    uint32_t RefCount() const { return __atomic_load_n(&m_count, __ATOMIC_SEQ_CST); }

protected:
    ~CPtrRef() = default;

private:
    volatile uint32_t m_count;
    ReleaseFn m_release;
};

} // namespace XP
