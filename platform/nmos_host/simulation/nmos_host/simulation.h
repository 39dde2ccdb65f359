#pragma once

// Simulation interface of the host interface library stand-in, for tests
// and the host simulator: not part of the real library's interface, not
// installed, and the plug-in never includes it.

#include "Nmos/Export.h"

#include <string>

namespace Nmos {
namespace sim {

// The next Nmos::CreateFile for a path whose file name is fileName returns
// false, as a host library that finds the disk full or the file read-only
// would. Each call refuses once.
NMOS_API void refuseNextCreateFile(const std::string& fileName);
// Forgets the refusals not used yet.
NMOS_API void clearCreateFileRefusals();

} // namespace sim
} // namespace Nmos
