#include "plugin/VantoroNmosBroadcaster.h"

#include "connection/NodeSpelling.h"
#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

// The listing gives every resource its listing name and running number and
// fills the name maps that tie host names to node resource names, spelled
// as the node reads them from the file; a name that several kinds share is
// reported once per listing. Records
// are grouped by device in one pass per map, so the listing stays linear in
// the number of resources however many devices there are.

namespace Nmos {
namespace {

// Entries of one map by the device they name, each list in ascending name
// order. Views and pointers point into the map.
template <class Record>
using Entries = std::vector<const typename std::map<std::string, Record>::value_type*>;
template <class Record>
using ByDevice = std::unordered_map<std::string_view, Entries<Record>>;

template <class Record>
ByDevice<Record> GroupByDevice(const std::map<std::string, Record>& records)
{
    ByDevice<Record> groups;
    for (const auto& entry : records)
        groups[entry.second.device].push_back(&entry);
    return groups;
}

template <class Groups>
const typename Groups::mapped_type& OfDevice(const Groups& groups, const std::string& device)
{
    static const typename Groups::mapped_type none;
    const auto found = groups.find(device);
    return found == groups.end() ? none : found->second;
}

nlohmann::json ConstraintObject(std::initializer_list<const std::string*> keys)
{
    nlohmann::json constraint = nlohmann::json::object();
    for (const std::string* key : keys)
        constraint[*key] = nlohmann::json::object();
    for (SenderCharacteristics_e pep = SENDER_EXT_PRIVACY_PROTOCOL; pep <= SENDER_EXT_PRIVACY_ECDH_CURVE;
         pep = static_cast<SenderCharacteristics_e>(pep + 1))
        constraint[Key(pep)] = nlohmann::json::object();
    return constraint;
}

nlohmann::json SenderConstraint()
{
    return ConstraintObject({&Key(TRANSPORT_SOURCE_IP), &Key(TRANSPORT_RTP_ENABLED), &Key(TRANSPORT_RTCP_ENABLED),
                             &Key(SENDER_SOURCE_PORT), &Key(SENDER_DESTINATION_IP), &Key(SENDER_DESTINATION_PORT),
                             &Key(SENDER_RTCP_SOURCE_PORT), &Key(SENDER_RTCP_DESTINATION_IP),
                             &Key(SENDER_RTCP_DESTINATION_PORT)});
}

nlohmann::json ReceiverConstraint()
{
    return ConstraintObject({&Key(TRANSPORT_SOURCE_IP), &Key(TRANSPORT_MULTICAST_IP), &Key(TRANSPORT_INTERFACE_IP),
                             &Key(TRANSPORT_RTP_ENABLED), &Key(SENDER_DESTINATION_PORT)});
}

} // namespace

// m_mutex held (StartNmos). Throws std::out_of_range for a value without
// text; the names listed before the failure stay.
nlohmann::json VantoroNmosBroadcaster::CreateResourcesJson()
{
    nlohmann::json result;
    if (m_devices.empty())
        return result;

    const ByDevice<VideoSender_t> videoSenders = GroupByDevice(m_videoSenders);
    const ByDevice<AudioSender_t> audioSenders = GroupByDevice(m_audioSenders);
    const ByDevice<AncSender_t> ancSenders = GroupByDevice(m_ancSenders);
    const ByDevice<VideoReceiver_t> videoReceivers = GroupByDevice(m_videoReceivers);
    const ByDevice<AudioReceiver_t> audioReceivers = GroupByDevice(m_audioReceivers);
    const ByDevice<AncReceiver_t> ancReceivers = GroupByDevice(m_ancReceivers);
    const ByDevice<Input_t> inputs = GroupByDevice(m_inputs);
    const ByDevice<Output_t> outputs = GroupByDevice(m_outputs);

    unsigned long videoSenderNumber = 0;
    unsigned long audioSenderNumber = 0;
    unsigned long ancSenderNumber = 0;
    unsigned long videoReceiverNumber = 0;
    unsigned long audioReceiverNumber = 0;
    unsigned long ancReceiverNumber = 0;

    // A sender with its source and flow; flowEntry and senderEntry are the
    // kind's builders.
    auto listSenders = [&](const auto& senders, const std::string& deviceName, const char* kindPrefix,
                           MediaType_e kind, auto flowEntry, auto senderEntry, unsigned long& number) {
        const std::string prefix(kindPrefix);
        for (const auto* sender : senders) {
            const std::string sourceName = prefix + "_source_" + sender->first;
            const std::string flowName = prefix + "_flow_" + sender->first;
            const std::string senderName = prefix + "_sender_" + sender->first;
            result[sourceName] = CreateSourceJson(sourceName, deviceName, kind);
            result[flowName] = (this->*flowEntry)(flowName, sourceName, sender->second);
            result[senderName] = (this->*senderEntry)(flowName, sender->second, number);
            SetSenderResourceName(sender->first, NodeSpelling(senderName), kind);
            m_resourceNames.push_back(senderName);
            ++number;
        }
    };
    auto listReceivers = [&](const auto& receivers, const std::string& deviceName, const char* prefix,
                             MediaType_e kind, auto receiverEntry, unsigned long& number) {
        for (const auto* receiver : receivers) {
            const std::string receiverName = prefix + receiver->first;
            result[receiverName] = (this->*receiverEntry)(deviceName, receiver->second, number);
            SetReceiverResourceName(receiver->first, NodeSpelling(receiverName), kind);
            m_resourceNames.push_back(receiverName);
            ++number;
        }
    };
    auto listConnectors = [&](const auto& connectors, const std::string& deviceName, const char* prefix,
                              auto connectorEntry) {
        for (const auto* connector : connectors) {
            const std::string connectorName = prefix + connector->first;
            result[connectorName] = (this->*connectorEntry)(deviceName, connector->second);
            m_resourceNames.push_back(connectorName);
        }
    };

    for (const auto& entry : m_devices) {
        const std::string& device = entry.first;
        const std::string deviceName = "device_" + device;
        result[deviceName] = CreateDeviceJson(entry.second);
        SetDeviceResourceName(device, NodeSpelling(deviceName));

        listSenders(OfDevice(videoSenders, device), deviceName, "video", MEDIA_VIDEO,
                    &VantoroNmosBroadcaster::CreateVideoFlowJson, &VantoroNmosBroadcaster::CreateVideoSenderJson,
                    videoSenderNumber);
        listSenders(OfDevice(audioSenders, device), deviceName, "audio", MEDIA_AUDIO,
                    &VantoroNmosBroadcaster::CreateAudioFlowJson, &VantoroNmosBroadcaster::CreateAudioSenderJson,
                    audioSenderNumber);
        listSenders(OfDevice(ancSenders, device), deviceName, "anc", MEDIA_ANC,
                    &VantoroNmosBroadcaster::CreateAncFlowJson, &VantoroNmosBroadcaster::CreateAncSenderJson,
                    ancSenderNumber);
        listReceivers(OfDevice(videoReceivers, device), deviceName, "video_receiver_", MEDIA_VIDEO,
                      &VantoroNmosBroadcaster::CreateVideoReceiverJson, videoReceiverNumber);
        listReceivers(OfDevice(audioReceivers, device), deviceName, "audio_receiver_", MEDIA_AUDIO,
                      &VantoroNmosBroadcaster::CreateAudioReceiverJson, audioReceiverNumber);
        listReceivers(OfDevice(ancReceivers, device), deviceName, "anc_receiver_", MEDIA_ANC,
                      &VantoroNmosBroadcaster::CreateAncReceiverJson, ancReceiverNumber);
        listConnectors(OfDevice(inputs, device), deviceName, "input_",
                       &VantoroNmosBroadcaster::CreateIs11InputResourceJson);
        listConnectors(OfDevice(outputs, device), deviceName, "output_",
                       &VantoroNmosBroadcaster::CreateIs11OutputResourceJson);
    }
    ReportSharedNames();
    return result;
}

// m_mutex held (StartNmos). Throws std::out_of_range as the listing does,
// or for a clock type without text; product.json is then left as it was.
bool VantoroNmosBroadcaster::CreateProductJson()
{
    nlohmann::json document;
    nlohmann::json& node = document[Key(GENERAL_NODE)];
    node = nlohmann::json::object();
    node[Key(PRODUCT_NODE_TYPE)] = "default";
    node[Key(COMMON_LABEL)] = m_generalConfig.label;
    node[Key(PRODUCT_RESOURCES)] = CreateResourcesJson();

    nlohmann::json names = nlohmann::json::array();
    for (const std::string& name : m_resourceNames)
        names.push_back(name);
    node[Key(PRODUCT_NODE_TYPE_RESOURCES)] = nlohmann::json::object();
    node[Key(PRODUCT_NODE_TYPE_RESOURCES)]["default"] = names;

    nlohmann::json clocks = nlohmann::json::array();
    for (const GeneralConfig_t::Clock_t& clock : m_generalConfig.clocks) {
        nlohmann::json object = nlohmann::json::object();
        object[Key(COMMON_NAME)] = clock.name;
        object[Key(NODE_JSON_REF_TYPE)] = ClockTypeMap.at(clock.ref_type);
        clocks.push_back(object);
    }
    node[Key(NODE_JSON_CLOCKS)] = clocks;

    const int legs = m_generalConfig.redundant_interfaces ? 2 : 1;
    nlohmann::json senderConstraints = nlohmann::json::array();
    nlohmann::json receiverConstraints = nlohmann::json::array();
    for (int leg = 0; leg < legs; ++leg) {
        senderConstraints.push_back(SenderConstraint());
        receiverConstraints.push_back(ReceiverConstraint());
    }
    node[Key(TRANSPORT_SENDER_CONSTRAINTS)] = senderConstraints;
    node[Key(TRANSPORT_RECEIVER_CONSTRAINTS)] = receiverConstraints;

    document[Key(PRODUCT_HW_INTERFACE)] = nlohmann::json::object();
    return WriteJsonFile("product.json", document);
}

} // namespace Nmos
