#pragma once

#include "vantoro/nmos.h"

namespace Nmos {

// The plug-in's application object for the node library. The node library
// fills in the base's node reference; it is null until then.
class VantoroNmosApp : public vantoro::nmos::Application {
public:
    VantoroNmosApp();
    ~VantoroNmosApp() override;
    // Called by the node library on the registration thread.
    vantoro::nmos::System* createSystem() override;
    bool addHttpRoutes() override;
};

} // namespace Nmos
