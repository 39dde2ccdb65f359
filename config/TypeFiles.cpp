#include "plugin/VantoroNmosBroadcaster.h"

#include <nlohmann/json.hpp>

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::CreateDeviceJson() { return false; }

bool VantoroNmosBroadcaster::CreateSourceJson() { return false; }

bool VantoroNmosBroadcaster::CreateFlowJson() { return false; }

bool VantoroNmosBroadcaster::CreateSenderJson() { return false; }

bool VantoroNmosBroadcaster::CreateReceiverJson() { return false; }

bool VantoroNmosBroadcaster::CreateIs11InputJson() { return false; }

bool VantoroNmosBroadcaster::CreateIs11OutputJson() { return false; }

bool VantoroNmosBroadcaster::CreateSenderStagedJson() { return false; }

bool VantoroNmosBroadcaster::CreateReceiverStagedJson() { return false; }

} // namespace Nmos
