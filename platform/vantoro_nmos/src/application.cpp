#include "vantoro/nmos.h"

namespace vantoro {
namespace nmos {

Application::Application() = default;
Application::~Application() = default;

// The base library's own system; applications that want the reference
// system's handlers override this.
System* Application::createSystem()
{
    return new System(node);
}

bool Application::addHttpRoutes()
{
    return true;
}

} // namespace nmos
} // namespace vantoro
