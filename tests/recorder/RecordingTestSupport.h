#pragma once

// Shared by the recorder's tests: a recording broadcaster over a real
// plug-in broadcaster writing into a temporary folder, and the recorded
// lines read back.

#include "recorder/Recording.h"
#include "recorder/RecordingBroadcaster.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/TempDir.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace recordertest {

using Json = vantoro::recorder::Json;

// Every complete line of a recording file, parsed.
inline std::vector<Json> ReadLines(const std::string& path)
{
    std::vector<Json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

inline std::vector<Json> Events(const std::vector<Json>& lines, const std::string& event)
{
    std::vector<Json> found;
    for (const Json& line : lines) {
        if (line.value("event", "") == event)
            found.push_back(line);
    }
    return found;
}

struct RecordedBroadcaster {
    explicit RecordedBroadcaster(int64_t sizeLimit = 16777216)
    {
        vantoro::recorder::RecordingSettings settings;
        settings.path = files.File("host.jsonl");
        settings.sizeLimit = sizeLimit;
        settings.pluginPath = "libvantoro_plugin.so";
        recording = std::make_shared<vantoro::recorder::Recording>(settings);
        broadcaster.reset(new vantoro::recorder::RecordingBroadcaster(
            Nmos::BroadcasterTestPeer::Make(config.Path()).release(), recording, 1));
        broadcaster->SetConfigDir(config.Path());
    }

    // Every line written so far.
    std::vector<Json> Lines()
    {
        recording->Drain();
        return ReadLines(files.File("host.jsonl"));
    }

    testsupport::TempDir config;
    testsupport::TempDir files;
    std::shared_ptr<vantoro::recorder::Recording> recording;
    std::unique_ptr<vantoro::recorder::RecordingBroadcaster> broadcaster;
};

} // namespace recordertest
