#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::ModifyDeviceTags(const std::string&) { return false; }

void VantoroNmosBroadcaster::UpdateOutputConnected(const std::string&) {}

bool VantoroNmosBroadcaster::UnregisterDevice(const Device_t&) { return false; }

} // namespace Nmos
