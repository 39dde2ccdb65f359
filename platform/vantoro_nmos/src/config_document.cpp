/*
 * Reads JSON configuration files and lays patches over them, keeping the entries under
 * node/resources as compact texts beside the main tree. FileChars feeds the parser and, while
 * capture is set, copies what it consumes; DocumentReader sends the parser's events either to the
 * library's tree builder or to the state of the current entry, whose text it cuts from that copy.
 * readDocument runs both and reports failures as ConfigError, and readObject puts the entries back
 * into one tree. Merging parses an entry only when both sides hold an object under its name.
 */
#include "config_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

namespace vantoro {
namespace nmos {
namespace config {
namespace {

// A file read in pieces, as the characters the parser asks for. A failed
// read ends the characters and is kept in error. A run of whitespace
// between tokens reaches the parser as one blank: an indented file costs
// the parser little more than a compact one, and what it accepts is the
// same.
class FileChars {
public:
    explicit FileChars(int fd) : m_fd(fd) {}

    // Iterators hold no position of their own: copies share the one in FileChars, so the input can
    // be passed over only once.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        explicit Iterator(FileChars* chars = nullptr) : m_chars(chars) {}
        // Valid only after a comparison with the end came out as not equal, because that
        // comparison refills the buffer.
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
            // To the parser a failed read looks like the end of the file, so readDocument must
            // check error to tell them apart.
            if (n < 0)
                error = errno;
            m_pos = 0;
            m_size = n > 0 ? squeeze(static_cast<size_t>(n)) : 0;
            // A piece can fold to nothing, for instance 65536 blanks that continue a run from the
            // previous piece. Returning then would look like the end of the file, so the loop
            // reads on.
            if (m_size > 0 || n <= 0)
                return m_size > 0;
        }
    }

    // Folds the whitespace runs of the first n bytes in place; returns how
    // many are left. Strings are kept as they are.
    size_t squeeze(size_t n)
    {
        // Writing in place works because out never passes i. The string, escape and blank flags
        // are members because a string or a run can straddle two reads. For example, {  "a  b" :
        // 1} becomes { "a  b" : 1}.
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

    // The false keeps the tree builder from throwing. The builder refers to document.value, so the
    // document must stay in place during the parse.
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
        // Only a string that directly follows the key "type" at the entry's top level counts; a
        // "type" in a nested object lies at depth 2 or more.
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
        // m_depth is 1 in the root object, 2 in node and 3 in resources; the last key seen one
        // level up tells which object is opening.
        if (m_depth == 2 && m_rootKey == "node")
            m_inNode = true;
        // The tree builder has already opened this object, so the tree keeps an empty resources
        // member that readObject can fill.
        if (m_depth == 3 && m_inNode && m_nodeKey == "resources") {
            m_inListing = true;
            m_document.hasListing = true;
        }
        return true;
    }
    bool end_object()
    {
        // The bracket that brings the depth back to 0 closes the entry itself: for {"a":[1]} the
        // depth goes 1, 2, 1, 0, and finishEntry runs at the last step.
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
        // The entry's name is withheld from the tree builder, and depth 0 means that its value has
        // not started yet.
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
    // Returning false ends the parse; the parser's own message is dropped and readDocument reports
    // a general one.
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
        // For the entry "a": {"n": 1} the capture is : {"n": 1}, the brace is found at index 2 and
        // the kept text is {"n":1}. An entry that is not an object is stored as the text null.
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
                // Testing for the plain blank is enough, since squeeze has already folded tabs and
                // line breaks between tokens into blanks.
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

} // namespace

// Builds the same record as finishEntry, but from a parsed value, so that type and text match the
// content after a merge.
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
    // Opening a directory for reading succeeds and only the later read would fail, so it is caught
    // here with a clearer reason.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        throw ConfigError(path + " is not valid JSON", path, "", "a directory stands where the file belongs");
    // Read in pieces: a large product file is never held as one text.
    Document document;
    // On the heap because the object contains its 64 KiB buffer.
    auto chars = std::make_unique<FileChars>(fd);
    DocumentReader reader(document, *chars);
    // The final true makes the parser reject anything but whitespace after the document.
    const bool parsed = json::sax_parse(chars->begin(), chars->end(), &reader, json::input_format_t::json, true);
    // Checked before the parse result, because input that breaks off usually fails to parse too
    // and would hide the real cause.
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
    // A member is not moved implicitly on return; without the move the whole tree would be copied.
    return std::move(document.value);
}

// Objects merge member by member; any other patch value, arrays and null included, replaces the
// base's. Base {"a":{"x":1,"y":2},"b":[1,2]} with patch {"a":{"y":3},"b":[9]} gives
// {"a":{"x":1,"y":3},"b":[9]}.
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

// The listing is settled first and the trees last, because the choices below depend on both trees
// as they were and the final call moves the patch's tree away.
void merge(Document& base, Document&& patch)
{
    auto patchNode = patch.value.find("node");
    if (patchNode != patch.value.end()) {
        auto baseNode = base.value.find("node");
        const bool nested = baseNode != base.value.end() && baseNode->is_object() && patchNode->is_object();
        auto patchListing = nested ? patchNode->find("resources") : patchNode->end();
        // Without a node object on both sides the tree merge adds or replaces node whole, so the
        // listing goes with it.
        if (!nested) {
            base.hasListing = patch.hasListing;
            base.listing = std::move(patch.listing);
        } else if (patchListing != patchNode->end()) {
            if (base.hasListing && patch.hasListing) {
                for (auto& entry : patch.listing) {
                    auto found = base.listing.find(entry.first);
                    // Base {"type":"x","n":1} patched with {"n":2} keeps type x and gets n 2. If
                    // either entry is not an object, the patch's entry replaces the base's.
                    if (found != base.listing.end() && found->second.object && entry.second.object) {
                        json merged = json::parse(found->second.text());
                        merge(merged, json::parse(entry.second.text()));
                        found->second = describeEntry(merged);
                    } else {
                        base.listing[entry.first] = std::move(entry.second);
                    }
                }
            } else {
                // At least one side's resources is missing or not an object, so the patch's member
                // replaces the base's and the listing follows it, ending up empty if the patch has
                // none.
                base.hasListing = patch.hasListing;
                base.listing = std::move(patch.listing);
            }
        }
    }
    merge(base.value, std::move(patch.value));
}

} // namespace config
} // namespace nmos
} // namespace vantoro
