#pragma once

// nmos-host, files: the device description file, and --check over it.

// The plug-in's listing rules applied to a device description without a
// node: what the listing would leave out, what would throw at the start,
// and names that point at nothing. Reported as "diagnostic" events of
// source "check", each with the file, the place and the member.

#include "host/files/DeviceFile.h"
#include "records/JsonReader.h"
#include "host/steps/Scenario.h"

#include <string>
#include <vector>

namespace nmoshost {

// scenario: steps whose controller events name node resources are checked
// against the listing.
std::vector<Json> CheckDevice(const DeviceDescription& device, const std::string& file,
                              const std::vector<Step>& scenario, const std::string& scenarioFile);

} // namespace nmoshost
