#include "plugin/VantoroNmosApp.h"

// Placeholder until this subsystem lands.

namespace Nmos {

VantoroNmosApp::VantoroNmosApp() = default;

VantoroNmosApp::~VantoroNmosApp() = default;

vantoro::nmos::System* VantoroNmosApp::createSystem() { return vantoro::nmos::reference_system::createSystem(node); }

bool VantoroNmosApp::addHttpRoutes() { return true; }

} // namespace Nmos
