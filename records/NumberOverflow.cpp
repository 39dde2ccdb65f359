// A number beyond a double in JSON text, found again with its place.

#include "records/NumberOverflow.h"

#include "records/JsonReader.h"

#include <nlohmann/json.hpp>

namespace nmoshost {

namespace {

// Takes every value and keeps where the parse stops, if it stops.
// Called by nlohmann's parser on the calling thread; never throws.
struct StopFinder {
    bool stopped = false;
    int id = 0;
    std::size_t position = 0; // bytes read, up to the token's last
    std::string token;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t bytesRead, const std::string& lastToken, const Json::exception& e)
    {
        stopped = true;
        id = e.id;
        position = bytesRead;
        token = lastToken;
        return false;
    }
};

// A number of a million digits is not repeated whole.
std::string Quoted(const std::string& number)
{
    constexpr std::size_t kShown = 32;
    if (number.size() <= kShown)
        return "'" + number + "'";
    return "'" + number.substr(0, kShown) + "...' (" + std::to_string(number.size()) + " characters)";
}

} // namespace

std::optional<NumberOverflow> FindNumberOverflow(const std::string& text)
{
    StopFinder finder;
    Json::sax_parse(text, &finder);
    if (!finder.stopped || finder.id != kNumberOverflowId || finder.token.size() > finder.position)
        return std::nullopt;
    NumberOverflow overflow;
    overflow.offset = finder.position - finder.token.size();
    overflow.detail = "number overflow parsing " + Quoted(finder.token);
    return overflow;
}

} // namespace nmoshost
