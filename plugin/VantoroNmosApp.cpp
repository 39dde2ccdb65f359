#include "plugin/VantoroNmosApp.h"

namespace Nmos {

VantoroNmosApp::VantoroNmosApp() = default;

VantoroNmosApp::~VantoroNmosApp() = default;

// Registration thread, while the node finishes its configuration; the
// node owns the result. Does not throw except for memory exhaustion.
vantoro::nmos::System* VantoroNmosApp::createSystem()
{
    return vantoro::nmos::reference_system::createSystem(node);
}

// Registration thread; the plug-in serves no HTTP route of its own.
bool VantoroNmosApp::addHttpRoutes()
{
    return true;
}

} // namespace Nmos
