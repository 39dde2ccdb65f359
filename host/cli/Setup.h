#pragma once

// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

// The set-up before the first scenario step: subscriptions, log options,
// the general configuration, every record of the device, and StartNmos.

#include "host/files/DeviceFile.h"
#include "host/cli/Options.h"
#include "host/steps/Scenario.h"

#include <vector>

namespace nmoshost {

std::vector<Step> SetupSteps(DeviceDescription device, const Options& options);

} // namespace nmoshost
