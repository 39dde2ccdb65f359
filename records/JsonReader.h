#pragma once

// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

// Reading the simulator's JSON files with errors that name the file, the
// member and where it stands ("video_senders[0].legs[1].destination_port").

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace nmoshost {

// Members keep the order of the file, so the first problem reported is the
// first one a reader meets.
using Json = nlohmann::ordered_json;

// A problem in an input file; what() is the complete message.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& file, const std::string& place, const std::string& problem);
};

// A value of a parsed file and its place in it.
class Value {
public:
    Value(const Json& json, std::string file, std::string path = std::string());

    const Json& json() const { return *m_json; }
    const std::string& File() const { return m_file; }
    const std::string& Path() const { return m_path; }

    [[noreturn]] void Fail(const std::string& problem) const;

    bool IsNumber() const;
    bool IsString() const;
    bool IsNull() const;
    // "a string", "an integer", ...
    std::string Kind() const;

    Value Member(const std::string& name) const;
    Value Element(std::size_t index) const;

    std::string String() const;
    bool Bool() const;
    // Any integer within [low, high].
    int64_t Integer(int64_t low, int64_t high) const;
    template <class T>
    T Integer() const
    {
        return static_cast<T>(Integer(static_cast<int64_t>(std::numeric_limits<T>::min()),
                                      static_cast<int64_t>(std::numeric_limits<T>::max())));
    }
    // The elements of an array of at most maxSize elements.
    std::vector<Value> Array(std::size_t maxSize = std::numeric_limits<std::size_t>::max()) const;
    // The members of an object, in file order.
    std::vector<std::pair<std::string, Value>> Object() const;

private:
    const Json* m_json;
    std::string m_file;
    std::string m_path;
};

// "a string", "an integer", ...: the kind of a JSON value, for messages.
std::string KindOf(const Json& json);

// Parses text as JSON; a syntax error names the file, line and column.
Json ParseJsonText(const std::string& text, const std::string& file);
// The FileError for a syntax error of text: byte and what() as nlohmann's
// parse_error gives them.
FileError SyntaxError(const std::string& text, const std::string& file, std::size_t byte, const std::string& what);
// The FileError for a number of text beyond a double (nlohmann's
// out_of_range 406), at the number's line and column.
FileError NumberOverflowError(const std::string& text, const std::string& file);
// A file's whole content; a file that cannot be read is a FileError.
std::string ReadFileText(const std::string& path);
// Reads and parses a file.
Json ReadJsonFile(const std::string& path);

// A record read member by member: each known member has a reader, any
// other member is an error that lists the accepted ones.
template <class R>
struct Field {
    const char* name;
    std::function<void(R&, const Value&)> read;
};

template <class R>
using Fields = std::vector<Field<R>>;

std::string AcceptedNames(const std::vector<const char*>& names);

// The valid name nearest to asked: one equal to it but for case, else the
// only one that ends in "_" + asked (the host's name for a node resource
// name), else the closest by edit distance, at most a fifth of the length
// (at least 1) away; empty when none is near. Every "did you mean" of nmos-host uses it.
std::string NearestName(const std::string& asked, const std::vector<std::string>& valid);

// "did you mean \"X\"?" for the name nearest to asked, or otherwise (the
// list of accepted names) when none is near.
std::string DidYouMean(const std::string& asked, const std::vector<std::string>& valid, const std::string& otherwise);

template <class R>
void ReadFields(const Value& value, R& record, const Fields<R>& fields)
{
    for (const auto& member : value.Object()) {
        const Field<R>* found = nullptr;
        for (const Field<R>& field : fields) {
            if (member.first == field.name) {
                found = &field;
                break;
            }
        }
        if (!found) {
            std::vector<const char*> names;
            for (const Field<R>& field : fields)
                names.push_back(field.name);
            value.Fail("unknown member \"" + member.first + "\"; " +
                       DidYouMean(member.first, std::vector<std::string>(names.begin(), names.end()),
                                  "accepted members: " + AcceptedNames(names)));
        }
        found->read(record, member.second);
    }
}

} // namespace nmoshost
