#pragma once

// nmos-host, replay: a recording run again against the simulated node, and compared (--replay).

// Comparing a replay's own recording with the recording it replayed: each
// call's arguments and result, the configuration files' hashes, the
// statuses and the messages, in order; times, threads and durations vary
// and are not compared.

#include "host/replay/ReplayPlan.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nmoshost {

struct ReplayDifference {
    std::size_t step = 0;
    std::string what; // "result", "status", "message" or "files"
    Json expected;    // as recorded (null: nothing was recorded there)
    Json actual;      // as replayed (null: nothing happened there)
    std::string text;
};

std::vector<ReplayDifference> CompareReplay(const ReplayPlan& expected, const RecordingLines& replayed);

} // namespace nmoshost
