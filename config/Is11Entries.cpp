#include "plugin/VantoroNmosBroadcaster.h"

#include "config/Tags.h"
#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

// IS-11 input and output entries; the running node later rewrites their
// "connected" and "status"/"state" under the same keys. Neither can fail.

namespace Nmos {
namespace {

template <class Connector>
nlohmann::json ConnectorEntry(const std::string& parent, const Connector& connector, const char* type)
{
    nlohmann::json status = nlohmann::json::object();
    status["state"] = connector.state;

    nlohmann::json entry = nlohmann::json::object();
    entry[Key(COMMON_PARENT)] = parent;
    entry[Key(COMMON_LABEL)] = connector.label;
    entry[Key(COMMON_TYPE)] = type;
    entry[Key(COMMON_TAGS)] = TagsJson(connector.tags);
    entry["connected"] = connector.connected;
    entry["edid_support"] = connector.edid_support;
    entry["status"] = status;
    return entry;
}

} // namespace

nlohmann::json VantoroNmosBroadcaster::CreateIs11InputResourceJson(const std::string& parent, const Input_t& input)
{
    nlohmann::json entry = ConnectorEntry(parent, input, "input");
    entry["base_edid_support"] = input.base_edid_support;
    return entry;
}

nlohmann::json VantoroNmosBroadcaster::CreateIs11OutputResourceJson(const std::string& parent,
                                                                    const Output_t& output)
{
    return ConnectorEntry(parent, output, "output");
}

} // namespace Nmos
