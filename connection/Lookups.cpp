#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

vantoro::nmos::Device* VantoroNmosBroadcaster::FindDevice(const std::string&) { return nullptr; }

vantoro::nmos::Sender* VantoroNmosBroadcaster::FindSender(const std::string&) { return nullptr; }

vantoro::nmos::Receiver* VantoroNmosBroadcaster::FindReceiver(const std::string&) { return nullptr; }

} // namespace Nmos
