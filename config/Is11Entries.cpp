/*
 * Writes the listing entries of IS-11 inputs and outputs into an EntryOut. Both go through
 * ConnectorEntry, which sets the members they share, and an input then adds one of its own.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "config/EntryOut.h"
#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

// IS-11 input and output entries; the running node later rewrites their
// "connected" and "status"/"state" under the same keys. Neither can fail.

namespace Nmos {
namespace {

// Works for a type that has label, tags, connected, edid_support and state members, so a member
// added here must exist in both Input_t and Output_t.
template <class Connector>
void ConnectorEntry(EntryOut& entry, const std::string& parent, const Connector& connector, const char* type)
{
    // The state sits one level down, as "state" inside the "status" object.
    nlohmann::json status = nlohmann::json::object();
    status["state"] = connector.state;

    entry.String(Key(COMMON_PARENT), parent);
    entry.String(Key(COMMON_LABEL), connector.label);
    entry.String(Key(COMMON_TYPE), type);
    entry.Tags(Key(COMMON_TAGS), connector.tags);
    entry.Bool("connected", connector.connected);
    entry.Bool("edid_support", connector.edid_support);
    entry.Value("status", status);
}

} // namespace

void VantoroNmosBroadcaster::CreateIs11InputResourceJson(const std::string& parent, const Input_t& input,
                                                         EntryOut& entry)
{
    ConnectorEntry(entry, parent, input, "input");
    // Set last but sorted by key in the output; output entries do not have this key.
    entry.Bool("base_edid_support", input.base_edid_support);
}

void VantoroNmosBroadcaster::CreateIs11OutputResourceJson(const std::string& parent, const Output_t& output,
                                                          EntryOut& entry)
{
    ConnectorEntry(entry, parent, output, "output");
}

} // namespace Nmos
