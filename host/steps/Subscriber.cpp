// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/Subscriber.h"

#include "host/steps/EventWriter.h"
#include "records/StatusJson.h"

namespace nmoshost {

void StatusSink::OnInfo(void* self, const Nmos::NmosBroadcaster::ResourceStatus_t& status)
{
    static_cast<StatusSink*>(self)->m_writer.Status("info", ToJson(status));
}

void StatusSink::OnP2p(void* self, const Nmos::NmosBroadcaster::P2pStatus_t& status)
{
    static_cast<StatusSink*>(self)->m_writer.Status("p2p", ToJson(status));
}

void StatusSink::OnPrivateCtl(void* self, const Nmos::NmosBroadcaster::PrivateCtlStatus_t& status)
{
    static_cast<StatusSink*>(self)->m_writer.Status("private_ctl", ToJson(status));
}

void StatusSink::OnIs11Constraints(void* self, const Nmos::NmosBroadcaster::Is11ConstraintsStatus_t& status)
{
    static_cast<StatusSink*>(self)->m_writer.Status("is11_constraints", ToJson(status));
}

} // namespace nmoshost
