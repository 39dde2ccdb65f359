/*
 * Turns the members set by an entry builder into JSON, either in a tree (JsonEntry) or directly as
 * text (TextEntry). TextEntry appends the text of each value to m_values and notes its key and
 * start in m_members. AppendTo then works out the sizes, takes the key order from a cached layout
 * and copies the pieces to the output. This relies on value text being added only at the end of
 * m_values and directly after Begin. One TextEntry serves many entries, with Clear called between
 * them.
 */
#include "config/EntryOut.h"

#include "config/Tags.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace Nmos {

namespace {

// Matches the indent WriteJsonFile passes to dump, so text entries line up with dumped documents.
constexpr unsigned int kStep = 4;

// Bytes nlohmann writes as they are between the quotes: printable ASCII
// but the quote and the backslash. Anything else goes to its serializer.
bool Plain(std::string_view text)
{
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // 0x7F counts as plain: nlohmann escapes it only with ensure_ascii, which is off in this
        // code.
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\')
            return false;
    }
    return true;
}

template <class Integer>
void AppendNumber(std::string& out, Integer value)
{
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room and its error code needs no check.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

} // namespace

// Keeps a reference, so value must outlive the entry. Turning null into an object makes an entry
// without members come out as {} and not as null.
JsonEntry::JsonEntry(nlohmann::json& value) : m_value(value)
{
    if (m_value.is_null())
        m_value = nlohmann::json::object();
}

nlohmann::json& JsonEntry::At(std::string_view key)
{
    // Creates the member or finds the existing one, which is how a key set twice keeps its last
    // value.
    return m_value[std::string(key)];
}

void JsonEntry::String(std::string_view key, std::string_view value)
{
    At(key) = std::string(value);
}

void JsonEntry::Number(std::string_view key, long long value)
{
    At(key) = value;
}

void JsonEntry::Unsigned(std::string_view key, unsigned long long value)
{
    At(key) = value;
}

void JsonEntry::Bool(std::string_view key, bool value)
{
    At(key) = value;
}

void JsonEntry::Strings(std::string_view key, const std::string* const* values, std::size_t count)
{
    // Starting from an array makes a count of zero give [] instead of null.
    nlohmann::json array = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i)
        array.push_back(*values[i]);
    At(key) = std::move(array);
}

void JsonEntry::Numbers(std::string_view key, const unsigned long long* values, std::size_t count)
{
    nlohmann::json array = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i)
        array.push_back(values[i]);
    At(key) = std::move(array);
}

void JsonEntry::Tags(std::string_view key, const Tags_t& tags)
{
    At(key) = TagsJson(tags);
}

void JsonEntry::Value(std::string_view key, const nlohmann::json& value)
{
    At(key) = value;
}

// Wraps classes from nlohmann's detail namespace, which are not its public interface, so a library
// update may require changes here. The writer is bound to one string and appends to it.
struct TextEntry::Serializer {
    explicit Serializer(std::string& out)
        : writer(nlohmann::detail::output_adapter<char>(out), ' ', nlohmann::json::error_handler_t::replace)
    {
    }
    nlohmann::detail::serializer<nlohmann::json> writer;
};

TextEntry::TextEntry(unsigned int indent) : m_indent(indent), m_serializer(new Serializer(m_values))
{
}

// Defined here because unique_ptr needs the complete Serializer to delete it.
TextEntry::~TextEntry() = default;

// Keeps the cached layouts, which stay valid for later entries. AppendTo does not clear, so
// without this call the next entry would also carry the old members.
void TextEntry::Clear()
{
    m_members.clear();
    m_values.clear();
}

void TextEntry::Begin(std::string_view key)
{
    // The size stays 0 until AppendTo, which can tell it only from where the next value starts.
    m_members.push_back(Member{key, m_values.size(), 0});
}

void TextEntry::AppendString(std::string& out, std::string_view text)
{
    if (Plain(text)) {
        out += '"';
        out.append(text.data(), text.size());
        out += '"';
        return;
    }
    // Written at the end of m_values, moved to out when that is another
    // string.
    const std::size_t at = m_values.size();
    m_serializer->writer.dump(nlohmann::json(std::string(text)), true, false, kStep, 0);
    if (&out == &m_values)
        return;
    out.append(m_values, at, std::string::npos);
    // The borrowed bytes must go, or they would count as part of the last member's value.
    m_values.resize(at);
}

void TextEntry::String(std::string_view key, std::string_view value)
{
    Begin(key);
    AppendString(m_values, value);
}

void TextEntry::Number(std::string_view key, long long value)
{
    Begin(key);
    AppendNumber(m_values, value);
}

void TextEntry::Unsigned(std::string_view key, unsigned long long value)
{
    Begin(key);
    AppendNumber(m_values, value);
}

void TextEntry::Bool(std::string_view key, bool value)
{
    Begin(key);
    m_values += value ? "true" : "false";
}

// The opening bracket gets no indent because it follows the key on the same line. With m_indent 8,
// Strings passes 12: the elements stand 16 spaces in and the closing bracket 12.
template <class Write>
void TextEntry::AppendArray(std::size_t count, unsigned int indent, Write write)
{
    if (count == 0) {
        m_values += "[]";
        return;
    }
    m_values += "[\n";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            m_values += ",\n";
        Indent(m_values, indent + kStep);
        write(i);
    }
    m_values += '\n';
    Indent(m_values, indent);
    m_values += ']';
}

void TextEntry::Strings(std::string_view key, const std::string* const* values, std::size_t count)
{
    Begin(key);
    AppendArray(count, m_indent + kStep, [this, values](std::size_t i) { AppendString(m_values, *values[i]); });
}

void TextEntry::Numbers(std::string_view key, const unsigned long long* values, std::size_t count)
{
    Begin(key);
    AppendArray(count, m_indent + kStep, [this, values](std::size_t i) { AppendNumber(m_values, values[i]); });
}

void TextEntry::Tags(std::string_view key, const Tags_t& tags)
{
    Begin(key);
    // With m_indent 8 the tag names stand 16 spaces in, their strings 20, and the closing brace
    // 12.
    const unsigned int indent = m_indent + kStep;
    if (tags.empty()) {
        m_values += "{}";
        return;
    }
    // A map: already in key order.
    m_values += "{\n";
    bool first = true;
    for (const Tags_t::value_type& tag : tags) {
        if (!first)
            m_values += ",\n";
        first = false;
        Indent(m_values, indent + kStep);
        AppendString(m_values, tag.first);
        m_values += ": ";
        const std::vector<std::string>& values = tag.second;
        AppendArray(values.size(), indent + kStep,
                    [this, &values](std::size_t i) { AppendString(m_values, values[i]); });
    }
    m_values += '\n';
    Indent(m_values, indent);
    m_values += '}';
}

void TextEntry::Value(std::string_view key, const nlohmann::json& value)
{
    Begin(key);
    // The last argument is the depth of the member's own line, so nested lines and the closing
    // bracket align with it.
    m_serializer->writer.dump(value, true, false, kStep, m_indent + kStep);
}

// The returned reference holds only until the next call, which may add or replace a layout.
const TextEntry::Layout& TextEntry::LayoutOfMembers()
{
    for (const Layout& layout : m_layouts) {
        if (layout.sizes.size() != m_members.size())
            continue;
        bool same = true;
        std::size_t at = 0;
        for (std::size_t i = 0; same && i < m_members.size(); ++i) {
            const std::string_view key = m_members[i].key;
            // Sizes are compared as well as text, since the keys "ab", "c" and "a", "bc" are both
            // stored as "abc".
            same = key.size() == layout.sizes[i] && layout.keys.compare(at, key.size(), key) == 0;
            at += layout.sizes[i];
        }
        if (same)
            return layout;
    }

    Layout layout;
    std::vector<std::size_t> sorted(m_members.size());
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        layout.keys.append(m_members[i].key.data(), m_members[i].key.size());
        layout.sizes.push_back(m_members[i].key.size());
        sorted[i] = i;
    }
    // Stable: of a key set twice, the one set last comes last.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [this](std::size_t a, std::size_t b) { return m_members[a].key < m_members[b].key; });
    // Keys set as b, a, b sort to members 1, 0, 2. Member 0 is skipped because the next one has
    // the same key, so order becomes 1, 2.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Of a key set twice, the last value stays.
        if (i + 1 < sorted.size() && m_members[sorted[i + 1]].key == m_members[sorted[i]].key)
            continue;
        // Tests order and not i, because the first sorted member may have been skipped as a
        // repeat.
        std::string head = layout.order.empty() ? "{\n" : ",\n";
        Indent(head, m_indent + kStep);
        AppendString(head, m_members[sorted[i]].key);
        head += ": ";
        layout.order.push_back(sorted[i]);
        layout.heads.push_back(std::move(head));
    }
    // Entries of one kind set the same keys in the same order: a few
    // layouts serve a whole listing.
    if (m_layouts.size() >= kLayouts)
        m_layouts.pop_back();
    // When the cache is full, the newest layout makes way and the earlier ones stay.
    m_layouts.push_back(std::move(layout));
    return m_layouts.back();
}

// Sizes are taken in the order the members were set, before any reordering: values "x" and true
// start at 0 and 3 of 7 bytes, giving sizes 3 and 4. The opening brace is not indented and nothing
// follows the closing one, so the caller places the entry and its separators.
void TextEntry::AppendTo(std::string& out)
{
    if (m_members.empty()) {
        out += "{}";
        return;
    }
    // Each value's text ends where the next one's starts.
    for (std::size_t i = 0; i < m_members.size(); ++i)
        m_members[i].size = (i + 1 < m_members.size() ? m_members[i + 1].at : m_values.size()) - m_members[i].at;
    const Layout& layout = LayoutOfMembers();
    for (std::size_t i = 0; i < layout.order.size(); ++i) {
        const Member& member = m_members[layout.order[i]];
        out += layout.heads[i];
        out.append(m_values, member.at, member.size);
    }
    out += '\n';
    Indent(out, m_indent);
    out += '}';
}

} // namespace Nmos
