#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::ConnectToPeerSender(const std::string&, const std::string&, const std::string&, bool) { return false; }

void VantoroNmosBroadcaster::DisconnectToPeerSender(const std::string&) {}

bool VantoroNmosBroadcaster::ConnectToPeerReceiver(const std::string&, const std::string&, const std::string&) { return false; }

void VantoroNmosBroadcaster::DisconnectToPeerReceiver(const std::string&) {}

} // namespace Nmos
