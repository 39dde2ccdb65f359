#pragma once

#include "Nmos/NmosBroadcaster.h"
#include "fuzz/FuzzInput.h"

namespace fuzz {

// Host records with every field taken from the input: any enumeration
// value, long and non-ASCII texts, addresses that do not parse.
Nmos::GeneralConfig_t MakeGeneralConfig(FuzzInput& in);
Nmos::Device_t MakeDevice(FuzzInput& in);
Nmos::VideoSender_t MakeVideoSender(FuzzInput& in);
Nmos::AudioSender_t MakeAudioSender(FuzzInput& in);
Nmos::AncSender_t MakeAncSender(FuzzInput& in);
Nmos::VideoReceiver_t MakeVideoReceiver(FuzzInput& in);
Nmos::AudioReceiver_t MakeAudioReceiver(FuzzInput& in);
Nmos::AncReceiver_t MakeAncReceiver(FuzzInput& in);
Nmos::Input_t MakeInput(FuzzInput& in);
Nmos::Output_t MakeOutput(FuzzInput& in);
Nmos::Update_e MakeUpdate(FuzzInput& in);
Nmos::NmosBroadcaster::PtpStatus_t MakePtpStatus(FuzzInput& in);

} // namespace fuzz
