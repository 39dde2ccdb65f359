#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

void VantoroNmosBroadcaster::UpdateIs11InputResourceData(const Input_t&) {}

void VantoroNmosBroadcaster::SetInputEffectiveEdidFile(const std::string&, const std::string&) {}

void VantoroNmosBroadcaster::InitializeBaseEdidPaths(const char*) {}

} // namespace Nmos
