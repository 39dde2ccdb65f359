#include "plugin/VantoroNmosBroadcaster.h"

#include <nlohmann/json.hpp>

// Placeholder until this subsystem lands.

namespace Nmos {

nlohmann::json VantoroNmosBroadcaster::CreateDeviceJson(const Device_t&) { return nullptr; }

nlohmann::json VantoroNmosBroadcaster::CreateSourceJson(const std::string&, const std::string&, MediaType_e) { return nullptr; }

nlohmann::json VantoroNmosBroadcaster::CreateVideoFlowJson(const std::string&, const std::string&, const VideoSender_t&) { return nullptr; }

nlohmann::json VantoroNmosBroadcaster::CreateAudioFlowJson(const std::string&, const std::string&, const AudioSender_t&) { return nullptr; }

nlohmann::json VantoroNmosBroadcaster::CreateAncFlowJson(const std::string&, const std::string&, const AncSender_t&) { return nullptr; }

} // namespace Nmos
