/*
 * Builds one JSON template per resource type, plus the staged documents of senders and receivers,
 * and passes each to WriteJsonFile, whose result the writer returns. The resource writers fill a
 * data object with blank members and let Resource wrap it together with its type name. The staged
 * documents come from Staged and are written without that wrapper. The writers share no state
 * through the document they build, so as far as the documents go their order does not matter.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

#include <initializer_list>

// Fixed templates: the node library fills in the values from product.json.
// Each writer runs with m_mutex held (StartNmos).

namespace Nmos {
namespace {

// Takes keys of CommonCharacteristics_e only, which is why the writers set keys of other
// enumerations on lines of their own. A value already stored under a key is replaced.
void SetEmptyStrings(nlohmann::json& data, std::initializer_list<CommonCharacteristics_e> keys)
{
    for (CommonCharacteristics_e key : keys)
        data[Key(key)] = "";
}

// The document starts as null and becomes an object with the first key set. The data is copied
// into it, so the caller's object stays usable.
nlohmann::json Resource(const char* type, const nlohmann::json& data)
{
    nlohmann::json document;
    document[Key(COMMON_TYPE)] = type;
    document[Key(COMMON_DATA)] = data;
    return document;
}

// An idle subscription: no peer and not active. The peer is the key for the other side, so a
// sender template passes the receiver id and a receiver template the sender id. It holds null,
// unlike the ids that start as empty strings.
nlohmann::json Subscription(SubscriptionJsonCharacteristics_e peer)
{
    nlohmann::json subscription = nlohmann::json::object();
    subscription[Key(peer)] = nullptr;
    subscription[Key(SUBSCRIPTION_JSON_ACTIVE)] = false;
    return subscription;
}

// Wraps the state in an object because "status" is itself an object: "no_signal" becomes {"state":
// "no_signal"}.
nlohmann::json State(const char* state)
{
    nlohmann::json status = nlohmann::json::object();
    status["state"] = state;
    return status;
}

// A staged document with nothing requested: the master enable is off, the activation members and
// the peer are null, and the transport parameters are an empty array. It is returned by value, so
// the receiver's writer can add to its own without touching the sender's.
nlohmann::json Staged(SubscriptionJsonCharacteristics_e peer)
{
    nlohmann::json activation = nlohmann::json::object();
    activation[Key(STAGED_REQUESTED_TIME)] = nullptr;
    activation[Key(STAGED_ACTIVATION_TIME)] = nullptr;
    activation[Key(STAGED_MODE)] = nullptr;

    nlohmann::json document;
    document[Key(STAGED_MASTER_ENABLE)] = false;
    document[Key(STAGED_ACTIVATION)] = activation;
    document[Key(STAGED_TRANSPORT_PARAMS)] = nlohmann::json::array();
    document[Key(peer)] = nullptr;
    return document;
}

} // namespace

// Without arguments this writes the template; the overload taking a record and an EntryOut builds
// a device's entry in product.json.
bool VantoroNmosBroadcaster::CreateDeviceJson()
{
    nlohmann::json data = nlohmann::json::object();
    SetEmptyStrings(data, {COMMON_VERSION, COMMON_LABEL, COMMON_DESCRIPTION, COMMON_ID});
    // The device type inside the data. Resource sets the same key one level up, where it holds
    // "device", so the two do not collide.
    data[Key(COMMON_TYPE)] = "urn:x-nmos:device:generic";
    data[Key(COMMON_TAGS)] = nlohmann::json::object();
    data[Key(DEVICE_JSON_NODE_ID)] = "";
    // Spelled out as arrays because a default nlohmann value is null, and these lists must appear
    // as [] while they have no elements.
    data[Key(DEVICE_JSON_CONTROLS)] = nlohmann::json::array();
    data[Key(DEVICE_JSON_SENDERS)] = nlohmann::json::array();
    data[Key(DEVICE_JSON_RECEIVERS)] = nlohmann::json::array();
    return WriteJsonFile("device.json", Resource("device", data));
}

bool VantoroNmosBroadcaster::CreateSourceJson()
{
    nlohmann::json data = nlohmann::json::object();
    SetEmptyStrings(data, {COMMON_VERSION, COMMON_LABEL, COMMON_DESCRIPTION, COMMON_ID, COMMON_FORMAT,
                           COMMON_DEVICE_ID});
    data[Key(COMMON_TAGS)] = nlohmann::json::object();
    data[Key(COMMON_CAPS)] = nlohmann::json::object();
    data[Key(COMMON_PARENTS)] = nlohmann::json::array();
    // A fixed name, set here without consulting the clocks in m_generalConfig that product.json
    // lists.
    data[Key(SOURCE_JSON_CLOCK_NAME)] = "clk0";
    return WriteJsonFile("source.json", Resource("source", data));
}

bool VantoroNmosBroadcaster::CreateFlowJson()
{
    nlohmann::json data = nlohmann::json::object();
    SetEmptyStrings(data, {COMMON_VERSION, COMMON_LABEL, COMMON_DESCRIPTION, COMMON_ID, COMMON_FORMAT,
                           COMMON_DEVICE_ID});
    data[Key(FLOW_JSON_SOURCE_ID)] = "";
    data[Key(FLOW_JSON_MEDIA_TYPE)] = "";
    data[Key(COMMON_PARENTS)] = nlohmann::json::array();
    data[Key(COMMON_TAGS)] = nlohmann::json::object();
    return WriteJsonFile("flow.json", Resource("flow", data));
}

bool VantoroNmosBroadcaster::CreateSenderJson()
{
    nlohmann::json data = nlohmann::json::object();
    SetEmptyStrings(data, {COMMON_VERSION, COMMON_LABEL, COMMON_DESCRIPTION, COMMON_ID, COMMON_DEVICE_ID,
                           COMMON_TRANSPORT});
    data[Key(SENDER_JSON_FLOW_ID)] = "";
    data[Key(SENDER_JSON_MANIFEST_HREF)] = "";
    data[Key(COMMON_TAGS)] = nlohmann::json::object();
    data[Key(COMMON_CAPS)] = nlohmann::json::object();
    data[Key(COMMON_INTERFACE_BINDINGS)] = nlohmann::json::array();
    // Sender and receiver templates differ here in the peer key; the receiver's data also has a
    // format, while the sender's has a flow id and a manifest reference.
    data[Key(SUBSCRIPTION_JSON_SUBSCRIPTION)] = Subscription(SUBSCRIPTION_JSON_RECEIVER_ID);
    return WriteJsonFile("sender.json", Resource("sender", data));
}

bool VantoroNmosBroadcaster::CreateReceiverJson()
{
    nlohmann::json data = nlohmann::json::object();
    SetEmptyStrings(data, {COMMON_VERSION, COMMON_LABEL, COMMON_DESCRIPTION, COMMON_ID, COMMON_DEVICE_ID,
                           COMMON_TRANSPORT, COMMON_FORMAT});
    data[Key(COMMON_TAGS)] = nlohmann::json::object();
    data[Key(COMMON_CAPS)] = nlohmann::json::object();
    data[Key(COMMON_INTERFACE_BINDINGS)] = nlohmann::json::array();
    data[Key(SUBSCRIPTION_JSON_SUBSCRIPTION)] = Subscription(SUBSCRIPTION_JSON_SENDER_ID);
    return WriteJsonFile("receiver.json", Resource("receiver", data));
}

// The plain string keys have no Key() text in this code, so a renaming has to be made here and in
// the output template alike.
bool VantoroNmosBroadcaster::CreateIs11InputJson()
{
    nlohmann::json data = nlohmann::json::object();
    SetEmptyStrings(data, {COMMON_ID, COMMON_VERSION, COMMON_LABEL, COMMON_DESCRIPTION, COMMON_DEVICE_ID});
    data[Key(COMMON_TAGS)] = nlohmann::json::object();
    data["connected"] = false;
    data["adjust_to_caps"] = false;
    data["base_edid_support"] = true;
    data["edid_support"] = true;
    data["status"] = State("no_signal");
    return WriteJsonFile("input.json", Resource("input", data));
}

// Not a copy of the input template: "adjust_to_caps" and "base_edid_support" are absent, and the
// initial state differs.
bool VantoroNmosBroadcaster::CreateIs11OutputJson()
{
    nlohmann::json data = nlohmann::json::object();
    SetEmptyStrings(data, {COMMON_ID, COMMON_VERSION, COMMON_LABEL, COMMON_DESCRIPTION, COMMON_DEVICE_ID});
    data[Key(COMMON_TAGS)] = nlohmann::json::object();
    data["connected"] = false;
    data["edid_support"] = true;
    data["status"] = State("signal_present");
    return WriteJsonFile("output.json", Resource("output", data));
}

bool VantoroNmosBroadcaster::CreateSenderStagedJson()
{
    return WriteJsonFile("sender_staged.json", Staged(SUBSCRIPTION_JSON_RECEIVER_ID));
}

// Extends the common staged document with a transport file, which the sender's lacks: empty data
// already marked as SDP.
bool VantoroNmosBroadcaster::CreateReceiverStagedJson()
{
    nlohmann::json document = Staged(SUBSCRIPTION_JSON_SENDER_ID);
    nlohmann::json transportFile = nlohmann::json::object();
    transportFile[Key(STAGED_DATA)] = "";
    transportFile[Key(COMMON_TYPE)] = "application/sdp";
    document[Key(STAGED_TRANSPORT_FILE)] = transportFile;
    return WriteJsonFile("receiver_staged.json", document);
}

} // namespace Nmos
