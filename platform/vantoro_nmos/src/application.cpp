#include "vantoro/nmos.h"

namespace vantoro {
namespace nmos {

Application::Application() = default;
Application::~Application() = default;

System* Application::createSystem()
{
    return reference_system::createSystem(node);
}

bool Application::addHttpRoutes()
{
    return true;
}

} // namespace nmos
} // namespace vantoro
