#pragma once

// The configuration files as the node reads them: each file parsed from a
// stream, with a large listing kept entry by entry as text instead of one
// tree. Internal to the node library.

#include "vantoro/nmos.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace vantoro {
namespace nmos {
namespace config {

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

// A configuration file. When its "node" member holds a "resources" object,
// the document holds an empty object there and the entries are in listing,
// each as its own text: a large listing is never one tree.
struct Document {
    json value;
    bool hasListing = false;
    std::map<std::string, Listed> listing;
};

// The entry's description, its text dumped compactly.
Listed describeEntry(const json& value);

// Throws ConfigError naming the file: unreadable, not JSON, not an object.
Document readDocument(const std::string& path);
// The same file as one tree, listing included (for small files).
json readObject(const std::string& path);

// Member by member: objects are merged recursively, anything else replaces.
// The patch's members are moved, not copied.
void merge(json& base, json&& patch);
// merge() for whole documents: the listing follows what the merge does to
// the member that holds it.
void merge(Document& base, Document&& patch);

} // namespace config
} // namespace nmos
} // namespace vantoro
