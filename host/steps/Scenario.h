#pragma once

// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

// A scenario: the list of steps the simulator runs in order. Each step is
// parsed completely before anything runs, into a closure that performs it.

#include "Nmos/NmosBroadcaster.h"
#include "records/JsonReader.h"

// The outcome of a step holds JSON values.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nmoshost {

class StatusSink;

// What a step did, for its "call" event.
struct CallOutcome {
    bool emitCall = true;    // false for wait_ms, which is no call
    bool controller = false; // played by the simulated controller, not the host
    Json result;             // null for operations that return nothing
    Json out;                // what an operation hands back besides its result
    std::vector<Json> diagnostics; // why it failed, for "diagnostic" events
};

struct Step {
    std::size_t index = 0; // from 1 in the scenario; 0 for the set-up calls
    std::string op;        // the snake-case name of the operation
    std::string subject;   // what it acts on, for the account on stderr
    std::string resource;  // the node resource a controller event names
    // A host operation naming a resource by the host's name: the argument
    // ("sender", "receiver", "input") and the name.
    std::string hostArg;
    std::string hostName;
    // Runs on the host's main thread; may throw whatever the plug-in throws.
    std::function<CallOutcome(Nmos::NmosBroadcaster&, StatusSink&)> run;
};

// Both throw FileError naming the file, the step and the member.
std::vector<Step> ParseScenarioText(const std::string& text, const std::string& fileName);
std::vector<Step> ReadScenarioFile(const std::string& path);

// The names every step may use, in the order --help lists them.
std::vector<std::string> StepNames();

} // namespace nmoshost
