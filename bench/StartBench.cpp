// nmos-host end to end on its built-in sample (load the plug-in, set up the
// device, start the node, run the sample scenario, stop) beside the floor
// of that run: writing the same thirteen configuration files, each replaced
// atomically (temporary file, write, fsync, rename, directory fsync) as the
// plug-in does. The start must cost little beyond its files: no fixed pause.
// Also the in-process start and stop of a small device.

#include "bench/NmosHostRun.h"

#include "XP/Printf.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "vantoro/simulation.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kFiles[] = {"node.json",          "device.json",          "source.json", "flow.json",
                              "sender.json",        "receiver.json",        "input.json",  "output.json",
                              "sender_staged.json", "receiver_staged.json", "config.json", "product.json",
                              "system.json"};

// A private directory under $TMPDIR (or /tmp), removed with its files.
class ScratchDir {
public:
    ScratchDir()
    {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "start-bench-XXXXXX").string();
        if (!error && mkdtemp(&pattern[0]) != nullptr)
            m_path = pattern + "/";
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Runs nmos-host on its built-in device and scenario into configDir; true
// on exit 0.
bool RunNmosHost(const std::string& configDir) { return bench::RunNmosHost(configDir, {}).ok; }

// The thirteen files as nmos-host wrote them for its sample.
std::vector<std::pair<std::string, std::string>> SampleFiles()
{
    ScratchDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    if (dir.Path().empty() || !RunNmosHost(dir.Path()))
        return files;
    for (const char* name : kFiles) {
        std::ifstream in(dir.Path() + name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files.emplace_back(name, bytes.str());
    }
    return files;
}

bool WriteAtomically(const std::string& dir, int dirFd, const std::string& name, const std::string& bytes)
{
    const std::string temp = dir + "." + name + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), (dir + name).c_str()) == 0;
    return ok && fsync(dirFd) == 0;
}

void BM_NmosHostSample(benchmark::State& state)
{
    ScratchDir dir;
    if (dir.Path().empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    for (auto _ : state) {
        if (!RunNmosHost(dir.Path())) {
            state.SkipWithError("nmos-host failed");
            return;
        }
    }
}
BENCHMARK(BM_NmosHostSample)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteSampleFiles(benchmark::State& state)
{
    const std::vector<std::pair<std::string, std::string>> files = SampleFiles();
    ScratchDir dir;
    const int dirFd = dir.Path().empty() ? -1 : open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (files.empty() || dirFd < 0) {
        state.SkipWithError("no sample files or no scratch directory");
        return;
    }
    for (auto _ : state) {
        for (const auto& file : files) {
            if (!WriteAtomically(dir.Path(), dirFd, file.first, file.second)) {
                state.SkipWithError("write failed");
                break;
            }
        }
    }
    close(dirFd);
}
BENCHMARK(BM_WriteSampleFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// StartNmos and StopNmos in this process for one device with a sender and
// a receiver: the files, the node's start and the wait for it.
void BM_StartStop(benchmark::State& state)
{
    ScratchDir dir;
    if (dir.Path().empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    // "Nmos is Runing" and the like stay out of the benchmark's output.
    const XP::PrintHandler previous = XP::SetPrintHandler([](const std::string&) {});
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    Nmos::Device_t device;
    device.name = "d";
    b->UpdateDevice(Nmos::UPDATE_ADD, device, false);
    Nmos::VideoSender_t sender;
    sender.device = "d";
    sender.label = "s";
    b->UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false);
    Nmos::VideoReceiver_t receiver;
    receiver.device = "d";
    receiver.label = "r";
    b->UpdateVideoReceiver(Nmos::UPDATE_ADD, receiver, false, false);
    for (auto _ : state) {
        b->StartNmos();
        if (!vantoro::nmos::sim::currentNode()) {
            state.SkipWithError("the node did not run");
            break;
        }
        b->StopNmos();
    }
    b.reset();
    XP::SetPrintHandler(previous);
}
BENCHMARK(BM_StartStop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
