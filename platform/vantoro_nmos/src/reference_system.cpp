#include "vantoro/nmos.h"

namespace vantoro {
namespace nmos {
namespace reference_system {

System* createSystem(Node*)
{
    return nullptr;
}

void addCustomResourceHandler(System*, const CustomResourceHandler&) {}

} // namespace reference_system
} // namespace nmos
} // namespace vantoro
