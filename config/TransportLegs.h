#pragma once

#include "Nmos/Records.h"

#include <string>

namespace Nmos {

class EntryOut;

// Which side of a connection an entry describes: a sender writes its
// destination and source port, a receiver the multicast group it joins.
enum class LegSide { SENDER, RECEIVER };

// Sets the per-leg arrays of a sender or receiver entry (one element per
// listed leg, the first leg's first; the second only when redundant) and
// "enable_on_startup", which consults both legs either way.
void AddTransportLegs(EntryOut& entry, LegSide side, const ConnectionConfig_t (&legs)[2],
                      const std::string (&bindings)[2], bool redundant);

// "resource_id": the kind's prefix followed by the running number.
std::string ResourceId(const char* prefix, unsigned long index);

} // namespace Nmos
