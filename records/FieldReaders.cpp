// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

#include "records/FieldReaders.h"


namespace nmoshost {

void ReadValue(const Value& value, std::string& out) { out = value.String(); }

void ReadValue(const Value& value, bool& out) { out = value.Bool(); }

void ReadValue(const Value& value, XP::CIpAddress& out)
{
    const std::string text = value.String();
    if (!XP::CIpAddress::Parse(text, out))
        value.Fail("\"" + text + "\" is not an IPv4 address (expected dotted text such as \"239.0.0.1\")");
}

void ReadValue(const Value& value, XP::CMacAddress& out)
{
    const std::string text = value.String();
    if (!XP::CMacAddress::Parse(text, out))
        value.Fail("\"" + text +
                   "\" is not a MAC address (expected six hexadecimal pairs such as \"02:00:00:00:00:01\")");
}

void ReadValue(const Value& value, std::vector<std::string>& out)
{
    out.clear();
    for (const Value& element : value.Array())
        out.push_back(element.String());
}

void ReadValue(const Value& value, Nmos::Tags_t& out)
{
    out.clear();
    for (const auto& member : value.Object())
        ReadValue(member.second, out[member.first]);
}

void ReadValue(const Value& value, std::map<std::string, std::string>& out)
{
    out.clear();
    for (const auto& member : value.Object())
        out[member.first] = member.second.String();
}

} // namespace nmoshost
