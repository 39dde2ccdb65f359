// Loads the installed plug-in the way the device's host does and prints
// where the plug-in and the host interface library came from.
#include "Nmos/NmosBroadcaster.h"
#include "Nmos/PluginFactory.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>

int main()
{
    void* plugin = dlopen(VANTORO_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    using Initialize = void (*)();
    const auto initialize = reinterpret_cast<Initialize>(dlsym(plugin, "InitializePlugin"));
    if (initialize == nullptr) {
        std::fprintf(stderr, "no InitializePlugin in %s\n", VANTORO_PLUGIN);
        return 1;
    }
    initialize();

    Nmos::IPluginRegistrar<Nmos::NmosBroadcaster>* registrar =
        Nmos::PluginFactory<Nmos::NmosBroadcaster>::Instance().Find("vantoro");
    if (registrar == nullptr) {
        std::fprintf(stderr, "no \"vantoro\" in the factory\n");
        return 1;
    }
    std::unique_ptr<Nmos::NmosBroadcaster> broadcaster(registrar->GetPlugin());
    Nmos::NmosBroadcaster::NmosStatus_t status;
    const bool running = broadcaster->GetNmosStatus(status);
    broadcaster.reset();

    Dl_info host{};
    // The factory table lives in the host interface library.
    dladdr(&Nmos::PluginFactory<Nmos::NmosBroadcaster>::Instance(), &host);
    std::printf("plug-in: %s\nhost interface: %s\nrunning: %d\n", VANTORO_PLUGIN, host.dli_fname, running);
    return 0;
}
