#pragma once

// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

// Readers of single record fields by their C++ type, and Field() to bind a
// member of a record to its name.

#include "Nmos/Records.h"
#include "records/EnumTexts.h"
#include "records/JsonReader.h"

#include <cstddef>
#include <type_traits>

namespace nmoshost {

void ReadValue(const Value& value, std::string& out);
void ReadValue(const Value& value, bool& out);
void ReadValue(const Value& value, XP::CIpAddress& out);
void ReadValue(const Value& value, XP::CMacAddress& out);
void ReadValue(const Value& value, Nmos::Tags_t& out);
void ReadValue(const Value& value, Nmos::ConnectionConfig_t& out);
void ReadValue(const Value& value, std::vector<std::string>& out);
void ReadValue(const Value& value, std::map<std::string, std::string>& out);

template <class T>
typename std::enable_if<std::is_integral<T>::value>::type ReadValue(const Value& value, T& out)
{
    out = value.template Integer<T>();
}

template <class T>
typename std::enable_if<std::is_enum<T>::value>::type ReadValue(const Value& value, T& out)
{
    out = ReadEnum<T>(value);
}

// A fixed array takes a list of up to N values; the rest keep theirs.
template <class T, std::size_t N>
void ReadValue(const Value& value, T (&out)[N])
{
    std::size_t i = 0;
    for (const Value& element : value.Array(N))
        ReadValue(element, out[i++]);
}

template <class R, class T>
Field<R> MemberField(const char* name, T R::*member)
{
    return Field<R>{name, [member](R& record, const Value& value) { ReadValue(value, record.*member); }};
}

} // namespace nmoshost
