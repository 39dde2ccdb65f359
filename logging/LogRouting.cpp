#include "plugin/VantoroNmosBroadcaster.h"

#include "logging/LogFile.h"
#include "vantoro/logger.h"

namespace Nmos {

// The three run on any host thread and take no broadcaster lock; the log
// file's state has its own process-wide mutex (LogFile.cpp).

// Takes the log mutex; does not throw.
void VantoroNmosBroadcaster::EnableLibNmosPrintFunc(const std::string& path, long sizeLimit)
{
    EnableLogFile(path, sizeLimit);
}

// Takes the log mutex; does not throw.
void VantoroNmosBroadcaster::DisableLibNmosPrintFunc()
{
    DisableLogFile();
}

// No lock of the plug-in's: the node library's logger keeps the level.
// Does not throw.
void VantoroNmosBroadcaster::SetNmosLogLevel(NmosLogLevel level)
{
    // Out-of-range values, negative ones included, fall back to "ERROR".
    vantoro::logger::set_log_level(static_cast<unsigned int>(level) < 5 ? static_cast<int>(level) : LOG_ERROR);
}

} // namespace Nmos
