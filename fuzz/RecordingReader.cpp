#include "fuzz/FuzzTargets.h"

#include "fuzz/Harness.h"
#include "host/replay/RecordingFile.h"
#include "host/replay/ReplayCompare.h"
#include "host/replay/ReplayPlan.h"

#include <string>

// Bytes to a recording file, as a device in the field could leave one: read
// it, plan its replay and compare the recording with itself. Only a
// FileError (no recording at all) may come out; anything else, a crash or a
// sanitizer report is a finding.

namespace fuzz {

int RunRecordingReader(const uint8_t* data, size_t size)
{
    CurrentTally() = Tally();
    const std::string text(reinterpret_cast<const char*>(data), size);
    nmoshost::RecordingLines recording;
    try {
        recording = nmoshost::ReadRecordingText(text, "fuzz.jsonl");
    } catch (const nmoshost::FileError&) {
        return 0;
    }
    if (recording.lines.size() != recording.lineNumbers.size())
        Fail("a line without its number");
    for (const nmoshost::Json& line : recording.lines) {
        if (!nmoshost::ProblemOf(line).empty())
            Fail("a line kept with a problem: " + nmoshost::ProblemOf(line));
    }
    for (const nmoshost::UnreadableLine& line : recording.unreadable) {
        if (line.why.empty() || line.number < 2)
            Fail("an unreadable line without its reason or place");
    }
    const nmoshost::ReplayPlan plan = nmoshost::PlanReplay(recording, "fuzz.jsonl", "/nonexistent-log-dir");
    if (plan.calls.size() != plan.callSteps.size() || plan.statuses.size() != plan.statusSteps.size() ||
        plan.messages.size() != plan.messageSteps.size())
        Fail("a planned event without its step");
    CurrentTally().steps = plan.steps.size();
    // The recording as its own replay: every list is read on both sides.
    nmoshost::CompareReplay(plan, recording);
    return 0;
}

} // namespace fuzz
