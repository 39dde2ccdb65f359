#pragma once

// The set-up before the first scenario step: subscriptions, log options,
// the general configuration, every record of the device, and StartNmos.

#include "host/DeviceFile.h"
#include "host/Options.h"
#include "host/Scenario.h"

#include <vector>

namespace nmoshost {

std::vector<Step> SetupSteps(DeviceDescription device, const Options& options);

} // namespace nmoshost
