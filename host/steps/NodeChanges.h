#pragma once

// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

// What one step changed in the simulated node, told from the node's state
// before and after it (vantoro::nmos::sim::state(), null when there is no
// node), one short line each, by the names the state uses:
//   "video_sender_vs1 leg 0 destination_ip 239.10.1.1 to 239.10.1.9"
//   "video_flow_vs1 attributes.frame_rate 59.94 to 50"
//   "video_sender_vs1 staged true to false"
//   "video_sender_vs2 added", "running true to false", "ptp.locked set to true"

#include "records/JsonReader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nmoshost {

// At most limit lines; a last line "and N more changes" counts the rest.
std::vector<std::string> NodeChanges(const Json& before, const Json& after, std::size_t limit = 300);

} // namespace nmoshost
