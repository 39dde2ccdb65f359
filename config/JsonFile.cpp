#include "plugin/VantoroNmosBroadcaster.h"

#include <nlohmann/json.hpp>

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::WriteJsonFile(const std::string&, const nlohmann::json&) { return false; }

} // namespace Nmos
