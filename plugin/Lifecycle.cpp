#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::StartNmos() { return true; }

bool VantoroNmosBroadcaster::StopNmos() { return true; }

bool VantoroNmosBroadcaster::ReRegister() { return true; }

bool VantoroNmosBroadcaster::GetNmosStatus(NmosStatus_t& status) { status.heartbeat = m_heartbeat.load(); return status.heartbeat; }

void VantoroNmosBroadcaster::GetHeartbeatStatus(bool ok, void* user) { static_cast<VantoroNmosBroadcaster*>(user)->m_heartbeat.store(ok); }

bool VantoroNmosBroadcaster::Register() { return true; }

bool VantoroNmosBroadcaster::SetupNode(vantoro::nmos::Node*, const cJSON*) { return true; }

bool VantoroNmosBroadcaster::TryWaitNmosRuning() { return false; }

void VantoroNmosBroadcaster::WaitRegister() {}

} // namespace Nmos
