#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

void VantoroNmosBroadcaster::UpdateConnectInfo(const std::string&, bool) {}

void VantoroNmosBroadcaster::UpdateReceiverConnectInfo(const std::string&, bool) {}

bool VantoroNmosBroadcaster::UpdateConnectConfig(vantoro::nmos::Sender*, const ConnectionInfo_t&, const Tags_t&, bool, bool, bool) { return false; }

bool VantoroNmosBroadcaster::UpdateReceiverConnectConfig(vantoro::nmos::Receiver*, const ConnectionInfo_t&, const Tags_t&, bool) { return false; }

} // namespace Nmos
