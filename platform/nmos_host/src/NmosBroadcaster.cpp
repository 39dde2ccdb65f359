/*
 * Emits the broadcaster's defaulted destructor in this one translation unit.
 */
#include "Nmos/NmosBroadcaster.h"

namespace Nmos {

NmosBroadcaster::~NmosBroadcaster() = default;

} // namespace Nmos
