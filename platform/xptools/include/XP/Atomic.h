#pragma once

#include "XP/Export.h"

#include <cstdint>

namespace XP {
namespace Atomic {

// Both return the new value; sequentially consistent.
XP_API uint32_t Increment(volatile uint32_t* value);
XP_API uint32_t Decrement(volatile uint32_t* value);

} // namespace Atomic
} // namespace XP
