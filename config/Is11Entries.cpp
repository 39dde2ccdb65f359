#include "plugin/VantoroNmosBroadcaster.h"

#include <nlohmann/json.hpp>

// Placeholder until this subsystem lands.

namespace Nmos {

nlohmann::json VantoroNmosBroadcaster::CreateIs11InputResourceJson(const std::string&, const Input_t&) { return nullptr; }

nlohmann::json VantoroNmosBroadcaster::CreateIs11OutputResourceJson(const std::string&, const Output_t&) { return nullptr; }

} // namespace Nmos
