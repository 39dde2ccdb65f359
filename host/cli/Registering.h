#pragma once

// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

// --register: the simulated node registers with the registry config.json
// names (registry_mode 1) or finds one by unicast DNS-SD, and each step of
// that is a "registry" event.

namespace nmoshost {

class EventWriter;
struct Options;

class RegistrySteps {
public:
    // Turns the node's registration on as the options say and installs its
    // hook. writer must outlive the object; destroy it only once the node
    // is gone.
    RegistrySteps(EventWriter& writer, const Options& options);
    ~RegistrySteps();
    RegistrySteps(const RegistrySteps&) = delete;
    RegistrySteps& operator=(const RegistrySteps&) = delete;
};

} // namespace nmoshost
