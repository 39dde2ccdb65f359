#pragma once

// nmos-host, replay: a recording run again against the simulated node, and compared (--replay).

// A recording read back and turned into what nmos-host runs: the recorded
// host calls as steps (the calls up to the first start are the set-up, the
// device), the controller activity the statuses show as controller steps,
// and what the replay must reproduce.

#include "host/replay/RecordingFile.h"
#include "host/steps/Scenario.h"
#include "records/JsonReader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nmoshost {

// A problem found while planning, reported before the replay runs.
struct PlanNote {
    std::size_t step = 0;
    std::string severity; // "warning" or "info"
    std::string code;     // "not_replayable", "recording_line_unreadable", ...
    std::string text;
};

struct ReplayPlan {
    std::vector<Step> steps;
    std::vector<PlanNote> notes;
    // What the replay's own recording must show, in order.
    std::vector<Json> calls;    // the call lines (without "destroy")
    std::vector<std::size_t> callSteps;
    std::vector<Json> statuses; // {"list":...,"status":...} of replayable activity
    std::vector<std::size_t> statusSteps;
    std::vector<std::string> messages; // texts, configuration directory replaced
    std::vector<std::size_t> messageSteps;
    std::size_t setupSteps = 0;
    // The recording ends without the broadcaster's destruction (the host
    // was killed or the file cut): what the replay does past its end is
    // not compared.
    bool openEnd = false;
    // Of those, messages and statuses recorded on a host thread after the
    // last complete call line: they belong to a call whose line is missing
    // (a start cut short, a ReRegister in flight) and are neither replayed
    // nor compared.
    std::size_t tailMessages = 0;
    std::size_t tailStatuses = 0;
    std::size_t unreadable = 0; // lines of the recording that could not be used
    uint64_t lost = 0;          // lines the recorder counted as lost in its gap lines
};

// logDir: where the replay routes the node library's log; a recorded
// EnableLibNmosPrintFunc path (a path on the device) is replaced by the
// file of the same name there, in the step and in the expected call.
ReplayPlan PlanReplay(const RecordingLines& recording, const std::string& fileName, const std::string& logDir);

// A message without what varies from run to run: each recorded call
// line's "config_dir" becomes "<config-dir>/" (a replay may write into
// another folder) and addresses (0x...) become "0x?".
std::string NormalizedMessage(const std::string& text, const std::vector<std::string>& configDirs);
std::vector<std::string> ConfigDirsOf(const RecordingLines& recording);

} // namespace nmoshost
