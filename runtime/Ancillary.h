#pragma once

#include <set>
#include <string>
#include <utility>

namespace Nmos {

// The compact {"DID_SDID":[{"DID":..,"SDID":..},...]} text of an ancillary
// flow's data identifiers, in the set's order. Bytes that are no valid UTF-8
// are replaced rather than thrown on. Any thread; does not throw except for
// allocation.
std::string DidSdidDocument(const std::set<std::pair<std::string, std::string>>& didSdid);

} // namespace Nmos
