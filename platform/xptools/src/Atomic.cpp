/*
 * Sequentially consistent counter steps that return the updated value, so a caller knows when its
 * own decrement reached zero.
 */
#include "XP/Atomic.h"

namespace XP {
namespace Atomic {

uint32_t Increment(volatile uint32_t* value)
{
    return __atomic_add_fetch(value, 1u, __ATOMIC_SEQ_CST);
}

uint32_t Decrement(volatile uint32_t* value)
{
    return __atomic_sub_fetch(value, 1u, __ATOMIC_SEQ_CST);
}

} // namespace Atomic
} // namespace XP
