#include "runtime/Ptp.h"

#include "plugin/VantoroNmosBroadcaster.h"

#include <cctype>

namespace Nmos {

vantoro::nmos::System::PtpStatus PtpRecord(const NmosBroadcaster::PtpStatus_t& status)
{
    vantoro::nmos::System::PtpStatus record;
    record.number = -1;
    if (status.gmid.size() != 23) {
        record.gmid = "00-00-00-00-00-00-00-00";
        record.locked = false;
        return record;
    }
    record.gmid = status.gmid;
    for (char& c : record.gmid)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    record.locked = status.locked;
    return record;
}

// Host thread, no m_mutex; the shared lock on m_nodeStateMutex keeps the
// node alive against a concurrent StopNmos. Does not throw.
void VantoroNmosBroadcaster::SetPtpStatus(const PtpStatus_t& status)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    vantoro::nmos::Node* node = Node();
    if (!node || !node->system())
        return;
    node->system()->setPtpStatus(PtpRecord(status));
}

} // namespace Nmos
