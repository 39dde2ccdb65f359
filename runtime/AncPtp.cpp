/*
 * Empty bodies for four broadcaster updates: each ignores its arguments, takes no lock and leaves
 * the node alone, so a call has no effect.
 */
#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

void VantoroNmosBroadcaster::UpdateAncDidSdid(const std::string&, const std::set<std::pair<std::string, std::string>>&) {}

void VantoroNmosBroadcaster::UpdateAncVpid(const std::string&, unsigned char) {}

void VantoroNmosBroadcaster::SetSenderIpmxConnectionStatus(const std::string&, const std::string&) {}

void VantoroNmosBroadcaster::SetPtpStatus(const PtpStatus_t&) {}

} // namespace Nmos
