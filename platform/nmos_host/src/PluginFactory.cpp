/*
 * Holds the process's single NmosBroadcaster factory, constructed on the first Instance() call.
 */
#include "Nmos/PluginFactory.h"

#include "Nmos/NmosBroadcaster.h"

namespace Nmos {

template <>
PluginFactory<NmosBroadcaster>& PluginFactory<NmosBroadcaster>::Instance()
{
    static PluginFactory<NmosBroadcaster> instance;
    return instance;
}

} // namespace Nmos
