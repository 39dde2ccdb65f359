#pragma once

// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

// Host interface records read from JSON, member names exactly the record
// field names. A missing member keeps the record's default.

#include "Nmos/Records.h"
#include "records/JsonReader.h"

namespace nmoshost {

void ReadRecord(const Value& value, Nmos::GeneralConfig_t& record);
void ReadRecord(const Value& value, Nmos::Device_t& record);
void ReadRecord(const Value& value, Nmos::VideoSender_t& record);
void ReadRecord(const Value& value, Nmos::AudioSender_t& record);
void ReadRecord(const Value& value, Nmos::AncSender_t& record);
void ReadRecord(const Value& value, Nmos::VideoReceiver_t& record);
void ReadRecord(const Value& value, Nmos::AudioReceiver_t& record);
void ReadRecord(const Value& value, Nmos::AncReceiver_t& record);
void ReadRecord(const Value& value, Nmos::Input_t& record);
void ReadRecord(const Value& value, Nmos::Output_t& record);

// A list of records, each read into a default-constructed one.
template <class R>
std::vector<R> ReadRecords(const Value& value)
{
    std::vector<R> records;
    for (const Value& element : value.Array()) {
        R record;
        ReadRecord(element, record);
        records.push_back(record);
    }
    return records;
}

} // namespace nmoshost
