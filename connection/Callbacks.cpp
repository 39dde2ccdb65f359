#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::Activation(const vantoro::nmos::System::ActivateResource&, void*) { return false; }

bool VantoroNmosBroadcaster::Deactivation(const vantoro::nmos::System::DeactivateResource&, void*) { return false; }

bool VantoroNmosBroadcaster::UpdateP2p(const vantoro::nmos::System::P2pResource&, void*) { return true; }

bool VantoroNmosBroadcaster::PrivateCtl(const vantoro::nmos::System::PrivateCtlMessage&, void*) { return true; }

bool VantoroNmosBroadcaster::Is11Constraints(const vantoro::nmos::System::Is11ConstraintsMessage&, void*) { return true; }

} // namespace Nmos
