/*
 * Builds the JSON object of a record's tags, {} when there are none.
 */
#include "config/Tags.h"

#include <nlohmann/json.hpp>

namespace Nmos {

nlohmann::json TagsJson(const Tags_t& tags)
{
    nlohmann::json result = nlohmann::json::object();
    for (const Tags_t::value_type& tag : tags) {
        // Started as an array so that a tag without strings gives [], not null.
        nlohmann::json values = nlohmann::json::array();
        for (const std::string& value : tag.second)
            values.push_back(value);
        result[tag.first] = values;
    }
    return result;
}

} // namespace Nmos
