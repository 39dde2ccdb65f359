#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"

namespace Nmos {

// Host thread; holds m_mutex for the lookup and the call. Throws only when
// the mutex cannot be locked.
void VantoroNmosBroadcaster::SetSenderIpmxConnectionStatus(const std::string& sender, const std::string& status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only video and audio senders carry IPMX; by name alone a shared name
    // means the video sender (with a message).
    vantoro::nmos::Sender* nodeSender =
        FindSenderByName(sender, "SetSenderIpmxConnectionStatus", static_cast<MediaType_e>(0));
    if (!nodeSender) {
        XP::MyPrintf("%s()%d: Failed to find sender %s", "SetSenderIpmxConnectionStatus", 783, sender.c_str());
        return;
    }
    nodeSender->setIpmxConnectionStatus(status.c_str());
}

} // namespace Nmos
