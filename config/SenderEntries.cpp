#include "plugin/VantoroNmosBroadcaster.h"

#include <nlohmann/json.hpp>

// Placeholder until this subsystem lands.

namespace Nmos {

nlohmann::json VantoroNmosBroadcaster::CreateVideoSenderJson(const std::string&, const VideoSender_t&, unsigned long) { return nullptr; }

nlohmann::json VantoroNmosBroadcaster::CreateAudioSenderJson(const std::string&, const AudioSender_t&, unsigned long) { return nullptr; }

nlohmann::json VantoroNmosBroadcaster::CreateAncSenderJson(const std::string&, const AncSender_t&, unsigned long) { return nullptr; }

} // namespace Nmos
