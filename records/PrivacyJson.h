#pragma once

// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

// The nine privacy parameters of a leg (a host record's or a status's), in
// the order of the records, by their field names.

#include "records/JsonReader.h"

#include <nlohmann/json.hpp>

namespace nmoshost {

template <class T>
void AddPrivacy(Json& json, const T& leg)
{
    json["ext_privacy_protocol"] = leg.ext_privacy_protocol;
    json["ext_privacy_mode"] = leg.ext_privacy_mode;
    json["ext_privacy_iv"] = leg.ext_privacy_iv;
    json["ext_privacy_key_generator"] = leg.ext_privacy_key_generator;
    json["ext_privacy_key_version"] = leg.ext_privacy_key_version;
    json["ext_privacy_key_id"] = leg.ext_privacy_key_id;
    json["ext_privacy_ecdh_sender_public_key"] = leg.ext_privacy_ecdh_sender_public_key;
    json["ext_privacy_ecdh_receiver_public_key"] = leg.ext_privacy_ecdh_receiver_public_key;
    json["ext_privacy_ecdh_curve"] = leg.ext_privacy_ecdh_curve;
}

} // namespace nmoshost
