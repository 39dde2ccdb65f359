#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"
#include "connection/NodeSpelling.h"

#include <cjson/cJSON.h>

#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>
#include <vector>

// The registry's pushes of device tags and output state into the running
// node, and the withdrawal of a device.

namespace Nmos {

// Host thread, m_mutex held (UpdateDevice). False when the node has no such
// device (FindDevice has said why). Does not throw.
bool VantoroNmosBroadcaster::ModifyDeviceTags(const std::string& key)
{
    std::map<std::string, Device_t>::const_iterator record = m_devices.find(key);
    if (record == m_devices.end())
        return false;
    vantoro::nmos::Device* device = FindDevice(key);
    if (!device)
        return false;
    // Copies first: a failed copy must not leave half of the tags pushed.
    std::vector<std::pair<const char*, std::vector<std::string>>> tags;
    tags.reserve(record->second.tags.size());
    for (const Tags_t::value_type& tag : record->second.tags)
        tags.emplace_back(tag.first.c_str(), tag.second);
    for (std::pair<const char*, std::vector<std::string>>& tag : tags)
        device->updateTags(tag.first, std::move(tag.second));
    device->notifyChanged(true);
    return true;
}

// Host thread, m_mutex held (UpdateIs11Output); takes the node output's own
// mutex inside it. Only "connected" follows while the node runs. Throws
// std::bad_alloc, before touching the node, when cJSON cannot allocate.
void VantoroNmosBroadcaster::UpdateOutputConnected(const std::string& key)
{
    std::map<std::string, Output_t>::const_iterator record = m_outputs.find(key);
    vantoro::nmos::Node* node = Node();
    if (record == m_outputs.end() || !node || !node->isRunning())
        return;
    vantoro::nmos::Resource* output = node->getResourceWithName(NodeSpelling("output_" + key));
    if (!output || output->resourceType() != vantoro::nmos::RESOURCE_OUTPUT)
        return;
    cJSON* connected = cJSON_CreateBool(record->second.connected);
    if (!connected)
        throw std::bad_alloc();
    {
        std::lock_guard<std::mutex> lock(output->mutex());
        if (cJSON* data = output->data())
            vantoro::nmos::vto_json_add_or_replace(data, "connected", connected);
        else
            cJSON_Delete(connected);
    }
    output->notifyChanged(false);
}

// Any thread, no broadcaster mutex: m_devicesMutex keeps a concurrent add
// or remove of another device from changing m_devices under the lookup,
// and the shared lock keeps a concurrent StopNmos from destroying the node
// under the call. Neither is held while the node is waited for, so a
// subscriber may call it from a node thread. Does not throw.
bool VantoroNmosBroadcaster::UnregisterDevice(const Device_t& device)
{
    bool known = false;
    {
        std::lock_guard<std::mutex> devicesLock(m_devicesMutex);
        known = m_devices.count(device.name) != 0;
    }
    if (!known) {
        XP::MyPrintf("%s()%d: Can not unregister non-existent Device", "UnregisterDevice", 274);
        return false;
    }
    std::shared_lock<std::shared_mutex> lock(m_nodeStateMutex);
    vantoro::nmos::Device* found = FindDevice(device.name);
    if (!found)
        return false;
    found->unregister();
    return true;
}

} // namespace Nmos
