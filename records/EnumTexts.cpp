// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

#include "records/EnumTexts.h"

#include "model/TextMaps.h"

#include <map>

namespace nmoshost {

namespace {

template <class E>
std::vector<std::pair<std::string, E>> FromMap(const std::map<E, std::string>& map)
{
    std::vector<std::pair<std::string, E>> texts;
    for (const auto& entry : map)
        texts.emplace_back(entry.second, entry.first);
    return texts;
}

} // namespace

#define NMOSHOST_TEXTS_FROM_MAP(Enum, Map)                                        \
    template <>                                                                   \
    const std::vector<std::pair<std::string, Enum>>& EnumTexts()                  \
    {                                                                             \
        static const std::vector<std::pair<std::string, Enum>> texts = FromMap(Map); \
        return texts;                                                             \
    }

NMOSHOST_TEXTS_FROM_MAP(Nmos::FrameRate_e, Nmos::FrameRateMap)
NMOSHOST_TEXTS_FROM_MAP(Nmos::VideoColorspace_e, Nmos::VideoColorspaceMap)
NMOSHOST_TEXTS_FROM_MAP(Nmos::ClockType_e, Nmos::ClockTypeMap)
NMOSHOST_TEXTS_FROM_MAP(Nmos::VideoColorimetry_e, Nmos::VideoColorimetryMap)
NMOSHOST_TEXTS_FROM_MAP(Nmos::ScanMode_e, Nmos::ScanModeMap)
NMOSHOST_TEXTS_FROM_MAP(Nmos::TransferChars_e, Nmos::TransferCharsMap)
NMOSHOST_TEXTS_FROM_MAP(Nmos::AudioSampleMode_e, Nmos::AudioSampleModeMap)
NMOSHOST_TEXTS_FROM_MAP(Nmos::FlowMediaType_e, Nmos::FlowMediaTypeMap)

#undef NMOSHOST_TEXTS_FROM_MAP

template <>
const std::vector<std::pair<std::string, Nmos::FrameWidth_e>>& EnumTexts()
{
    static const std::vector<std::pair<std::string, Nmos::FrameWidth_e>> none;
    return none;
}

template <>
const std::vector<std::pair<std::string, Nmos::FrameHeight_e>>& EnumTexts()
{
    static const std::vector<std::pair<std::string, Nmos::FrameHeight_e>> none;
    return none;
}

template <>
const std::vector<std::pair<std::string, Nmos::Update_e>>& EnumTexts()
{
    static const std::vector<std::pair<std::string, Nmos::Update_e>> texts = {
        {"add", Nmos::UPDATE_ADD}, {"remove", Nmos::UPDATE_REMOVE}, {"modify", Nmos::UPDATE_MODIFY}};
    return texts;
}

template <>
const std::vector<std::pair<std::string, Nmos::NmosLogLevel>>& EnumTexts()
{
    static const std::vector<std::pair<std::string, Nmos::NmosLogLevel>> texts = {
        {"DEBUG", Nmos::LOG_DEBUG}, {"INFO", Nmos::LOG_INFO}, {"WARNING", Nmos::LOG_WARNING},
        {"ERROR", Nmos::LOG_ERROR}, {"NONE", Nmos::LOG_NONE}};
    return texts;
}

std::string QuotedTexts(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty())
            joined += ", ";
        joined += "\"" + text + "\"";
    }
    return joined;
}

} // namespace nmoshost
