#include "plugin/InitializePlugin.h"

#include "Nmos/PluginFactory.h"
#include "plugin/VantoroNmosBroadcaster.h"

namespace {

// Set once the registrar exists; the host calls InitializePlugin from one
// thread, as it registers every plug-in.
bool g_initialized = false;

} // namespace

// Runs on the host thread that loads plug-ins, with no lock; throws only
// when memory runs out.
extern "C" void InitializePlugin()
{
    if (g_initialized)
        return;
    static Nmos::PluginRegistrar<Nmos::NmosBroadcaster, Nmos::VantoroNmosBroadcaster> registrar("vantoro");
    g_initialized = true;
}
