#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/Printf.h"
#include "config/EntryOut.h"
#include "connection/NodeSpelling.h"
#include "model/TextMaps.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The listing gives every resource its listing name and running number and
// fills the name maps that tie host names to node resource names, spelled
// as the node reads them from the file; a name that several kinds share is
// reported once per listing. Records
// are grouped by device in one pass per map, so the listing stays linear in
// the number of resources however many devices there are.
//
// product.json does not hold its listing as one document: each entry is
// written as the text nlohmann's dump would give it, straight from the
// records, and the texts are put in key order at the end. The bytes are
// those of the whole document dumped at once, at a fraction of the memory
// and time of a tree with a node per member.

namespace Nmos {

// Where the walk puts the entries: into one JSON object, or each as its
// text at the depth the listing has in product.json.
class ListingSink {
public:
    explicit ListingSink(bool asText) : m_asText(asText), m_entry(kEntryIndent) {}

    // build(EntryOut&) sets the entry's members.
    template <class Build>
    void Store(const std::string& name, Build build)
    {
        if (!m_asText) {
            nlohmann::json entry = nlohmann::json::object();
            JsonEntry out(entry);
            build(static_cast<EntryOut&>(out));
            m_object[name] = std::move(entry);
            return;
        }
        m_entry.Clear();
        build(static_cast<EntryOut&>(m_entry));
        m_text.assign(kEntryIndent, ' ');
        m_entry.AppendString(m_text, name);
        m_text += ": ";
        m_entry.AppendTo(m_text);
        m_members.push_back({Keep(name), Keep(m_text)});
    }

    // Room for that many more entries, so that a large listing does not
    // copy its members as it grows.
    void Reserve(std::size_t entries)
    {
        if (m_asText)
            m_members.reserve(m_members.size() + entries);
    }

    // names as the array dump(4) writes under node_type_resources, whose
    // elements stand 16 spaces in.
    void AppendNames(std::string& out, const std::vector<std::string>& names)
    {
        if (names.empty()) {
            out += "[]";
            return;
        }
        std::size_t size = 0;
        for (const std::string& name : names)
            size += name.size() + kNameIndent + 4;
        out.reserve(out.size() + size + kNameIndent + 4);
        out += '[';
        for (std::size_t i = 0; i < names.size(); ++i) {
            out += i == 0 ? "\n" : ",\n";
            out.append(kNameIndent, ' ');
            m_entry.AppendString(out, names[i]);
        }
        out += '\n';
        out.append(kNameIndent - 4, ' ');
        out += ']';
    }

    // The listing as a value: null when nothing was listed.
    nlohmann::json TakeObject() { return std::move(m_object); }

    // The listing as dumped inside product.json ("null" when nothing was
    // listed), as parts that point into this sink: members in ascending key
    // order, a key stored twice keeps its last entry.
    void AppendParts(std::vector<std::string_view>& parts) const
    {
        if (m_members.empty()) {
            parts.push_back("null");
            return;
        }
        std::vector<Member> members = m_members;
        std::stable_sort(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return a.name < b.name; });
        parts.reserve(parts.size() + 2 * members.size() + 2);
        parts.push_back("{\n");
        bool first = true;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i].name == members[i + 1].name)
                continue;
            if (!first)
                parts.push_back(",\n");
            first = false;
            parts.push_back(members[i].text);
        }
        parts.push_back(kClose);
    }

private:
    struct Member {
        std::string_view name; // both in m_blocks
        std::string_view text;
    };

    // A copy of text in the blocks, names and texts alike: a few large
    // allocations, handed back whole once the file is written. A block is
    // filled up to its size and never moves, so the views stay valid.
    std::string_view Keep(std::string_view text)
    {
        if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < text.size()) {
            // Small at first, so that a small device does not take a whole
            // large block.
            const std::size_t grown = kFirstBlockSize << std::min<std::size_t>(m_blocks.size(), kDoublings);
            const std::size_t size = std::max(grown, text.size());
            m_blocks.push_back({std::unique_ptr<char[]>(new char[size]), size, 0}); // not zeroed
        }
        Block& block = m_blocks.back();
        char* at = block.data.get() + block.used;
        std::copy(text.begin(), text.end(), at);
        block.used += text.size();
        return std::string_view(at, text.size());
    }

    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size;
        std::size_t used;
    };
    static constexpr std::size_t kFirstBlockSize = std::size_t(16) << 10;
    static constexpr std::size_t kDoublings = 6; // up to 1 MiB
    // The listing's members stand under "node" and "resources".
    static constexpr unsigned int kEntryIndent = 12;
    static constexpr unsigned int kNameIndent = 16;
    static constexpr std::string_view kClose = "\n        }";

    const bool m_asText;
    nlohmann::json m_object;
    TextEntry m_entry;
    std::string m_text;
    std::vector<Member> m_members;
    std::vector<Block> m_blocks;
};

namespace {

// Each listed device's place in the order of the devices.
using DeviceOrdinals = std::unordered_map<std::string_view, std::size_t>;

// Names of one map that the node reads alike (they differ only in bytes
// that are not UTF-8): the files must not hold one key twice, so the first
// in the map's order is listed and each later one is left out, with a
// message naming both. Names stay valid while the object lives.
class AlikeNames {
public:
    AlikeNames(const char* what, const char* also) : m_what(what), m_also(also) {}

    // Asked in the map's order, for the names that would be listed.
    bool LeavesOut(const std::string& name)
    {
        bool ascii = true;
        for (const unsigned char c : name)
            ascii = ascii && c < 0x80;
        if (ascii)
            return false; // spelled as given, so unlike every other key
        std::string spelled = NodeSpelling(name);
        const auto first = m_first.try_emplace(std::move(spelled), &name);
        if (first.second)
            return false;
        XP::MyPrintf("%s %s is left out%s: the node's files spell it %s, as they spell %s, which is listed", m_what,
                     PrintableName(name).c_str(), m_also, first.first->first.c_str(),
                     PrintableName(*first.first->second).c_str());
        return true;
    }

private:
    const char* m_what;
    const char* m_also;
    std::unordered_map<std::string, const std::string*> m_first;
};

// The records of one map by device, in flat arrays: a large listing
// otherwise spends much of its time on thousands of small lists. Pointers
// point into the map.
template <class Record>
class ByDevice {
public:
    using Entry = const typename std::map<std::string, Record>::value_type*;
    struct Range {
        const Entry* first;
        const Entry* last;
        const Entry* begin() const { return first; }
        const Entry* end() const { return last; }
    };

    // Records of a device that is not listed are left out, and so are
    // those whose names the node reads as an earlier one's; what names the
    // kind in that message.
    ByDevice(const std::map<std::string, Record>& records, const DeviceOrdinals& ordinals, const char* what)
        : m_first(ordinals.size() + 1, 0)
    {
        AlikeNames alike(what, "");
        std::vector<std::pair<std::size_t, Entry>> found;
        found.reserve(records.size());
        for (const auto& entry : records) {
            const DeviceOrdinals::const_iterator device = ordinals.find(entry.second.device);
            if (device == ordinals.end() || alike.LeavesOut(entry.first))
                continue;
            found.emplace_back(device->second, &entry);
            ++m_first[device->second + 1];
        }
        for (std::size_t i = 1; i < m_first.size(); ++i)
            m_first[i] += m_first[i - 1];
        m_records.resize(found.size());
        std::vector<std::size_t> next(m_first.begin(), m_first.end() - 1);
        for (const std::pair<std::size_t, Entry>& record : found)
            m_records[next[record.first]++] = record.second;
    }

    std::size_t Size() const { return m_records.size(); }

    // The records of the device with that ordinal, in ascending name order.
    Range Of(std::size_t ordinal) const
    {
        const Entry* records = m_records.data();
        return Range{records + m_first[ordinal], records + m_first[ordinal + 1]};
    }

private:
    std::vector<std::size_t> m_first; // per ordinal, where its records start
    std::vector<Entry> m_records;
};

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
    ListingSink result(false);
    ListResources(result);
    return result.TakeObject();
}

// m_mutex held (StartNmos). Throws as CreateResourcesJson.
void VantoroNmosBroadcaster::ListResources(ListingSink& result)
{
    if (m_devices.empty())
        return;

    // A device left out takes its resources with it, as an unregistered
    // one does: listed under the other device, they would name it.
    DeviceOrdinals ordinals;
    ordinals.reserve(m_devices.size());
    std::vector<const std::map<std::string, Device_t>::value_type*> devices;
    devices.reserve(m_devices.size());
    AlikeNames alikeDevices("Device", " with its resources");
    for (const auto& entry : m_devices) {
        if (alikeDevices.LeavesOut(entry.first))
            continue;
        ordinals.emplace(entry.first, ordinals.size());
        devices.push_back(&entry);
    }
    const ByDevice<VideoSender_t> videoSenders(m_videoSenders, ordinals, "Video sender");
    const ByDevice<AudioSender_t> audioSenders(m_audioSenders, ordinals, "Audio sender");
    const ByDevice<AncSender_t> ancSenders(m_ancSenders, ordinals, "Ancillary sender");
    const ByDevice<VideoReceiver_t> videoReceivers(m_videoReceivers, ordinals, "Video receiver");
    const ByDevice<AudioReceiver_t> audioReceivers(m_audioReceivers, ordinals, "Audio receiver");
    const ByDevice<AncReceiver_t> ancReceivers(m_ancReceivers, ordinals, "Ancillary receiver");
    const ByDevice<Input_t> inputs(m_inputs, ordinals, "Input");
    const ByDevice<Output_t> outputs(m_outputs, ordinals, "Output");

    const std::size_t senderCount = videoSenders.Size() + audioSenders.Size() + ancSenders.Size();
    const std::size_t otherCount = videoReceivers.Size() + audioReceivers.Size() + ancReceivers.Size() +
                                   inputs.Size() + outputs.Size();
    result.Reserve(devices.size() + 3 * senderCount + otherCount);
    m_resourceNames.reserve(m_resourceNames.size() + senderCount + otherCount);

    // The sender and receiver names, set together once listed.
    std::vector<ListedName> listedSenders;
    std::vector<ListedName> listedReceivers;
    listedSenders.reserve(senderCount);
    listedReceivers.reserve(videoReceivers.Size() + audioReceivers.Size() + ancReceivers.Size());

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
            std::string senderName = prefix + "_sender_" + sender->first;
            result.Store(sourceName, [&](EntryOut& out) { CreateSourceJson(sourceName, deviceName, kind, out); });
            result.Store(flowName,
                         [&](EntryOut& out) { (this->*flowEntry)(flowName, sourceName, sender->second, out); });
            result.Store(senderName,
                         [&](EntryOut& out) { (this->*senderEntry)(flowName, sender->second, number, out); });
            listedSenders.push_back({&sender->first, kind, NodeSpelling(senderName)});
            m_resourceNames.push_back(std::move(senderName));
            ++number;
        }
    };
    auto listReceivers = [&](const auto& receivers, const std::string& deviceName, const char* prefix,
                             MediaType_e kind, auto receiverEntry, unsigned long& number) {
        for (const auto* receiver : receivers) {
            std::string receiverName = prefix + receiver->first;
            result.Store(receiverName,
                         [&](EntryOut& out) { (this->*receiverEntry)(deviceName, receiver->second, number, out); });
            listedReceivers.push_back({&receiver->first, kind, NodeSpelling(receiverName)});
            m_resourceNames.push_back(std::move(receiverName));
            ++number;
        }
    };
    auto listConnectors = [&](const auto& connectors, const std::string& deviceName, const char* prefix,
                              auto connectorEntry) {
        for (const auto* connector : connectors) {
            std::string connectorName = prefix + connector->first;
            result.Store(connectorName,
                         [&](EntryOut& out) { (this->*connectorEntry)(deviceName, connector->second, out); });
            m_resourceNames.push_back(std::move(connectorName));
        }
    };

    // A value without text stops the listing; the names listed before it
    // are set all the same.
    try {
        std::size_t ordinal = 0;
        for (const auto* entry : devices) {
            const std::string& device = entry->first;
            const std::string deviceName = "device_" + device;
            result.Store(deviceName, [&](EntryOut& out) { CreateDeviceJson(entry->second, out); });
            SetDeviceResourceName(device, NodeSpelling(deviceName));

            listSenders(videoSenders.Of(ordinal), deviceName, "video", MEDIA_VIDEO,
                        &VantoroNmosBroadcaster::CreateVideoFlowJson, &VantoroNmosBroadcaster::CreateVideoSenderJson,
                        videoSenderNumber);
            listSenders(audioSenders.Of(ordinal), deviceName, "audio", MEDIA_AUDIO,
                        &VantoroNmosBroadcaster::CreateAudioFlowJson, &VantoroNmosBroadcaster::CreateAudioSenderJson,
                        audioSenderNumber);
            listSenders(ancSenders.Of(ordinal), deviceName, "anc", MEDIA_ANC,
                        &VantoroNmosBroadcaster::CreateAncFlowJson, &VantoroNmosBroadcaster::CreateAncSenderJson,
                        ancSenderNumber);
            listReceivers(videoReceivers.Of(ordinal), deviceName, "video_receiver_", MEDIA_VIDEO,
                          &VantoroNmosBroadcaster::CreateVideoReceiverJson, videoReceiverNumber);
            listReceivers(audioReceivers.Of(ordinal), deviceName, "audio_receiver_", MEDIA_AUDIO,
                          &VantoroNmosBroadcaster::CreateAudioReceiverJson, audioReceiverNumber);
            listReceivers(ancReceivers.Of(ordinal), deviceName, "anc_receiver_", MEDIA_ANC,
                          &VantoroNmosBroadcaster::CreateAncReceiverJson, ancReceiverNumber);
            listConnectors(inputs.Of(ordinal), deviceName, "input_",
                           &VantoroNmosBroadcaster::CreateIs11InputResourceJson);
            listConnectors(outputs.Of(ordinal), deviceName, "output_",
                           &VantoroNmosBroadcaster::CreateIs11OutputResourceJson);
            ++ordinal;
        }
    } catch (...) {
        SetListedNames(listedSenders, listedReceivers);
        throw;
    }
    SetListedNames(listedSenders, listedReceivers);
    ReportSharedNames();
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
    // A placeholder: the listing's text takes its place once dumped.
    node[Key(PRODUCT_RESOURCES)] = nullptr;
    ListingSink listing(true);
    ListResources(listing);

    // A placeholder too: the names are written as text, and only when there
    // is a file to write.
    node[Key(PRODUCT_NODE_TYPE_RESOURCES)] = nlohmann::json::object();
    node[Key(PRODUCT_NODE_TYPE_RESOURCES)]["default"] = nullptr;

    nlohmann::json clocks = nlohmann::json::array();
    for (const GeneralConfig_t::Clock_t& clock : m_generalConfig.clocks) {
        nlohmann::json object = nlohmann::json::object();
        object[Key(COMMON_NAME)] = clock.name;
        object[Key(NODE_JSON_REF_TYPE)] = ClockTypeMap.at(clock.ref_type);
        clocks.push_back(std::move(object));
    }
    node[Key(NODE_JSON_CLOCKS)] = std::move(clocks);

    const int legs = m_generalConfig.redundant_interfaces ? 2 : 1;
    nlohmann::json senderConstraints = nlohmann::json::array();
    nlohmann::json receiverConstraints = nlohmann::json::array();
    for (int leg = 0; leg < legs; ++leg) {
        senderConstraints.push_back(SenderConstraint());
        receiverConstraints.push_back(ReceiverConstraint());
    }
    node[Key(TRANSPORT_SENDER_CONSTRAINTS)] = std::move(senderConstraints);
    node[Key(TRANSPORT_RECEIVER_CONSTRAINTS)] = std::move(receiverConstraints);

    document[Key(PRODUCT_HW_INTERFACE)] = nlohmann::json::object();
    if (m_configDir.empty())
        return false;

    const std::string frame = document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    // Keys of "node" stand at a depth of two and those of its
    // node_type_resources at three; no other member is named so there.
    const std::string listingKey = "\n        \"" + Key(PRODUCT_RESOURCES) + "\": ";
    const std::string namesKey = "\n            \"default\": ";
    const std::size_t listingAt = frame.find(listingKey + "null");
    const std::size_t namesAt = frame.find(namesKey + "null");
    if (listingAt == std::string::npos || namesAt == std::string::npos || namesAt > listingAt)
        return WriteJsonText("product.json", {frame});
    std::string namesText;
    listing.AppendNames(namesText, m_resourceNames);

    const std::string_view whole(frame);
    const std::size_t namesEnd = namesAt + namesKey.size();
    const std::size_t listingEnd = listingAt + listingKey.size();
    std::vector<std::string_view> parts{whole.substr(0, namesEnd), namesText,
                                        whole.substr(namesEnd + 4, listingEnd - namesEnd - 4)};
    listing.AppendParts(parts);
    parts.push_back(whole.substr(listingEnd + 4));
    return WriteJsonText("product.json", parts);
}

} // namespace Nmos
