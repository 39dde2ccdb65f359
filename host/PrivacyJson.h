#pragma once

// The nine privacy parameters of a leg (a host record's or a status's), in
// the order of the records, by their field names.

#include "host/JsonReader.h"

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
