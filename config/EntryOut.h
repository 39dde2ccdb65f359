#pragma once

#include "Nmos/Records.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Nmos {

// Where an entry builder puts the members of one listing entry: into a JSON
// value (JsonEntry), or straight into the text nlohmann's dump(4) would give
// for that value (TextEntry), with no tree in between. Members may be set in
// any order; both put them in key order, and a key set twice keeps its last
// value. Keys must outlive the entry (the builders use constant keys).
class EntryOut {
public:
    virtual ~EntryOut() = default;
    virtual void String(std::string_view key, std::string_view value) = 0;
    virtual void Number(std::string_view key, long long value) = 0;
    virtual void Unsigned(std::string_view key, unsigned long long value) = 0;
    virtual void Bool(std::string_view key, bool value) = 0;
    // An array of the first count strings or numbers.
    virtual void Strings(std::string_view key, const std::string* const* values, std::size_t count) = 0;
    virtual void Numbers(std::string_view key, const unsigned long long* values, std::size_t count) = 0;
    // "tags": each tag an array of its strings.
    virtual void Tags(std::string_view key, const Tags_t& tags) = 0;
    // Any other value (small fixed parts of an entry).
    virtual void Value(std::string_view key, const nlohmann::json& value) = 0;
};

// Sets the members in value, which must be an object or null.
class JsonEntry final : public EntryOut {
public:
    explicit JsonEntry(nlohmann::json& value);

    void String(std::string_view key, std::string_view value) override;
    void Number(std::string_view key, long long value) override;
    void Unsigned(std::string_view key, unsigned long long value) override;
    void Bool(std::string_view key, bool value) override;
    void Strings(std::string_view key, const std::string* const* values, std::size_t count) override;
    void Numbers(std::string_view key, const unsigned long long* values, std::size_t count) override;
    void Tags(std::string_view key, const Tags_t& tags) override;
    void Value(std::string_view key, const nlohmann::json& value) override;

private:
    nlohmann::json& At(std::string_view key);
    nlohmann::json& m_value;
};

// The entry as dumped with an indent of 4, its closing brace indent spaces
// in (the depth it has in its file). Strings are written as nlohmann writes
// them with invalid UTF-8 replaced by U+FFFD. Reused from entry to entry,
// so a warm one allocates nothing.
class TextEntry final : public EntryOut {
public:
    explicit TextEntry(unsigned int indent);
    ~TextEntry() override;
    TextEntry(const TextEntry&) = delete;
    TextEntry& operator=(const TextEntry&) = delete;

    void String(std::string_view key, std::string_view value) override;
    void Number(std::string_view key, long long value) override;
    void Unsigned(std::string_view key, unsigned long long value) override;
    void Bool(std::string_view key, bool value) override;
    void Strings(std::string_view key, const std::string* const* values, std::size_t count) override;
    void Numbers(std::string_view key, const unsigned long long* values, std::size_t count) override;
    void Tags(std::string_view key, const Tags_t& tags) override;
    void Value(std::string_view key, const nlohmann::json& value) override;

    // Forgets the members set so far.
    void Clear();
    // Appends the entry's text ("{}" when it has no member).
    void AppendTo(std::string& out);
    // Appends text as a JSON string, as the entry writes its strings.
    void AppendString(std::string& out, std::string_view text);

private:
    struct Member {
        std::string_view key;
        std::size_t at;   // the value's text in m_values
        std::size_t size; // known once the entry is complete
    };
    // The members' order in the text, worked out once for each sequence of
    // keys: the members as set, in key order, a repeated key's last value.
    struct Layout {
        std::string keys; // as set, back to back
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> order; // members, in the text's order
        std::vector<std::string> heads; // what precedes each value
    };
    static constexpr std::size_t kLayouts = 32;
    const Layout& LayoutOfMembers();

    void Begin(std::string_view key);
    // An array of count elements, write(i) appending the i-th, whose
    // closing bracket stands indent spaces in.
    template <class Write>
    void AppendArray(std::size_t count, unsigned int indent, Write write);
    void Indent(std::string& out, unsigned int spaces) { out.append(spaces, ' '); }

    const unsigned int m_indent;
    std::vector<Member> m_members;
    std::string m_values;
    std::vector<Layout> m_layouts;
    // nlohmann's own writer, for strings that need more than quotes and for
    // Value.
    struct Serializer;
    std::unique_ptr<Serializer> m_serializer;
};

} // namespace Nmos
