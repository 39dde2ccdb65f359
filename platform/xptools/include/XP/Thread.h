/*
 * Offers sleeping as a static call, so no CThread object is needed.
 */
#pragma once

#include "XP/Export.h"

namespace XP {

class XP_API CThread {
public:
    static void Sleep(unsigned int milliseconds);
};

} // namespace XP
