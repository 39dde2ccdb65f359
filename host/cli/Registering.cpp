// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

#include "host/cli/Registering.h"

#include "host/cli/Options.h"
#include "host/steps/EventWriter.h"
#include "vantoro/simulation.h"

namespace nmoshost {

namespace sim = vantoro::nmos::sim;

RegistrySteps::RegistrySteps(EventWriter& writer, const Options& options)
{
    sim::RegistrationOptions registration;
    registration.enabled = true;
    if (options.heartbeatMs)
        registration.heartbeatMilliseconds = options.heartbeatMs;
    registration.dnsPort = options.dnsPort;
    sim::setRegistration(registration);
    // The node's registration thread, no library lock held; does not throw
    // (the writer never does).
    sim::setRegistryHook([&writer](const sim::RegistryEvent& event) {
        Json members = Json::object();
        members["kind"] = event.kind;
        members["registry"] = event.registry.empty() ? Json() : Json(event.registry);
        members["status"] = event.status;
        members["text"] = event.text;
        if (!event.resource.empty())
            members["resource"] = event.resource;
        writer.Event("registry", members);
    });
}

RegistrySteps::~RegistrySteps()
{
    sim::setRegistryHook(nullptr);
    sim::setRegistration(sim::RegistrationOptions());
}

} // namespace nmoshost
