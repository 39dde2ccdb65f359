// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

#include "records/JsonReader.h"

#include "records/NumberOverflow.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nmoshost {

namespace {

std::string Compose(const std::string& file, const std::string& place, const std::string& problem)
{
    return place.empty() ? file + ": " + problem : file + ": " + place + ": " + problem;
}

// Line and column (both from 1) of a byte offset.
std::string LineAndColumn(const std::string& text, std::size_t offset)
{
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool EqualButForCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

FileError::FileError(const std::string& file, const std::string& place, const std::string& problem)
    : std::runtime_error(Compose(file, place, problem))
{
}

Value::Value(const Json& json, std::string file, std::string path)
    : m_json(&json), m_file(std::move(file)), m_path(std::move(path))
{
}

void Value::Fail(const std::string& problem) const { throw FileError(m_file, m_path, problem); }

bool Value::IsNumber() const { return m_json->is_number(); }
bool Value::IsString() const { return m_json->is_string(); }
bool Value::IsNull() const { return m_json->is_null(); }
std::string Value::Kind() const { return KindOf(*m_json); }

Value Value::Member(const std::string& name) const
{
    return Value(m_json->at(name), m_file, m_path.empty() ? name : m_path + "." + name);
}

Value Value::Element(std::size_t index) const
{
    return Value(m_json->at(index), m_file, m_path + "[" + std::to_string(index) + "]");
}

std::string Value::String() const
{
    if (!m_json->is_string())
        Fail("expected a string, found " + KindOf(*m_json));
    return m_json->get<std::string>();
}

bool Value::Bool() const
{
    if (!m_json->is_boolean())
        Fail("expected true or false, found " + KindOf(*m_json));
    return m_json->get<bool>();
}

int64_t Value::Integer(int64_t low, int64_t high) const
{
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    if (m_json->is_number_unsigned()) {
        const uint64_t value = m_json->get<uint64_t>();
        if (value > static_cast<uint64_t>(high))
            Fail(std::to_string(value) + " is out of range (" + range + ")");
        return static_cast<int64_t>(value);
    }
    if (!m_json->is_number_integer())
        Fail("expected an integer from " + range + ", found " + KindOf(*m_json));
    const int64_t value = m_json->get<int64_t>();
    if (value < low || value > high)
        Fail(std::to_string(value) + " is out of range (" + range + ")");
    return value;
}

std::vector<Value> Value::Array(std::size_t maxSize) const
{
    if (!m_json->is_array())
        Fail("expected a list, found " + KindOf(*m_json));
    if (m_json->size() > maxSize)
        Fail("expected at most " + std::to_string(maxSize) + " elements, found " + std::to_string(m_json->size()));
    std::vector<Value> elements;
    for (std::size_t i = 0; i < m_json->size(); ++i)
        elements.push_back(Element(i));
    return elements;
}

std::vector<std::pair<std::string, Value>> Value::Object() const
{
    if (!m_json->is_object())
        Fail("expected an object, found " + KindOf(*m_json));
    std::vector<std::pair<std::string, Value>> members;
    for (auto it = m_json->begin(); it != m_json->end(); ++it)
        members.emplace_back(it.key(), Member(it.key()));
    return members;
}

std::string KindOf(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a fractional number";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::object:
        return "an object";
    default:
        return "an unsupported value";
    }
}

FileError SyntaxError(const std::string& text, const std::string& file, std::size_t byte, const std::string& what)
{
    // byte counts from 1 and points just past the offending character.
    const std::size_t offset = byte > 0 ? byte - 1 : 0;
    std::string detail = what;
    const std::size_t colon = detail.rfind(": ");
    if (colon != std::string::npos)
        detail = detail.substr(colon + 2);
    return FileError(file, std::string(), "not valid JSON at " + LineAndColumn(text, offset) + ": " + detail);
}

FileError NumberOverflowError(const std::string& text, const std::string& file)
{
    const std::optional<NumberOverflow> overflow = FindNumberOverflow(text);
    if (!overflow)
        return FileError(file, std::string(), "not valid JSON: number overflow");
    return FileError(file, std::string(),
                     "not valid JSON at " + LineAndColumn(text, overflow->offset) + ": " + overflow->detail);
}

Json ParseJsonText(const std::string& text, const std::string& file)
{
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw SyntaxError(text, file, e.byte, e.what());
    } catch (const Json::out_of_range& e) {
        if (e.id != kNumberOverflowId)
            throw;
        throw NumberOverflowError(text, file);
    }
}

std::string ReadFileText(const std::string& path)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw FileError(path, std::string(), "is a directory, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError(path, std::string(), "cannot be read (missing, or no permission)");
    // Read straight into one string of the file's size: a large device file
    // is not held twice on its way in.
    std::string text;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        in.read(&text[0], size);
        text.resize(static_cast<std::size_t>(in.gcount()));
    }
    // What a pipe or a growing file holds beyond its size when opened.
    std::ostringstream more;
    more << in.rdbuf();
    text += more.str();
    return text;
}

Json ReadJsonFile(const std::string& path) { return ParseJsonText(ReadFileText(path), path); }

std::string NearestName(const std::string& asked, const std::vector<std::string>& valid)
{
    if (asked.empty())
        return std::string();
    for (const std::string& name : valid) {
        if (EqualButForCase(name, asked))
            return name;
    }
    // Two that end so ("port": destination_port, source_port) are no answer.
    std::string ending;
    for (const std::string& name : valid) {
        if (name.size() > asked.size() && name.compare(name.size() - asked.size(), asked.size(), asked) == 0 &&
            name[name.size() - asked.size() - 1] == '_') {
            if (!ending.empty() && ending != name) {
                ending.clear();
                break;
            }
            ending = name;
        }
    }
    if (!ending.empty())
        return ending;
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(1, asked.size() / 5) + 1;
    for (const std::string& name : valid) {
        const std::size_t distance = EditDistance(asked, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}

std::string DidYouMean(const std::string& asked, const std::vector<std::string>& valid, const std::string& otherwise)
{
    const std::string nearest = NearestName(asked, valid);
    return nearest.empty() ? otherwise : "did you mean \"" + nearest + "\"?";
}

std::string AcceptedNames(const std::vector<const char*>& names)
{
    std::string text;
    for (const char* name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

} // namespace nmoshost
