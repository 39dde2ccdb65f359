#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::SetGeneralConfig(const GeneralConfig_t&) { return true; }

} // namespace Nmos
