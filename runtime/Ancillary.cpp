#include "runtime/Ancillary.h"

#include "XP/Printf.h"
#include "model/TextMaps.h"
#include "plugin/VantoroNmosBroadcaster.h"

#include <nlohmann/json.hpp>

// UpdateAncDidSdid and UpdateAncVpid run on a host thread without m_mutex;
// the shared lock on m_nodeStateMutex keeps StopNmos from destroying the
// node or clearing the name maps under them. A name that an ancillary
// sender shares with another kind means the ancillary sender. They do not
// throw.

namespace Nmos {

std::string DidSdidDocument(const std::set<std::pair<std::string, std::string>>& didSdid)
{
    nlohmann::json pairs = nlohmann::json::array();
    for (const std::pair<std::string, std::string>& pair : didSdid)
        pairs.push_back({{Key(FLOW_DID), pair.first}, {Key(FLOW_SDID), pair.second}});
    const nlohmann::json document = {{Key(FLOW_DID_SDID), pairs}};
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void VantoroNmosBroadcaster::UpdateAncDidSdid(const std::string& sender,
                                              const std::set<std::pair<std::string, std::string>>& didSdid)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    vantoro::nmos::Sender* nodeSender = FindSenderByName(sender, "UpdateAncDidSdid", MEDIA_ANC);
    if (!nodeSender)
        return;
    vantoro::nmos::Flow* flow = dynamic_cast<vantoro::nmos::Flow*>(nodeSender->flow());
    if (!flow)
        return;
    flow->updateAncDidSdi(DidSdidDocument(didSdid).c_str());
}

void VantoroNmosBroadcaster::UpdateAncVpid(const std::string& sender, unsigned char vpid)
{
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    vantoro::nmos::Node* node = Node();
    XP::MyPrintf("in UpdateAncVpid  find sender  m_pNode %p  key %s", static_cast<void*>(node), sender.c_str());
    if (!node || !node->system())
        return;
    vantoro::nmos::Sender* nodeSender = FindSenderByName(sender, "UpdateAncVpid", MEDIA_ANC);
    if (!nodeSender) {
        XP::MyPrintf("in UpdateAncVpid  not find sender ");
        return;
    }
    const std::string resourceId = nodeSender->resourceId();
    XP::MyPrintf("in UpdateAncVpid  vpid %d  resourceId %s key %s", vpid, resourceId.c_str(), sender.c_str());
    node->system()->setAncVpid(resourceId, vpid);
}

} // namespace Nmos
