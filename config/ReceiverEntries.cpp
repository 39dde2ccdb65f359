#include "plugin/VantoroNmosBroadcaster.h"

#include <nlohmann/json.hpp>

// Placeholder until this subsystem lands.

namespace Nmos {

nlohmann::json VantoroNmosBroadcaster::CreateVideoReceiverJson(const std::string&, const VideoReceiver_t&, unsigned long) { return nullptr; }

nlohmann::json VantoroNmosBroadcaster::CreateAudioReceiverJson(const std::string&, const AudioReceiver_t&, unsigned long) { return nullptr; }

nlohmann::json VantoroNmosBroadcaster::CreateAncReceiverJson(const std::string&, const AncReceiver_t&, unsigned long) { return nullptr; }

} // namespace Nmos
