#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

void VantoroNmosBroadcaster::EnableLibNmosPrintFunc(const std::string&, long) {}

void VantoroNmosBroadcaster::DisableLibNmosPrintFunc() {}

void VantoroNmosBroadcaster::SetNmosLogLevel(NmosLogLevel) {}

} // namespace Nmos
