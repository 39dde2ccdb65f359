#pragma once

// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

// Enumeration fields of the simulator's files: the text a value has in the
// configuration files ("29.97", "YCR422"), or any 32-bit integer so that a
// host's out-of-range value can be replayed.

#include "Nmos/Enums.h"
#include "records/JsonReader.h"

#include <string>
#include <utility>
#include <vector>

namespace nmoshost {

// The accepted texts of an enumeration, in ascending order of value. Empty
// for the frame sizes, which the files give as numbers.
template <class E>
const std::vector<std::pair<std::string, E>>& EnumTexts();

template <>
const std::vector<std::pair<std::string, Nmos::FrameWidth_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::FrameHeight_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::FrameRate_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::VideoColorspace_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::ClockType_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::VideoColorimetry_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::ScanMode_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::TransferChars_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::AudioSampleMode_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::FlowMediaType_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::Update_e>>& EnumTexts();
template <>
const std::vector<std::pair<std::string, Nmos::NmosLogLevel>>& EnumTexts();

// "\"23.98\", \"24\", ..." for messages.
std::string QuotedTexts(const std::vector<std::string>& texts);

template <class E>
E ReadEnum(const Value& value)
{
    const auto& texts = EnumTexts<E>();
    if (value.IsNumber())
        return static_cast<E>(value.Integer<int32_t>());
    if (texts.empty())
        value.Fail("expected an integer, found " + value.Kind());
    if (!value.IsString())
        value.Fail("expected a text or an integer, found " + value.Kind());
    const std::string text = value.String();
    std::vector<std::string> accepted;
    for (const auto& entry : texts) {
        if (entry.first == text)
            return entry.second;
        accepted.push_back(entry.first);
    }
    value.Fail("unknown text \"" + text + "\"; " +
               DidYouMean(text, accepted, "expected one of " + QuotedTexts(accepted) + " or an integer"));
}

} // namespace nmoshost
