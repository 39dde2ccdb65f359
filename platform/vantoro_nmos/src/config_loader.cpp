// Configuration of a node from config.json, its patch files and the
// resource templates beside it.

#include "internal.h"

#include "config_document.h"

#include "vantoro/logger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace vantoro {
namespace nmos {
namespace {

using nlohmann::json;
using config::ConfigError;
using config::Document;
using config::Listed;
using config::merge;
using config::readDocument;
using config::readObject;

// The same tree in cJSON, built directly: what parsing the value's dump
// would give (strings end at a NUL, as cJSON's do).
cJSON* convert(const json& value)
{
    switch (value.type()) {
    case json::value_t::object: {
        cJSON* object = cJSON_CreateObject();
        // If cJSON_CreateObject ran out of memory, the loop is skipped and the null object is
        // returned, so the caller sees the same failure value as for a failed member.
        for (auto it = value.begin(); object && it != value.end(); ++it) {
            cJSON* item = convert(*it);
            // On failure the item does not yet belong to the object, so both are freed here. After
            // a successful add, the object owns it and deleting the object is enough.
            if (!item || !cJSON_AddItemToObject(object, it.key().c_str(), item)) {
                cJSON_Delete(item);
                cJSON_Delete(object);
                return nullptr;
            }
        }
        return object;
    }
    case json::value_t::array: {
        cJSON* array = cJSON_CreateArray();
        for (const json& element : value) {
            // A null array gives a null item, which ends in the cleanup below; cJSON_Delete
            // accepts null for either one.
            cJSON* item = array ? convert(element) : nullptr;
            if (!item || !cJSON_AddItemToArray(array, item)) {
                cJSON_Delete(item);
                cJSON_Delete(array);
                return nullptr;
            }
        }
        return array;
    }
    case json::value_t::string: return cJSON_CreateString(value.get_ref<const std::string&>().c_str());
    case json::value_t::boolean: return cJSON_CreateBool(value.get<bool>());
    // cJSON keeps numbers as doubles, so integers are exact up to 2^53. Beyond that they are
    // rounded: 9007199254740993 becomes 9007199254740992.
    case json::value_t::number_integer: return cJSON_CreateNumber(static_cast<double>(value.get<int64_t>()));
    case json::value_t::number_unsigned: return cJSON_CreateNumber(static_cast<double>(value.get<uint64_t>()));
    case json::value_t::number_float: return cJSON_CreateNumber(value.get<double>());
    default: return cJSON_CreateNull();
    }
}

// Turns convert()'s null into an exception, so callers need no null check. The tree belongs to the
// caller, who frees it with cJSON_Delete or hands it to an owner.
cJSON* toCJson(const json& value)
{
    cJSON* tree = convert(value);
    if (!tree)
        throw std::bad_alloc();
    return tree;
}

// Reads the members of one listing entry, with the entry's name in every
// complaint.
class Entry {
public:
    // Keeps references to both arguments, so the name and the value must outlive the Entry.
    // applyConfig holds them as locals of its loop body while add() runs.
    Entry(const std::string& name, const json& value) : m_name(name), m_value(value) {}

    const std::string& name() const { return m_name; }
    // Null means the member is absent. A member written as JSON null is found, and so fails the
    // type checks of the readers below instead of taking their fallback.
    const json* find(const char* key) const
    {
        auto it = m_value.find(key);
        return it == m_value.end() ? nullptr : &*it;
    }
    // The file is left empty because an entry does not know which file it came from; applyConfig
    // fills in the listing's file. The bare complaint goes along as the detail, without the
    // resource prefix.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw ConfigError("resource " + m_name + ": " + what, std::string(), m_name, what);
    }
    std::string text(const char* key, const std::string& fallback = "") const
    {
        return typed(key, fallback, &json::is_string, "a string");
    }
    // Signed and unsigned integers both pass the check, but a number written with a fraction does
    // not: 8 is accepted and 8.0 is refused.
    int number(const char* key, int fallback = 0) const
    {
        return typed(key, fallback, &json::is_number_integer, "an integer");
    }
    bool flag(const char* key, bool fallback = false) const
    {
        return typed(key, fallback, &json::is_boolean, "a boolean");
    }
    // A tag appears in the result only once it has a value, so {"a": [], "b": ["x"]} gives just b.
    std::map<std::string, std::vector<std::string>> tags() const
    {
        std::map<std::string, std::vector<std::string>> result;
        const json* value = find("tags");
        if (!value)
            return result;
        if (!value->is_object())
            fail("member tags is not an object");
        for (auto it = value->begin(); it != value->end(); ++it) {
            if (!it->is_array())
                fail("tag " + it.key() + " is not an array");
            for (const json& item : *it) {
                if (!item.is_string())
                    fail("tag " + it.key() + " holds a value that is not a string");
                result[it.key()].push_back(item.get<std::string>());
            }
        }
        return result;
    }
    const json& value() const { return m_value; }

private:
    // Common path of text(), number() and flag(): an absent member gives the fallback, one of the
    // wrong type throws through fail(). The check is passed as a pointer to one of json's own
    // is_...() members, whose signature it must match, noexcept included.
    template <class T>
    T typed(const char* key, T fallback, bool (json::*is)() const noexcept, const char* what) const
    {
        const json* value = find(key);
        if (!value)
            return fallback;
        if (!(value->*is)())
            fail(std::string("member ") + key + " is not " + what);
        return value->get<T>();
    }

    // References, not copies; see the constructor for how long they must stay valid.
    const std::string& m_name;
    const json& m_value;
};

// The name's prefix decides first and the entry's own members count only without one: "video_1" is
// video even if its format says audio. Prefixes are matched case-sensitively and at the start of
// the name only.
int mediaKindOf(const std::string& name, const Entry& entry)
{
    static const std::pair<const char*, int> prefixes[] = {
        {"video_", MEDIA_KIND_VIDEO}, {"audio_", MEDIA_KIND_AUDIO}, {"anc_", MEDIA_KIND_DATA}};
    for (const auto& prefix : prefixes)
        if (name.rfind(prefix.first, 0) == 0)
            return prefix.second;
    const std::string format = entry.text("format");
    if (format == "urn:x-nmos:format:video")
        return MEDIA_KIND_VIDEO;
    if (format == "urn:x-nmos:format:audio")
        return MEDIA_KIND_AUDIO;
    // The media type is a second way to recognise data, for entries whose format does not settle
    // it. It is not consulted for video or audio.
    if (format == "urn:x-nmos:format:data" || entry.text("media_type") == "video/smpte291")
        return MEDIA_KIND_DATA;
    return MEDIA_KIND_NONE;
}

// Per-leg arrays of a listing entry and the transport parameter each fills.
struct LegField {
    // isText tells which of the two member pointers is set; the other is null and must not be
    // used. A new row has to keep the two in step, since readLegs picks the pointer by isText
    // alone.
    const char* key;
    bool isText;
    int32_t TransportParams::*number;
    std::string TransportParams::*text;
};

// Only keys in these tables are read as leg parameters. A sender's multicast_ip or a receiver's
// destination_ip in the listing is therefore ignored without a complaint.
const LegField kSenderLegFields[] = {
    {"rtp_payload", false, &TransportParams::rtp_payload, nullptr},
    {"source_port", false, &TransportParams::source_port, nullptr},
    {"destination_ip", true, nullptr, &TransportParams::destination_ip},
    {"destination_port", false, &TransportParams::destination_port, nullptr},
};
const LegField kReceiverLegFields[] = {
    {"rtp_payload", false, &TransportParams::rtp_payload, nullptr},
    {"multicast_ip", true, nullptr, &TransportParams::multicast_ip},
    {"destination_port", false, &TransportParams::destination_port, nullptr},
};
// Read for senders and receivers alike, after the table of their own kind, and held to the same
// length rule.
const LegField kPepLegFields[] = {
    {"ext_privacy_protocol", true, nullptr, &TransportParams::ext_privacy_protocol},
    {"ext_privacy_mode", true, nullptr, &TransportParams::ext_privacy_mode},
    {"ext_privacy_iv", true, nullptr, &TransportParams::ext_privacy_iv},
    {"ext_privacy_key_generator", true, nullptr, &TransportParams::ext_privacy_key_generator},
    {"ext_privacy_key_version", true, nullptr, &TransportParams::ext_privacy_key_version},
    {"ext_privacy_key_id", true, nullptr, &TransportParams::ext_privacy_key_id},
    {"ext_privacy_ecdh_sender_public_key", true, nullptr, &TransportParams::ext_privacy_ecdh_sender_public_key},
    {"ext_privacy_ecdh_receiver_public_key", true, nullptr, &TransportParams::ext_privacy_ecdh_receiver_public_key},
    {"ext_privacy_ecdh_curve", true, nullptr, &TransportParams::ext_privacy_ecdh_curve},
};

// The legs of a sender or receiver entry: as many as its per-leg arrays
// hold, which must agree.
std::vector<TransportParams> readLegs(const Entry& entry, bool sender, std::vector<std::string>& bindings)
{
    // The pointers refer to the static tables above, so they stay valid however the vector grows.
    std::vector<const LegField*> fields;
    if (sender)
        for (const LegField& field : kSenderLegFields)
            fields.push_back(&field);
    else
        for (const LegField& field : kReceiverLegFields)
            fields.push_back(&field);
    for (const LegField& field : kPepLegFields)
        fields.push_back(&field);

    size_t count = 0;
    // Tells "no array met yet" from "an array of length 0", so an empty array followed by one of
    // two elements is refused as well.
    bool seen = false;
    auto measure = [&](const char* key) {
        const json* array = entry.find(key);
        if (!array)
            return;
        if (!array->is_array())
            entry.fail(std::string("member ") + key + " is not an array");
        // The first array present sets the number of legs and each later one must match. With
        // rtp_payload [96, 96] and destination_port [5004], the count is 2 and destination_port is
        // the member named in the error.
        if (seen && array->size() != count)
            entry.fail(std::string("member ") + key + " does not have one element per leg");
        count = array->size();
        seen = true;
    };
    for (const LegField* field : fields)
        measure(field->key);
    // The bindings count as well: an entry with nothing but two interface_bindings has two legs
    // with default parameters. An entry with none of the arrays has no legs.
    measure("interface_bindings");

    std::vector<TransportParams> legs(count);
    // No listing member changes this; whether the sender or receiver starts enabled comes from
    // enable_on_startup, which make() stores apart from the legs.
    for (TransportParams& leg : legs)
        leg.rtp_enabled = true;
    for (const LegField* field : fields) {
        const json* array = entry.find(field->key);
        if (!array)
            continue;
        for (size_t i = 0; i < count; ++i) {
            // The index is in range because measure() has already found each array that is present
            // to have exactly count elements.
            const json& item = (*array)[i];
            if (field->isText) {
                if (!item.is_string())
                    entry.fail(std::string("member ") + field->key + " holds a value that is not a string");
                legs[i].*(field->text) = item.get<std::string>();
            } else {
                if (!item.is_number_integer())
                    entry.fail(std::string("member ") + field->key + " holds a value that is not an integer");
                legs[i].*(field->number) = item.get<int32_t>();
            }
        }
    }
    // The result has one element per leg even when the entry gives no bindings, so it can be
    // indexed by leg like the legs themselves.
    bindings.assign(count, "");
    if (const json* array = entry.find("interface_bindings")) {
        for (size_t i = 0; i < count; ++i) {
            if (!(*array)[i].is_string())
                entry.fail("member interface_bindings holds a value that is not a string");
            bindings[i] = (*array)[i].get<std::string>();
        }
    }
    return legs;
}

// Returns the flow's initial {"DID_SDID":[...]} text, empty when none.
std::string readFlowAttributes(Flow& flow, const Entry& entry)
{
    // Members missing from the entry leave empty text or 0 here. A member of the wrong type
    // throws, and the unfinished flow is freed by its owner in make().
    flow.media_type = entry.text("media_type");
    flow.interlace_mode = entry.text("interlace_mode");
    flow.colorspace = entry.text("colorspace");
    flow.colorimetry = entry.text("colorimetry");
    flow.transfer_characteristics = entry.text("transfer_characteristics");
    flow.frame_rate = entry.text("frame_rate");
    flow.sample_mode = entry.text("sample_mode");
    flow.bit_depth = entry.number("bit_depth");
    flow.frame_width = entry.number("frame_width");
    flow.frame_height = entry.number("frame_height");
    flow.sample_rate = entry.number("sample_rate");
    // Read before the kind is looked at, so a value that is not a boolean is refused even on a
    // flow that has no use for it.
    const bool ipmx = entry.flag("ipmx");
    if (flow.mediaKind() == MEDIA_KIND_VIDEO)
        flow.video_ipmx = ipmx;
    if (flow.mediaKind() == MEDIA_KIND_AUDIO)
        flow.audio_ipmx = ipmx;
    if (const json* ids = entry.find("DID_SDID")) {
        if (!ids->is_array())
            entry.fail("member DID_SDID is not an array");
        // The array's elements are passed on unchecked. An empty array still gives the text
        // {"DID_SDID":[]}, which differs from the empty string returned when the member is absent.
        return json{{"DID_SDID", *ids}}.dump();
    }
    return std::string();
}

// The full configuration: config.json with each of its patch files merged
// in, in their order.
Document readFullConfig(const std::string& path, const std::string& dir, std::string& listingFile)
{
    Document full = readDocument(path);
    // Set before the patch list is looked at, so later complaints about entries have a file to
    // name even when there are no patches.
    listingFile = path;
    auto patches = full.value.find("patch_configs");
    if (patches == full.value.end())
        return full;
    if (!patches->is_array())
        throw ConfigError(path + ": patch_configs is not an array", path, "patch_configs", "is not an array");
    // A copy, because merging a patch can replace members of the full document, patch_configs
    // among them, and would pull the list from under the loop. It also means that a patch's own
    // patch_configs adds no files to this run.
    const json names = *patches;
    for (const json& name : names) {
        if (!name.is_string() || name.get<std::string>().empty())
            throw ConfigError(path + ": patch_configs holds a value that is not a file name", path, "patch_configs",
                              "holds a value that is not a file name");
        const std::string file = name.get<std::string>();
        // A name that starts with a slash is used as it is, any other is taken from the directory
        // of config.json: with dir "/etc/node/", "site.json" becomes "/etc/node/site.json". The
        // empty name was refused above, so file[0] exists.
        const std::string patchPath = file[0] == '/' ? file : dir + file;
        Document patch = readDocument(patchPath);
        // Must be looked up before the merge, which moves the patch's members away. The last file
        // with a resources member is the one reported for complaints about entries.
        const auto node = patch.value.find("node");
        if (node != patch.value.end() && node->is_object() && node->contains("resources"))
            listingFile = patchPath;
        merge(full, std::move(patch));
    }
    return full;
}

// Both the set of accepted types and the order of creation in applyConfig. Each kind stands after
// the kind of its parent: sources need devices, flows need sources, senders need flows, and the
// last three need devices. parentOf() fails if that order is broken.
const char* const kKinds[] = {"device", "source", "flow", "sender", "receiver", "input", "output"};

// The listing in the full configuration: one raw item per entry, its
// compact text, so that printing the tree gives the whole configuration.
// The entries' items move into it, in listing order; byKind gives them by
// kind. Throws for the first entry, in listing order, of no known kind.
cJSON* listingTree(std::map<std::string, Listed>& listing, std::map<std::string, std::vector<const cJSON*>>& byKind)
{
    // Owns the tree while it is filled, so a throw for a bad entry also frees the items already
    // moved into it.
    std::unique_ptr<cJSON, Listed::Delete> tree(cJSON_CreateObject());
    if (!tree)
        throw std::bad_alloc();
    // The listing is a std::map, so the entries come sorted by name, not in the order they were
    // written in the file.
    for (auto& entry : listing) {
        const std::string& name = entry.first;
        if (!entry.second.object)
            throw ConfigError("resource " + name + ": entry is not an object", std::string(), name,
                              "entry is not an object");
        if (!entry.second.hasType)
            throw ConfigError("resource " + name + ": no type", std::string(), name, "no type");
        const std::string& kind = entry.second.type;
        if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds))
            throw ConfigError("resource " + name + ": unknown type " + kind, std::string(), name,
                              "unknown type " + kind);
        cJSON* item = entry.second.raw.get();
        // Adding also stores the entry's name in the item, where applyConfig reads it back. If the
        // add fails, the listing entry still owns the item and frees it.
        if (!cJSON_AddItemToObject(tree.get(), name.c_str(), item))
            throw std::bad_alloc();
        // Given up only after the add succeeded, and before anything that can throw, so the item
        // has exactly one owner when either side is destroyed.
        entry.second.raw.release();
        // Borrowed pointers: they are valid for as long as the returned tree lives.
        byKind[kind].push_back(item);
    }
    return tree.release();
}

// The node type's resource list must name resources the node has.
void checkNodeType(const json& nodeConfig, const std::unordered_map<std::string_view, Resource*>& named)
{
    auto type = nodeConfig.find("node_type");
    // A node without a type, or with a type that has no list of its own, passes unchecked.
    if (type == nodeConfig.end() || !type->is_string())
        return;
    const std::string nodeType = type->get<std::string>();
    auto typeResources = nodeConfig.find("node_type_resources");
    if (typeResources == nodeConfig.end() || !typeResources->is_object() || !typeResources->contains(nodeType))
        return;
    const json& list = (*typeResources)[nodeType];
    if (!list.is_array())
        throw ConfigError("node type " + nodeType + ": resource list is not an array", std::string(),
                          "node_type_resources/" + nodeType, "resource list is not an array");
    for (const json& item : list) {
        // The item is checked to be a string first, since get_ref throws a JSON type error
        // otherwise. The messages use dump(), which can print an item of any type.
        if (!item.is_string() || !named.count(item.get_ref<const std::string&>()))
            throw ConfigError("node type " + nodeType + ": " + item.dump() + " is not a listed resource", std::string(),
                              "node_type_resources/" + nodeType, item.dump() + " is not a listed resource");
    }
}

} // namespace

// Builds the resources of one listing; parents before their children.
struct Node::Impl::Builder {
    // The directory is kept by reference and must outlive the builder. It is put directly before
    // file names, so it has to be empty or end in a slash.
    Builder(Node* node, const std::string& directory) : self(node), dir(directory) {}

    // The "data" of the kind's template file, read once.
    const json& templateData(const std::string& kind)
    {
        // Files are read when the first entry of their kind is added, so a configuration without
        // senders needs no sender.json. The returned reference stays valid while other kinds are
        // added, because std::map does not move its elements.
        auto found = templates.find(kind);
        if (found != templates.end())
            return found->second;
        const json document = readObject(dir + kind + ".json");
        auto data = document.find("data");
        if (data == document.end() || !data->is_object())
            throw ConfigError(dir + kind + ".json has no data object", dir + kind + ".json", "data",
                              "has no data object");
        // Read only as a check: the staged file must exist and hold a JSON object, but its content
        // is dropped. A failure here leaves the kind out of the cache.
        if (kind == "sender" || kind == "receiver")
            readObject(dir + kind + "_staged.json");
        return templates[kind] = *data;
    }

    // Finds only resources that were added before, which is why applyConfig goes through the kinds
    // in kKinds order. The type check lets callers cast the result to the parent's class.
    Resource* parentOf(const Entry& entry, int parentType, const char* parentKind) const
    {
        const std::string parent = entry.text("parent");
        auto found = named.find(parent);
        if (parent.empty() || found == named.end() || found->second->resourceType() != parentType)
            entry.fail(std::string("parent ") + (parent.empty() ? "missing" : parent) + " is not a listed " +
                       parentKind);
        return found->second;
    }

    std::unique_ptr<Resource> make(const std::string& kind, const Entry& entry, EntryInfo& info) const
    {
        const std::string& name = entry.name();
        if (kind == "device") {
            // A data member of another shape, or a type that is not a string, is passed over
            // without an error and leaves extra empty.
            if (const json* data = entry.find("data"))
                if (data->is_object() && data->contains("type") && (*data)["type"].is_string())
                    info.extra = (*data)["type"].get<std::string>();
            return std::make_unique<Device>(self, name);
        }
        if (kind == "source") {
            info.parent = parentOf(entry, RESOURCE_DEVICE, "device")->name();
            return std::make_unique<Source>(self, name, mediaKindOf(name, entry));
        }
        if (kind == "flow") {
            info.parent = parentOf(entry, RESOURCE_SOURCE, "source")->name();
            auto flow = std::make_unique<Flow>(self, name, mediaKindOf(name, entry));
            flow->m_ancDidSdid = readFlowAttributes(*flow, entry);
            {
                // Taken after readFlowAttributes has filled the flow, so the copy holds the
                // entry's values. The cast copies only the FlowAttributes part of the flow.
                std::lock_guard<std::mutex> lock(flow->m_stateMutex);
                flow->m_published = static_cast<const FlowAttributes&>(*flow);
            }
            return flow;
        }
        if (kind == "sender") {
            Resource* flowResource = parentOf(entry, RESOURCE_FLOW, "flow");
            info.parent = flowResource->name();
            std::vector<TransportParams> legs = readLegs(entry, true, info.interfaceBindings);
            auto sender = std::make_unique<Sender>(self, name, mediaKindOf(name, entry), legs.size());
            // The legs are moved only now because the constructor call above still needed their
            // count.
            sender->m_legs = std::move(legs);
            sender->m_staged = entry.flag("enable_on_startup");
            sender->m_flow = flowResource;
            sender->m_resourceId = entry.text("resource_id");
            sender->num_channels = entry.number("num_channels");
            sender->packet_time = entry.number("packet_time");
            // The channel count is given on the sender but also kept on its flow, which exists by
            // now. When several senders share a flow, the last one in name order with a count
            // above 0 wins: 8 on "a" and 2 on "b" leave 2.
            if (sender->num_channels > 0)
                static_cast<Flow*>(flowResource)->channel_count = sender->num_channels;
            return sender;
        }
        // Receivers, inputs and outputs all hang from a device, so the parent is resolved once for
        // the three.
        info.parent = parentOf(entry, RESOURCE_DEVICE, "device")->name();
        if (kind == "receiver") {
            std::vector<TransportParams> legs = readLegs(entry, false, info.interfaceBindings);
            auto receiver = std::make_unique<Receiver>(self, name, mediaKindOf(name, entry), legs.size());
            receiver->m_legs = std::move(legs);
            receiver->m_staged = entry.flag("enable_on_startup");
            receiver->m_resourceId = entry.text("resource_id");
            const std::string mode = entry.text("sample_mode");
            // An audio receiver without a sample_mode gets "audio/L24", one with "L16" gets
            // "audio/L16". A receiver whose kind could not be told falls into the last case along
            // with data.
            info.extra = receiver->mediaKind() == MEDIA_KIND_AUDIO ? "audio/" + (mode.empty() ? "L24" : mode)
                         : receiver->mediaKind() == MEDIA_KIND_VIDEO ? "video/raw"
                                                                     : "video/smpte291";
            return receiver;
        }
        if (kind == "input")
            return std::make_unique<Input>(self, name);
        // Whatever is left is an output; this relies on listingTree having refused types outside
        // kKinds.
        return std::make_unique<Output>(self, name);
    }

    void add(const std::string& kind, const Entry& entry)
    {
        EntryInfo info;
        info.label = entry.text("label", entry.name());
        std::unique_ptr<Resource> resource = make(kind, entry, info);

        // The data tree: the kind's template with the entry's own values,
        // made when first asked for; inputs and outputs add members of
        // their own, so theirs is made now.
        const json& data = templateData(kind);
        resource->m_tags = entry.tags();
        if (kind == "input" || kind == "output") {
            // A copy, since the template is shared by all entries of the kind and must not take on
            // one entry's values.
            json own = data;
            own["label"] = info.label;
            own["tags"] = resource->m_tags;
            for (const char* key : {"connected", "base_edid_support", "edid_support", "adjust_to_caps"})
                if (entry.find(key))
                    own[key] = entry.flag(key);
            if (const json* status = entry.find("status")) {
                if (!status->is_object())
                    entry.fail("member status is not an object");
                own["status"] = *status;
            }
            // dataValue() knows only the template, label and tags, so the members added above
            // would be missing if this tree were made later from there.
            resource->m_data = toCJson(own);
            // Stored after m_data and with release order, so a thread that loads the flag with
            // acquire and sees true also sees the finished tree.
            resource->m_dataMade.store(true, std::memory_order_release);
        }
        // The two indexes are filled before the resource is moved into made, after which the local
        // pointer is null. Their keys stay good, because moving the unique_ptr leaves the resource
        // itself where it is.
        infos[resource.get()] = std::move(info);
        named[resource->name()] = resource.get();
        made.push_back(std::move(resource));
    }

    Node* self;
    const std::string& dir;
    std::map<std::string, json> templates;
    std::vector<std::unique_ptr<Resource>> made;
    std::unordered_map<std::string_view, Resource*> named; // views of the resources' names
    std::map<const Resource*, EntryInfo> infos;
};

// Returns JSON null when the kind has no template, which is also the case until applyConfig has
// finished and handed the templates over.
json Node::Impl::dataValue(const Resource& resource) const
{
    static const std::map<int, const char*> kKindNames = {
        {RESOURCE_DEVICE, "device"},     {RESOURCE_SOURCE, "source"}, {RESOURCE_FLOW, "flow"},
        {RESOURCE_SENDER, "sender"},     {RESOURCE_RECEIVER, "receiver"}, {RESOURCE_INPUT, "input"},
        {RESOURCE_OUTPUT, "output"}};
    auto kind = kKindNames.find(resource.resourceType());
    auto found = kind == kKindNames.end() ? templates.end() : templates.find(kind->second);
    if (found == templates.end())
        return nullptr;
    json data = found->second;
    auto info = entries.find(&resource);
    data["label"] = info == entries.end() ? resource.name() : info->second.label;
    // Guards the tags being read. The lock ends with this function, so makeData converts the copy
    // to cJSON without holding it.
    std::lock_guard<std::mutex> lock(resource.m_stateMutex);
    data["tags"] = resource.m_tags;
    return data;
}

cJSON* Node::Impl::makeData(const Resource& resource) const
{
    const json data = dataValue(resource);
    return data.is_null() ? nullptr : toCJson(data);
}

// Everything is read, checked and built in locals first, and the node's own members are filled
// only after the last check. A configuration that is refused thus leaves applied false and the
// node without resources, and the call can be repeated.
bool Node::Impl::applyConfig(const std::string& path)
{
    if (applied) {
        logger::log(3, "nmos node: configuration already applied, %s ignored\n", path.c_str());
        reportReason("configuration_repeated", "the configuration was already applied; " + path + " is ignored",
                     path);
        return false;
    }
    if (takeFailure(sim::FailStep::ApplyConfig)) {
        logger::log(3, "nmos node: configuration from %s failed (injected)\n", path.c_str());
        reportReason("configuration_failed", "the configuration from " + path + " failed (injected by fail_next)",
                     path);
        return false;
    }
    // Declared outside the try block so that the handler below can still name the file the listing
    // came from.
    std::string listingFile = path;
    try {
        // Keeps the trailing slash: "/etc/node/config.json" gives "/etc/node/". Without a slash in
        // the path, npos + 1 wraps to 0 and dir is empty, so the other files are looked for in the
        // working directory.
        const std::string dir = path.substr(0, path.find_last_of('/') + 1);
        Document document = readFullConfig(path, dir, listingFile);
        // Only a check that node.json is there and holds an object; the result is not used.
        readDocument(dir + "node.json");
        json& full = document.value;

        static const json kNone = json::object();
        auto nodeMember = full.find("node");
        const json& nodeConfig = nodeMember == full.end() ? kNone : *nodeMember;
        if (!nodeConfig.is_object())
            throw ConfigError(path + ": node is not an object", path, "node", "is not an object");
        auto resourcesMember = nodeConfig.find("resources");
        // An object would have set hasListing, so any other value except null is an error here.
        // Null counts as no resources.
        if (!document.hasListing && resourcesMember != nodeConfig.end() && !resourcesMember->is_null())
            throw ConfigError(path + ": node/resources is not an object", path, "node/resources", "is not an object");
        // The entries' texts stay only in the full configuration's items;
        // the listing's own index goes before the resources are made.
        std::map<std::string, std::vector<const cJSON*>> byKind;
        std::unique_ptr<cJSON, Listed::Delete> listing(listingTree(document.listing, byKind));
        std::map<std::string, Listed>().swap(document.listing);

        Builder builder(self, dir);
        // The kinds form the outer loop so that all possible parents exist before their children.
        // A kind without entries gets an empty list from byKind and is skipped.
        for (const char* kind : kKinds) {
            for (const cJSON* item : byKind[kind]) {
                const std::string name = item->string;
                // Each entry is parsed back from its text just for its own turn, so no more than
                // one entry's tree is in memory at a time.
                const json value = json::parse(item->valuestring);
                builder.add(kind, Entry(name, value));
            }
        }
        // Needs the complete name index, and comes before anything is stored in the node, so a
        // failure here changes nothing.
        checkNodeType(nodeConfig, builder.named);

        std::unique_ptr<cJSON, Listed::Delete> config(toCJson(full));
        if (document.hasListing) {
            // The converted configuration has an empty resources object at this place; it is freed
            // and the listing's tree takes its position. The listing is released only on success,
            // since a failed replacement leaves it with its owner here.
            if (!cJSON_ReplaceItemInObjectCaseSensitive(cJSON_GetObjectItemCaseSensitive(config.get(), "node"),
                                                        "resources", listing.get()))
                throw std::bad_alloc();
            listing.release();
        }
        for (auto& resource : builder.made) {
            // The plain pointer is kept because the unique_ptr is moved into owned at the end of
            // the loop body. The casts below rely on resourceType() matching the class that make()
            // created.
            Resource* r = resource.get();
            byName[r->name()] = r;
            switch (r->resourceType()) {
            case RESOURCE_DEVICE: devices.push_back(static_cast<Device*>(r)); break;
            case RESOURCE_SOURCE: sources.push_back(static_cast<Source*>(r)); break;
            case RESOURCE_FLOW: flows.push_back(static_cast<Flow*>(r)); break;
            case RESOURCE_SENDER: senders.push_back(static_cast<Sender*>(r)); break;
            case RESOURCE_RECEIVER: receivers.push_back(static_cast<Receiver*>(r)); break;
            case RESOURCE_INPUT: inputs.push_back(static_cast<Input*>(r)); break;
            default: outputs.push_back(static_cast<Output*>(r)); break;
            }
            owned.push_back(std::move(resource));
        }
        auto dnsSdMember = full.find("dns-sd");
        dnsSd = dnsSdMember == full.end() ? json() : *dnsSdMember;
        // The map is keyed by resource address, which has not changed with the move from the
        // builder to owned.
        entries = std::move(builder.infos);
        templates = std::move(builder.templates);
        fullConfig = config.release();
        applied = true;
        logger::log(1, "nmos node: configured from %s with %zu resources\n", path.c_str(), owned.size());
        return true;
    } catch (const ConfigError& error) {
        logger::log(3, "nmos node: configuration from %s failed: %s\n", path.c_str(), error.what());
        // Entries and node types come from the listing, whichever file of
        // the configuration it stood in.
        const std::string file = error.file.empty() ? listingFile : error.file;
        std::string text = "configuration from " + path + " failed: ";
        // Built from the parts when both are there, for example "configuration from /a/config.json
        // failed: /a/config.json: node: is not an object". Complaints about entries carry no file,
        // so they use the logged text, which names the resource.
        if (!error.file.empty() && !error.detail.empty())
            text += error.file + (error.member.empty() ? "" : ": " + error.member) + ": " + error.detail;
        else
            text += error.what();
        reportReason("configuration_failed", text, file, error.member);
        return false;
    } catch (const std::exception& error) {
        // Reached for running out of memory and for JSON library errors, which carry no file or
        // member; the reason therefore names just the main configuration file.
        logger::log(3, "nmos node: configuration from %s failed: %s\n", path.c_str(), error.what());
        reportReason("configuration_failed", "configuration from " + path + " failed: " + error.what(), path);
        return false;
    }
}

} // namespace nmos
} // namespace vantoro
