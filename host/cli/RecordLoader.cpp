// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

#include "host/cli/RecordLoader.h"

#include "host/cli/Samples.h"
#include "host/steps/StepArgs.h"
#include "records/ParentFolders.h"
#include "records/WholeLine.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nmoshost {

namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsSimulationStep(const std::string& op)
{
    return op == "fail_next" || op == "set_registered" || op == "wait_ms";
}

} // namespace

bool IsHostStep(const std::string& op)
{
    for (const StepKind& kind : HostStepKinds()) {
        if (op == kind.name)
            return true;
    }
    return false;
}

std::string RecorderPathFor(const std::string& pluginPath)
{
    const std::size_t slash = pluginPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : pluginPath.substr(0, slash);
    const bool testing = EndsWith(pluginPath, "_testing.so");
    return dir + (testing ? "/libvantoro_recorder_testing.so" : "/libvantoro_recorder.so");
}

bool CanWriteRecording(const std::string& path, std::string* error)
{
    const std::string folderFailure = CreateParentFolders(path);
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = OpenFailure(errno, folderFailure);
        return false;
    }
    ::close(fd);
    if (!existed)
        ::unlink(path.c_str());
    return true;
}

LoadedPlugin LoadRecordingPlugin(const std::string& pluginPath, const std::string& configDir,
                                 const std::string& recordPath)
{
    const std::string recorder = RecorderPathFor(pluginPath);
    if (access(recorder.c_str(), R_OK) != 0)
        throw LoadError("cannot record: no recorder " + recorder + " beside the plug-in", 1);
    setenv("VANTORO_RECORDER_PLUGIN", pluginPath.c_str(), 1);
    setenv("VANTORO_RECORD_FILE", recordPath.c_str(), 1);
    LoadedPlugin plugin = LoadPlugin(recorder, configDir);
    plugin.path = pluginPath + " (through " + recorder + ")";
    return plugin;
}

SimulationNotes::SimulationNotes(std::string recordPath, const std::string& scenarioPath)
    : m_path(std::move(recordPath))
{
    if (m_path.empty())
        return;
    const Json scenario = scenarioPath.empty() ? ParseJsonText(SampleScenarioText(), kSampleScenarioName)
                                               : ReadJsonFile(scenarioPath);
    for (const Json& step : scenario)
        m_steps.push_back(step.dump());
}

void SimulationNotes::BeforeStep(const Step& step)
{
    if (m_path.empty())
        return;
    if (IsHostStep(step.op)) {
        ++m_calls;
        return;
    }
    if (!IsSimulationStep(step.op) || step.index == 0)
        return;
    if (step.index > m_steps.size())
        return;
    Json line = Json::object();
    line["event"] = "simulation";
    line["after_calls"] = m_calls;
    line["step"] = Json::parse(m_steps[step.index - 1]);
    const std::string text = line.dump() + "\n";
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        ++m_lost;
        return;
    }
    // The recorder appends to this file too: whole lines only, and a gap
    // line for the notes a full disk took, as the recorder counts its own.
    if (m_lost > 0) {
        Json gap = Json::object();
        gap["event"] = "recording_gap";
        gap["lost"] = m_lost;
        if (AppendWhole(fd, gap.dump() + "\n").appended == Appended::Whole)
            m_lost = 0;
    }
    if (m_lost > 0 || AppendWhole(fd, text).appended != Appended::Whole)
        ++m_lost;
    ::close(fd);
}

} // namespace nmoshost
