#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"
#include "connection/NodeSpelling.h"

#include <cjson/cJSON.h>

#include <new>

// IS-11 inputs of the running node. All three run on a host thread with
// m_mutex held (UpdateIs11InputResourceData under its caller's). An input's
// data tree is shared with the node library's threads and is edited only
// under the resource's own mutex, always taken after m_mutex and released
// before the EDID hand-over and notifyChanged, which may take it again.
// They throw only when a mutex cannot be locked, or std::bad_alloc (before
// the node is touched) when cJSON cannot allocate.

namespace Nmos {

namespace {

const char kInputPrefix[] = "input_";

bool IsRunning(const vantoro::nmos::Node* node) { return node && node->isRunning(); }

// The node's IS-11 input resource of a host name, or null.
vantoro::nmos::Resource* InputResource(const vantoro::nmos::Node& node, const std::string& name)
{
    vantoro::nmos::Resource* resource = node.getResourceWithName(NodeSpelling(kInputPrefix + name));
    if (!resource || resource->resourceType() != vantoro::nmos::RESOURCE_INPUT)
        return nullptr;
    return resource;
}

// The items an input push adds, made before the data tree is touched so a
// failed allocation leaves it as it was. Owns what was not handed over.
struct InputItems {
    cJSON* connected = nullptr;
    cJSON* state = nullptr;
    cJSON* status = nullptr; // used only when the tree has no status object

    explicit InputItems(const Input_t& input)
        : connected(cJSON_CreateBool(input.connected)), state(cJSON_CreateString(input.state.c_str())),
          status(cJSON_CreateObject())
    {
        if (!connected || !state || !status) {
            Release();
            throw std::bad_alloc();
        }
    }
    ~InputItems() { Release(); }
    InputItems(const InputItems&) = delete;
    InputItems& operator=(const InputItems&) = delete;

    void Release()
    {
        cJSON_Delete(connected);
        cJSON_Delete(state);
        cJSON_Delete(status);
        connected = state = status = nullptr;
    }
};

// Resource mutex held; hands the items over and does not fail.
void WriteInputStatus(cJSON* data, InputItems& items)
{
    vantoro::nmos::vto_json_add_or_replace(data, "connected", items.connected);
    items.connected = nullptr;
    cJSON* status = vantoro::nmos::vto_json_get(data, {"status"});
    if (!status) {
        status = items.status;
        cJSON_AddItemToObject(data, "status", status);
        items.status = nullptr;
    } else if (!cJSON_IsObject(status)) {
        // "state" could not be held by it; start a fresh object.
        status = items.status;
        vantoro::nmos::vto_json_add_or_replace(data, "status", status);
        items.status = nullptr;
    }
    vantoro::nmos::vto_json_add_or_replace(status, "state", items.state);
    items.state = nullptr;
}

} // namespace

// Host thread, m_mutex held by the caller (UpdateIs11Input, StartNmos);
// takes the input's resource mutex. Throws only std::system_error.
void VantoroNmosBroadcaster::UpdateIs11InputResourceData(const Input_t& input)
{
    vantoro::nmos::Node* node = Node();
    const bool running = IsRunning(node);
    if (!running) {
        XP::MyPrintf("%s()%d: Node not running, skipping Input resource update for %s (m_pNode=%p, isRunning=%d)\n",
                     "UpdateIs11InputResourceData", 2835, input.name.c_str(), static_cast<void*>(node),
                     static_cast<int>(running));
        return;
    }
    vantoro::nmos::Resource* resource = InputResource(*node, input.name);
    if (!resource) {
        XP::MyPrintf("%s()%d: Input resource %s not found or wrong type", "UpdateIs11InputResourceData", 2828,
                     input.name.c_str());
        return;
    }
    vantoro::nmos::Input* nodeInput = dynamic_cast<vantoro::nmos::Input*>(resource);
    InputItems items(input);
    {
        std::lock_guard<std::mutex> lock(resource->mutex());
        if (cJSON* data = resource->data())
            WriteInputStatus(data, items);
        else
            XP::MyPrintf("%s()%d: Input resource %s data is null", "UpdateIs11InputResourceData", 2807,
                         input.name.c_str());
    }
    std::map<std::string, std::string>::iterator edid = m_effectiveEdidFiles.find(input.name);
    if (edid != m_effectiveEdidFiles.end() && nodeInput) {
        nodeInput->setEffectiveEdidFile(edid->second);
        m_effectiveEdidFiles.erase(edid);
    }
    resource->notifyChanged(false);
}

// Host thread; takes m_mutex. Throws only std::system_error.
void VantoroNmosBroadcaster::SetInputEffectiveEdidFile(const std::string& input, const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    vantoro::nmos::Node* node = Node();
    vantoro::nmos::Resource* resource = IsRunning(node) ? InputResource(*node, input) : nullptr;
    if (!resource) {
        // Handed over once the input exists in a running node.
        m_effectiveEdidFiles[input] = path;
        return;
    }
    vantoro::nmos::Input* nodeInput = dynamic_cast<vantoro::nmos::Input*>(resource);
    if (!nodeInput) {
        XP::MyPrintf("%s()%d: Failed to cast Input resource %s", "SetInputEffectiveEdidFile", 755, input.c_str());
        return;
    }
    nodeInput->setEffectiveEdidFile(path);
    // An older path still waiting would otherwise replace this one later.
    m_effectiveEdidFiles.erase(input);
}

// Host thread; takes m_mutex unless path is null. Throws only
// std::system_error.
void VantoroNmosBroadcaster::InitializeBaseEdidPaths(const char* path)
{
    if (!path)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    vantoro::nmos::Node* node = Node();
    if (!IsRunning(node))
        return;
    const std::string basePath(path);
    for (vantoro::nmos::Input* nodeInput : node->inputs())
        nodeInput->setBaseEdidFilePath(basePath);
}

} // namespace Nmos
