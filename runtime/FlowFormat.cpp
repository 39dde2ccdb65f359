#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::CompareVideoFormat(const std::string&) { return false; }

bool VantoroNmosBroadcaster::CompareAudioFormat(const std::string&) { return false; }

void VantoroNmosBroadcaster::UpdateFlowFormat(const std::string&) {}

} // namespace Nmos
