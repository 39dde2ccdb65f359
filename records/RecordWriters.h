#pragma once

// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

// Host interface records as JSON in the simulator's vocabulary: the member
// names RecordReaders accepts, enumerations by their text (or their number
// when they have none), addresses as text. Reading the result back with
// ReadRecord gives the same record.

#include "Nmos/Records.h"
#include "records/JsonReader.h"

namespace nmoshost {

Json ToJson(const Nmos::GeneralConfig_t& record);
Json ToJson(const Nmos::Device_t& record);
Json ToJson(const Nmos::VideoSender_t& record);
Json ToJson(const Nmos::AudioSender_t& record);
Json ToJson(const Nmos::AncSender_t& record);
Json ToJson(const Nmos::VideoReceiver_t& record);
Json ToJson(const Nmos::AudioReceiver_t& record);
Json ToJson(const Nmos::AncReceiver_t& record);
Json ToJson(const Nmos::Input_t& record);
Json ToJson(const Nmos::Output_t& record);

// An enumeration value as the scenario files give it.
template <class E>
Json EnumJson(E value);

} // namespace nmoshost
