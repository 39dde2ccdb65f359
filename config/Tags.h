#pragma once

#include "Nmos/Records.h"

#include <nlohmann/json_fwd.hpp>

namespace Nmos {

// "tags" of an entry: each tag an array of its strings, in vector order.
nlohmann::json TagsJson(const Tags_t& tags);

} // namespace Nmos
