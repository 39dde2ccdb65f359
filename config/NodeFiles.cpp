#include "plugin/VantoroNmosBroadcaster.h"

#include <nlohmann/json.hpp>

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::CreateNodeJson() { return false; }

bool VantoroNmosBroadcaster::CreateConfigJson() { return false; }

bool VantoroNmosBroadcaster::CreateSystemJson() { return false; }

} // namespace Nmos
