#pragma once

// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

// The status records of the host interface as JSON, every field by its name.

#include "Nmos/NmosBroadcaster.h"
#include "records/JsonReader.h"

namespace nmoshost {

Json ToJson(const Nmos::NmosBroadcaster::ResourceStatus_t& status);
Json ToJson(const Nmos::NmosBroadcaster::P2pStatus_t& status);
Json ToJson(const Nmos::NmosBroadcaster::PrivateCtlStatus_t& status);
Json ToJson(const Nmos::NmosBroadcaster::Is11ConstraintsStatus_t& status);

} // namespace nmoshost
