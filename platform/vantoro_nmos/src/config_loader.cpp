// Configuration of a node from config.json, its patch files and the
// resource templates beside it.

#include "internal.h"

#include "vantoro/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// what() is the text the node logs; file, member and detail are the same
// account in parts, for the reason hook.
struct ConfigError : std::runtime_error {
    explicit ConfigError(const std::string& text, std::string file_ = std::string(),
                         std::string member_ = std::string(), std::string detail_ = std::string())
        : std::runtime_error(text), file(std::move(file_)), member(std::move(member_)), detail(std::move(detail_))
    {
    }
    std::string file;
    std::string member;
    std::string detail; // what is wrong, when the logged text does not say it
};

// One entry of a listing, kept as its compact JSON text in the raw item
// the full configuration will hold, until the node's resources are made
// from it.
struct Listed {
    struct Delete {
        void operator()(cJSON* item) const { cJSON_Delete(item); }
    };
    std::unique_ptr<cJSON, Delete> raw;
    bool object = false;
    std::string type; // the entry's "type" when it is a string
    bool hasType = false;

    const char* text() const { return raw->valuestring; }
};

Listed describeEntry(const json& value)
{
    Listed listed;
    listed.raw.reset(cJSON_CreateRaw(value.dump().c_str()));
    if (!listed.raw)
        throw std::bad_alloc();
    listed.object = value.is_object();
    if (listed.object) {
        auto type = value.find("type");
        if (type != value.end() && type->is_string()) {
            listed.hasType = true;
            listed.type = type->get<std::string>();
        }
    }
    return listed;
}

// A configuration file. When its "node" member holds a "resources" object,
// the document holds an empty object there and the entries are in listing,
// each as its own text: a large listing is never one tree.
struct Document {
    json value;
    bool hasListing = false;
    std::map<std::string, Listed> listing;
};

// A file read in pieces, as the characters the parser asks for. A failed
// read ends the characters and is kept in error. A run of whitespace
// between tokens reaches the parser as one blank: an indented file costs
// the parser little more than a compact one, and what it accepts is the
// same.
class FileChars {
public:
    explicit FileChars(int fd) : m_fd(fd) {}

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        explicit Iterator(FileChars* chars = nullptr) : m_chars(chars) {}
        const char& operator*() const { return m_chars->m_buffer[m_chars->m_pos]; }
        Iterator& operator++()
        {
            if (m_chars->capture)
                m_chars->capture->push_back(m_chars->m_buffer[m_chars->m_pos]);
            ++m_chars->m_pos;
            return *this;
        }
        // Only ever compared with the end.
        bool operator!=(const Iterator&) const { return m_chars->m_pos < m_chars->m_size || m_chars->fill(); }
        bool operator==(const Iterator& other) const { return !(*this != other); }

    private:
        FileChars* m_chars;
    };

    Iterator begin() { return Iterator(this); }
    Iterator end() { return Iterator(this); }
    int error = 0;
    // Where the characters the parser reads are copied to, while set.
    std::string* capture = nullptr;

private:
    bool fill()
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buffer, sizeof(m_buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            m_pos = 0;
            m_size = n > 0 ? squeeze(static_cast<size_t>(n)) : 0;
            if (m_size > 0 || n <= 0)
                return m_size > 0;
        }
    }

    // Folds the whitespace runs of the first n bytes in place; returns how
    // many are left. Strings are kept as they are.
    size_t squeeze(size_t n)
    {
        size_t out = 0;
        for (size_t i = 0; i < n; ++i) {
            const char c = m_buffer[i];
            if (m_inString) {
                if (m_escaped)
                    m_escaped = false;
                else if (c == '\\')
                    m_escaped = true;
                else if (c == '"')
                    m_inString = false;
            } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                if (m_inBlank)
                    continue;
                m_inBlank = true;
                m_buffer[out++] = ' ';
                continue;
            } else if (c == '"') {
                m_inString = true;
            }
            m_inBlank = false;
            m_buffer[out++] = c;
        }
        return out;
    }

    int m_fd;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_inBlank = false;
    char m_buffer[1 << 16];
    size_t m_pos = 0;
    size_t m_size = 0;
};

// Builds the document from the parser's events. The entries of the listing
// get no tree: each is kept as its own text, taken from the characters the
// parser read, without the blanks between its tokens.
class DocumentReader {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<json>;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    DocumentReader(Document& document, FileChars& chars)
        : m_document(document), m_main(document.value, false), m_chars(chars)
    {
    }

    bool null()
    {
        return scalar([](Dom& dom) { return dom.null(); });
    }
    bool boolean(bool value)
    {
        return scalar([value](Dom& dom) { return dom.boolean(value); });
    }
    bool number_integer(number_integer_t value)
    {
        return scalar([value](Dom& dom) { return dom.number_integer(value); });
    }
    bool number_unsigned(number_unsigned_t value)
    {
        return scalar([value](Dom& dom) { return dom.number_unsigned(value); });
    }
    bool number_float(number_float_t value, const string_t& text)
    {
        return scalar([value, &text](Dom& dom) { return dom.number_float(value, text); });
    }
    bool string(string_t& value)
    {
        if (m_inEntry && m_entryDepth == 1 && m_typeNext) {
            m_entryType = value;
            m_entryHasType = true;
            m_typeNext = false;
        }
        return scalar([&value](Dom& dom) { return dom.string(value); });
    }
    bool binary(binary_t& value)
    {
        return scalar([&value](Dom& dom) { return dom.binary(value); });
    }
    bool start_object(std::size_t size)
    {
        if (m_inEntry) {
            valueInEntry();
            if (m_entryDepth++ == 0)
                m_entryObject = true;
            return true;
        }
        if (!m_main.start_object(size))
            return false;
        ++m_depth;
        if (m_depth == 2 && m_rootKey == "node")
            m_inNode = true;
        if (m_depth == 3 && m_inNode && m_nodeKey == "resources") {
            m_inListing = true;
            m_document.hasListing = true;
        }
        return true;
    }
    bool end_object()
    {
        if (m_inEntry)
            return --m_entryDepth > 0 || finishEntry();
        if (m_depth == 3)
            m_inListing = false;
        if (m_depth == 2)
            m_inNode = false;
        --m_depth;
        return m_main.end_object();
    }
    bool start_array(std::size_t size)
    {
        if (m_inEntry) {
            valueInEntry();
            ++m_entryDepth;
            return true;
        }
        ++m_depth;
        return m_main.start_array(size);
    }
    bool end_array()
    {
        if (m_inEntry)
            return --m_entryDepth > 0 || finishEntry();
        --m_depth;
        return m_main.end_array();
    }
    bool key(string_t& name)
    {
        if (m_inEntry) {
            // A repeated "type" replaces the earlier one.
            if (m_entryDepth == 1 && name == "type") {
                m_typeNext = true;
                m_entryHasType = false;
            }
            return true;
        }
        if (m_inListing && m_depth == 3) {
            m_entryName = name;
            m_inEntry = true;
            m_entryDepth = 0;
            m_entryObject = false;
            m_entryHasType = false;
            m_typeNext = false;
            m_entryType.clear();
            m_captured.clear();
            // The key's closing quote is read; the value comes next.
            m_chars.capture = &m_captured;
            return true;
        }
        // A repeated member replaces the earlier one, listing and all.
        if (m_depth == 1) {
            m_rootKey = name;
            if (name == "node")
                dropListing();
        }
        if (m_depth == 2 && m_inNode) {
            m_nodeKey = name;
            if (name == "resources")
                dropListing();
        }
        return m_main.key(name);
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Any value inside an entry but the "type" string: "type" is not one.
    void valueInEntry()
    {
        if (m_entryDepth == 1)
            m_typeNext = false;
    }
    template <class Event>
    bool scalar(Event event)
    {
        if (m_inEntry) {
            valueInEntry();
            return m_entryDepth > 0 || finishEntry();
        }
        return event(m_main);
    }
    bool finishEntry()
    {
        m_chars.capture = nullptr;
        Listed listed;
        listed.object = m_entryObject;
        listed.hasType = m_entryHasType;
        listed.type = m_entryType;
        // Only an object's text is ever used; it runs from its brace to
        // the last character read.
        const size_t open = m_entryObject ? m_captured.find('{') : std::string::npos;
        listed.raw.reset(cJSON_CreateRaw(open == std::string::npos ? "null" : compact(open).c_str()));
        if (!listed.raw)
            throw std::bad_alloc();
        m_document.listing[m_entryName] = std::move(listed);
        m_inEntry = false;
        return true;
    }
    // The captured text from at on, without blanks outside its strings.
    std::string compact(size_t at) const
    {
        std::string text;
        text.reserve(m_captured.size() - at);
        bool inString = false;
        bool escaped = false;
        for (size_t i = at; i < m_captured.size(); ++i) {
            const char c = m_captured[i];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == ' ') {
                continue;
            } else if (c == '"') {
                inString = true;
            }
            text.push_back(c);
        }
        return text;
    }
    void dropListing()
    {
        m_document.hasListing = false;
        m_document.listing.clear();
    }

    Document& m_document;
    Dom m_main;
    FileChars& m_chars;
    int m_depth = 0;
    bool m_inNode = false;
    bool m_inListing = false;
    std::string m_rootKey;
    std::string m_nodeKey;
    bool m_inEntry = false;
    int m_entryDepth = 0;
    std::string m_entryName;
    bool m_entryObject = false;
    bool m_entryHasType = false;
    bool m_typeNext = false;
    std::string m_entryType;
    std::string m_captured;
};

Document readDocument(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ConfigError("cannot read " + path, path, "", std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        throw ConfigError(path + " is not valid JSON", path, "", "a directory stands where the file belongs");
    // Read in pieces: a large product file is never held as one text.
    Document document;
    auto chars = std::make_unique<FileChars>(fd);
    DocumentReader reader(document, *chars);
    const bool parsed = json::sax_parse(chars->begin(), chars->end(), &reader, json::input_format_t::json, true);
    if (chars->error)
        throw ConfigError("cannot read " + path, path, "", std::strerror(chars->error));
    if (!parsed)
        throw ConfigError(path + " is not valid JSON", path, "", "not valid JSON");
    if (!document.value.is_object())
        throw ConfigError(path + " does not hold a JSON object", path, "", "does not hold a JSON object");
    return document;
}

json readObject(const std::string& path)
{
    Document document = readDocument(path);
    if (document.hasListing) {
        json& listing = document.value["node"]["resources"];
        for (auto& entry : document.listing)
            listing[entry.first] = json::parse(entry.second.text());
    }
    return std::move(document.value);
}

// Member by member: objects are merged recursively, anything else replaces.
// The patch's members are moved, not copied.
void merge(json& base, json&& patch)
{
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        auto found = base.find(it.key());
        if (found != base.end() && found->is_object() && it->is_object())
            merge(*found, std::move(*it));
        else
            base[it.key()] = std::move(*it);
    }
}

// merge() for whole documents: the listing follows what the merge does to
// the member that holds it.
void merge(Document& base, Document&& patch)
{
    auto patchNode = patch.value.find("node");
    if (patchNode != patch.value.end()) {
        auto baseNode = base.value.find("node");
        const bool nested = baseNode != base.value.end() && baseNode->is_object() && patchNode->is_object();
        auto patchListing = nested ? patchNode->find("resources") : patchNode->end();
        if (!nested) {
            base.hasListing = patch.hasListing;
            base.listing = std::move(patch.listing);
        } else if (patchListing != patchNode->end()) {
            if (base.hasListing && patch.hasListing) {
                for (auto& entry : patch.listing) {
                    auto found = base.listing.find(entry.first);
                    if (found != base.listing.end() && found->second.object && entry.second.object) {
                        json merged = json::parse(found->second.text());
                        merge(merged, json::parse(entry.second.text()));
                        found->second = describeEntry(merged);
                    } else {
                        base.listing[entry.first] = std::move(entry.second);
                    }
                }
            } else {
                base.hasListing = patch.hasListing;
                base.listing = std::move(patch.listing);
            }
        }
    }
    merge(base.value, std::move(patch.value));
}

// The same tree in cJSON, built directly: what parsing the value's dump
// would give (strings end at a NUL, as cJSON's do).
cJSON* convert(const json& value)
{
    switch (value.type()) {
    case json::value_t::object: {
        cJSON* object = cJSON_CreateObject();
        for (auto it = value.begin(); object && it != value.end(); ++it) {
            cJSON* item = convert(*it);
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
    case json::value_t::number_integer: return cJSON_CreateNumber(static_cast<double>(value.get<int64_t>()));
    case json::value_t::number_unsigned: return cJSON_CreateNumber(static_cast<double>(value.get<uint64_t>()));
    case json::value_t::number_float: return cJSON_CreateNumber(value.get<double>());
    default: return cJSON_CreateNull();
    }
}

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
    Entry(const std::string& name, const json& value) : m_name(name), m_value(value) {}

    const std::string& name() const { return m_name; }
    const json* find(const char* key) const
    {
        auto it = m_value.find(key);
        return it == m_value.end() ? nullptr : &*it;
    }
    [[noreturn]] void fail(const std::string& what) const
    {
        throw ConfigError("resource " + m_name + ": " + what, std::string(), m_name, what);
    }
    std::string text(const char* key, const std::string& fallback = "") const
    {
        return typed(key, fallback, &json::is_string, "a string");
    }
    int number(const char* key, int fallback = 0) const
    {
        return typed(key, fallback, &json::is_number_integer, "an integer");
    }
    bool flag(const char* key, bool fallback = false) const
    {
        return typed(key, fallback, &json::is_boolean, "a boolean");
    }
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

    const std::string& m_name;
    const json& m_value;
};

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
    if (format == "urn:x-nmos:format:data" || entry.text("media_type") == "video/smpte291")
        return MEDIA_KIND_DATA;
    return MEDIA_KIND_NONE;
}

// Per-leg arrays of a listing entry and the transport parameter each fills.
struct LegField {
    const char* key;
    bool isText;
    int32_t TransportParams::*number;
    std::string TransportParams::*text;
};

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
    bool seen = false;
    auto measure = [&](const char* key) {
        const json* array = entry.find(key);
        if (!array)
            return;
        if (!array->is_array())
            entry.fail(std::string("member ") + key + " is not an array");
        if (seen && array->size() != count)
            entry.fail(std::string("member ") + key + " does not have one element per leg");
        count = array->size();
        seen = true;
    };
    for (const LegField* field : fields)
        measure(field->key);
    measure("interface_bindings");

    std::vector<TransportParams> legs(count);
    for (TransportParams& leg : legs)
        leg.rtp_enabled = true;
    for (const LegField* field : fields) {
        const json* array = entry.find(field->key);
        if (!array)
            continue;
        for (size_t i = 0; i < count; ++i) {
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
    const bool ipmx = entry.flag("ipmx");
    if (flow.mediaKind() == MEDIA_KIND_VIDEO)
        flow.video_ipmx = ipmx;
    if (flow.mediaKind() == MEDIA_KIND_AUDIO)
        flow.audio_ipmx = ipmx;
    if (const json* ids = entry.find("DID_SDID")) {
        if (!ids->is_array())
            entry.fail("member DID_SDID is not an array");
        return json{{"DID_SDID", *ids}}.dump();
    }
    return std::string();
}

// The full configuration: config.json with each of its patch files merged
// in, in their order.
Document readFullConfig(const std::string& path, const std::string& dir, std::string& listingFile)
{
    Document full = readDocument(path);
    listingFile = path;
    auto patches = full.value.find("patch_configs");
    if (patches == full.value.end())
        return full;
    if (!patches->is_array())
        throw ConfigError(path + ": patch_configs is not an array", path, "patch_configs", "is not an array");
    const json names = *patches;
    for (const json& name : names) {
        if (!name.is_string() || name.get<std::string>().empty())
            throw ConfigError(path + ": patch_configs holds a value that is not a file name", path, "patch_configs",
                              "holds a value that is not a file name");
        const std::string file = name.get<std::string>();
        const std::string patchPath = file[0] == '/' ? file : dir + file;
        Document patch = readDocument(patchPath);
        const auto node = patch.value.find("node");
        if (node != patch.value.end() && node->is_object() && node->contains("resources"))
            listingFile = patchPath;
        merge(full, std::move(patch));
    }
    return full;
}

const char* const kKinds[] = {"device", "source", "flow", "sender", "receiver", "input", "output"};

// The listing in the full configuration: one raw item per entry, its
// compact text, so that printing the tree gives the whole configuration.
// The entries' items move into it, in listing order; byKind gives them by
// kind. Throws for the first entry, in listing order, of no known kind.
cJSON* listingTree(std::map<std::string, Listed>& listing, std::map<std::string, std::vector<const cJSON*>>& byKind)
{
    std::unique_ptr<cJSON, Listed::Delete> tree(cJSON_CreateObject());
    if (!tree)
        throw std::bad_alloc();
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
        if (!cJSON_AddItemToObject(tree.get(), name.c_str(), item))
            throw std::bad_alloc();
        entry.second.raw.release();
        byKind[kind].push_back(item);
    }
    return tree.release();
}

// The node type's resource list must name resources the node has.
void checkNodeType(const json& nodeConfig, const std::unordered_map<std::string_view, Resource*>& named)
{
    auto type = nodeConfig.find("node_type");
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
        if (!item.is_string() || !named.count(item.get_ref<const std::string&>()))
            throw ConfigError("node type " + nodeType + ": " + item.dump() + " is not a listed resource", std::string(),
                              "node_type_resources/" + nodeType, item.dump() + " is not a listed resource");
    }
}

} // namespace

// Builds the resources of one listing; parents before their children.
struct Node::Impl::Builder {
    Builder(Node* node, const std::string& directory) : self(node), dir(directory) {}

    // The "data" of the kind's template file, read once.
    const json& templateData(const std::string& kind)
    {
        auto found = templates.find(kind);
        if (found != templates.end())
            return found->second;
        const json document = readObject(dir + kind + ".json");
        auto data = document.find("data");
        if (data == document.end() || !data->is_object())
            throw ConfigError(dir + kind + ".json has no data object", dir + kind + ".json", "data",
                              "has no data object");
        if (kind == "sender" || kind == "receiver")
            readObject(dir + kind + "_staged.json");
        return templates[kind] = *data;
    }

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
        if (kind == "device")
            return std::make_unique<Device>(self, name);
        if (kind == "source") {
            info.parent = parentOf(entry, RESOURCE_DEVICE, "device")->name();
            return std::make_unique<Source>(self, name, mediaKindOf(name, entry));
        }
        if (kind == "flow") {
            info.parent = parentOf(entry, RESOURCE_SOURCE, "source")->name();
            auto flow = std::make_unique<Flow>(self, name, mediaKindOf(name, entry));
            flow->m_ancDidSdid = readFlowAttributes(*flow, entry);
            return flow;
        }
        if (kind == "sender") {
            Resource* flowResource = parentOf(entry, RESOURCE_FLOW, "flow");
            info.parent = flowResource->name();
            std::vector<TransportParams> legs = readLegs(entry, true, info.interfaceBindings);
            auto sender = std::make_unique<Sender>(self, name, mediaKindOf(name, entry), legs.size());
            sender->m_legs = std::move(legs);
            sender->m_staged = entry.flag("enable_on_startup");
            sender->m_flow = flowResource;
            sender->m_resourceId = entry.text("resource_id");
            sender->num_channels = entry.number("num_channels");
            sender->packet_time = entry.number("packet_time");
            if (sender->num_channels > 0)
                static_cast<Flow*>(flowResource)->channel_count = sender->num_channels;
            return sender;
        }
        info.parent = parentOf(entry, RESOURCE_DEVICE, "device")->name();
        if (kind == "receiver") {
            std::vector<TransportParams> legs = readLegs(entry, false, info.interfaceBindings);
            auto receiver = std::make_unique<Receiver>(self, name, mediaKindOf(name, entry), legs.size());
            receiver->m_legs = std::move(legs);
            receiver->m_staged = entry.flag("enable_on_startup");
            receiver->m_resourceId = entry.text("resource_id");
            return receiver;
        }
        if (kind == "input")
            return std::make_unique<Input>(self, name);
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
            resource->m_data = toCJson(own);
            resource->m_dataMade.store(true, std::memory_order_release);
        }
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
    std::lock_guard<std::mutex> lock(resource.m_stateMutex);
    data["tags"] = resource.m_tags;
    return data;
}

cJSON* Node::Impl::makeData(const Resource& resource) const
{
    const json data = dataValue(resource);
    return data.is_null() ? nullptr : toCJson(data);
}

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
    std::string listingFile = path;
    try {
        const std::string dir = path.substr(0, path.find_last_of('/') + 1);
        Document document = readFullConfig(path, dir, listingFile);
        readDocument(dir + "node.json");
        json& full = document.value;

        static const json kNone = json::object();
        auto nodeMember = full.find("node");
        const json& nodeConfig = nodeMember == full.end() ? kNone : *nodeMember;
        if (!nodeConfig.is_object())
            throw ConfigError(path + ": node is not an object", path, "node", "is not an object");
        auto resourcesMember = nodeConfig.find("resources");
        if (!document.hasListing && resourcesMember != nodeConfig.end() && !resourcesMember->is_null())
            throw ConfigError(path + ": node/resources is not an object", path, "node/resources", "is not an object");
        // The entries' texts stay only in the full configuration's items;
        // the listing's own index goes before the resources are made.
        std::map<std::string, std::vector<const cJSON*>> byKind;
        std::unique_ptr<cJSON, Listed::Delete> listing(listingTree(document.listing, byKind));
        std::map<std::string, Listed>().swap(document.listing);

        Builder builder(self, dir);
        for (const char* kind : kKinds) {
            for (const cJSON* item : byKind[kind]) {
                const std::string name = item->string;
                const json value = json::parse(item->valuestring);
                builder.add(kind, Entry(name, value));
            }
        }
        checkNodeType(nodeConfig, builder.named);

        std::unique_ptr<cJSON, Listed::Delete> config(toCJson(full));
        if (document.hasListing) {
            if (!cJSON_ReplaceItemInObjectCaseSensitive(cJSON_GetObjectItemCaseSensitive(config.get(), "node"),
                                                        "resources", listing.get()))
                throw std::bad_alloc();
            listing.release();
        }
        for (auto& resource : builder.made) {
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
        if (!error.file.empty() && !error.detail.empty())
            text += error.file + (error.member.empty() ? "" : ": " + error.member) + ": " + error.detail;
        else
            text += error.what();
        reportReason("configuration_failed", text, file, error.member);
        return false;
    } catch (const std::exception& error) {
        logger::log(3, "nmos node: configuration from %s failed: %s\n", path.c_str(), error.what());
        reportReason("configuration_failed", "configuration from " + path + " failed: " + error.what(), path);
        return false;
    }
}

} // namespace nmos
} // namespace vantoro
