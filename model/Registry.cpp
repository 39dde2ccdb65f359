#include "plugin/VantoroNmosBroadcaster.h"

// Placeholder until this subsystem lands.

namespace Nmos {

bool VantoroNmosBroadcaster::UpdateDevice(Update_e, const Device_t&, bool) { return true; }

bool VantoroNmosBroadcaster::UpdateVideoSender(Update_e, const VideoSender_t&, bool, bool) { return true; }

bool VantoroNmosBroadcaster::UpdateAudioSender(Update_e, const AudioSender_t&, bool, bool) { return true; }

bool VantoroNmosBroadcaster::UpdateAncSender(Update_e, const AncSender_t&, bool) { return true; }

bool VantoroNmosBroadcaster::UpdateVideoReceiver(Update_e, const VideoReceiver_t&, bool, bool) { return true; }

bool VantoroNmosBroadcaster::UpdateAudioReceiver(Update_e, const AudioReceiver_t&, bool, bool) { return true; }

bool VantoroNmosBroadcaster::UpdateAncReceiver(Update_e, const AncReceiver_t&, bool) { return true; }

bool VantoroNmosBroadcaster::UpdateIs11Input(Update_e, const Input_t&) { return true; }

bool VantoroNmosBroadcaster::UpdateIs11Output(Update_e, const Output_t&) { return true; }

} // namespace Nmos
