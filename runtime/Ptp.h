#pragma once

#include "Nmos/NmosBroadcaster.h"
#include "vantoro/nmos.h"

namespace Nmos {

// The node system's PTP record for a host status: a grandmaster identity of
// exactly 23 characters is passed upper-cased with its locked flag; any
// other is replaced by "00-00-00-00-00-00-00-00", not locked. Any thread;
// does not throw except for allocation.
vantoro::nmos::System::PtpStatus PtpRecord(const NmosBroadcaster::PtpStatus_t& status);

} // namespace Nmos
