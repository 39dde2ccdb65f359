#pragma once

// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

// nmos-host recording through the recorder: the recorder is loaded in the
// plug-in's place and told, through its environment, which plug-in to
// wrap and where to write.

#include "host/cli/PluginLoader.h"
#include "host/steps/Scenario.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nmoshost {

// libvantoro_recorder.so beside the plug-in (libvantoro_recorder_testing.so
// beside the testing plug-in).
std::string RecorderPathFor(const std::string& pluginPath);

// Whether the recorder will be able to write path (its folders are created
// as the recorder creates them); *error says why not, with the real error.
bool CanWriteRecording(const std::string& path, std::string* error);

// Sets VANTORO_RECORDER_PLUGIN and VANTORO_RECORD_FILE, then loads the
// recorder as LoadPlugin loads a plug-in. Throws LoadError.
LoadedPlugin LoadRecordingPlugin(const std::string& pluginPath, const std::string& configDir,
                                 const std::string& recordPath);

// The simulated node's own steps (fail_next, set_registered, wait_ms) are
// nothing a device's recorder could see; nmos-host --record appends them
// to the recording as "simulation" lines, each placed after the number of
// host calls made before it, so that a replay can run them too.
class SimulationNotes {
public:
    // recordPath empty: notes nothing. scenarioPath: the scenario file,
    // already parsed (empty: the built-in scenario).
    SimulationNotes(std::string recordPath, const std::string& scenarioPath);

    // Host thread, before the step runs.
    void BeforeStep(const Step& step);
    // Host thread, for each set-up call.
    void CountCall() { ++m_calls; }

private:
    std::string m_path;
    std::vector<std::string> m_steps; // each step's JSON text, by index - 1
    std::size_t m_calls = 0;
    std::size_t m_lost = 0; // notes the disk did not take since the last gap line
};

// Whether op is one of the host operations (not a controller step).
bool IsHostStep(const std::string& op);

} // namespace nmoshost
