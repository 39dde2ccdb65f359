#include "plugin/VantoroNmosBroadcaster.h"

#include <nlohmann/json.hpp>

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::CreateProductJson() { return false; }

nlohmann::json VantoroNmosBroadcaster::CreateResourcesJson() { return nullptr; }

} // namespace Nmos
