#include "plugin/VantoroNmosBroadcaster.h"

#include "logging/LogFile.h"
#include "vantoro/logger.h"

namespace Nmos {

void VantoroNmosBroadcaster::EnableLibNmosPrintFunc(const std::string& path, long sizeLimit)
{
    EnableLogFile(path, sizeLimit);
}

void VantoroNmosBroadcaster::DisableLibNmosPrintFunc()
{
    DisableLogFile();
}

void VantoroNmosBroadcaster::SetNmosLogLevel(NmosLogLevel level)
{
    // Out-of-range values, negative ones included, fall back to "ERROR".
    vantoro::logger::set_log_level(static_cast<unsigned int>(level) < 5 ? static_cast<int>(level) : LOG_ERROR);
}

} // namespace Nmos
