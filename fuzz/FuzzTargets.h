#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// One input of each fuzz target; every invariant they check aborts on a
// finding. Always return 0.
int RunHostOperations(const uint8_t* data, size_t size);
int RunNodeMessages(const uint8_t* data, size_t size);

} // namespace fuzz
