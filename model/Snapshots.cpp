#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

void VantoroNmosBroadcaster::SaveVideoFormat(const std::string&) {}

void VantoroNmosBroadcaster::SaveAudioFormat(const std::string&) {}

void VantoroNmosBroadcaster::SaveConnectionInfo(const std::string&, MediaType_e) {}

void VantoroNmosBroadcaster::SaveReceiverConnectionInfo(const std::string&, MediaType_e) {}

} // namespace Nmos
