#include "plugin/VantoroNmosBroadcaster.h"

namespace Nmos {

// Host thread, no lock: the host keeps it apart from StartNmos and
// ReRegister. Takes effect at the next start of the node.
bool VantoroNmosBroadcaster::SetGeneralConfig(const GeneralConfig_t& config)
{
    if (!(config != m_generalConfig))
        return true;
    m_generalConfig = config;
    return true;
}

} // namespace Nmos
