#include "vantoro/nmos.h"

#include "internal.h"

namespace vantoro {
namespace nmos {
namespace reference_system {
namespace {

// The reference system adds the custom resource handlers to the base
// system; everything else is the base's.
class ReferenceSystem final : public System {
public:
    explicit ReferenceSystem(Node* node) : System(node) {}
};

} // namespace

System* createSystem(Node* node)
{
    return new ReferenceSystem(node);
}

void addCustomResourceHandler(System* system, const CustomResourceHandler& handler)
{
    installCustomResourceHandler(system, handler);
}

} // namespace reference_system
} // namespace nmos
} // namespace vantoro
