// The format pushes at the end of a start, against a running simulated node
// with range(0) senders (half video, half audio): BM_StartPushes is the pass
// StartNmos makes (one index of the node's senders), BM_StartPushesByWalk
// the same pushes each walking the node's sender list, as a lookup does;
// BM_StartLookups only the index and the lookups of the pass.
// The first must grow linearly. The node is started once per size; only the
// pushes are timed, each pass with cold caches and an empty call journal.

#include "tests/support/BroadcasterTestPeer.h"
#include "vantoro/simulation.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
struct BenchTag {};
} // namespace

namespace Nmos {
template <>
class TestAccess<BenchTag> {
public:
    static void StartPushes(VantoroNmosBroadcaster& b)
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        b.PushStartState();
    }
    // The plug-in's own share: the index and the lookups, without pushing.
    static void LookupsOnly(VantoroNmosBroadcaster& b)
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        const SenderIndex senders(b.Node());
        KindNames::Cursor video(b.m_senderResourceNamesByKind, MEDIA_VIDEO);
        for (const auto& sender : b.m_videoSenders)
            benchmark::DoNotOptimize(b.FindSenderByNodeName(video.Find(sender.first), &senders));
        KindNames::Cursor audio(b.m_senderResourceNamesByKind, MEDIA_AUDIO);
        for (const auto& sender : b.m_audioSenders)
            benchmark::DoNotOptimize(b.FindSenderByNodeName(audio.Find(sender.first), &senders));
    }
    static void PushesByWalk(VantoroNmosBroadcaster& b)
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        for (const auto& sender : b.m_videoSenders)
            b.UpdateFlowFormat(sender.first, MEDIA_VIDEO);
        for (const auto& sender : b.m_audioSenders)
            b.UpdateFlowFormat(sender.first, MEDIA_AUDIO);
    }
};
} // namespace Nmos

using Access = Nmos::TestAccess<BenchTag>;

namespace {

std::string Name(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "s%06d", i);
    return text;
}

// A started broadcaster per size, kept for the whole run; its files live
// in a scratch directory removed at exit.
class StartedDevice {
public:
    explicit StartedDevice(int senders)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/push-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr)
            m_dir = name.data();
        m_broadcaster = Nmos::BroadcasterTestPeer::Make(m_dir + "/");

        Nmos::GeneralConfig_t config;
        config.label = "bench";
        m_broadcaster->SetGeneralConfig(config);
        Nmos::Device_t device;
        device.name = "d";
        m_broadcaster->UpdateDevice(Nmos::UPDATE_ADD, device, false);
        for (int i = 0; i < senders; ++i) {
            if (i % 2 == 0) {
                Nmos::VideoSender_t r;
                r.device = "d";
                r.label = Name(i);
                m_broadcaster->UpdateVideoSender(Nmos::UPDATE_ADD, r, false, false);
            } else {
                Nmos::AudioSender_t r;
                r.device = "d";
                r.label = Name(i);
                m_broadcaster->UpdateAudioSender(Nmos::UPDATE_ADD, r, false, false);
            }
        }
        m_broadcaster->StartNmos();
        m_running = Nmos::BroadcasterTestPeer::Node(*m_broadcaster) != nullptr;
    }
    ~StartedDevice()
    {
        m_broadcaster->StopNmos();
        m_broadcaster.reset();
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    Nmos::VantoroNmosBroadcaster& Broadcaster() { return *m_broadcaster; }
    bool Running() const { return m_running; }

private:
    std::string m_dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> m_broadcaster;
    bool m_running = false;
};

StartedDevice& Device(int senders)
{
    static std::map<int, std::unique_ptr<StartedDevice>> devices;
    std::unique_ptr<StartedDevice>& device = devices[senders];
    if (!device)
        device.reset(new StartedDevice(senders));
    return *device;
}

// Writes a buffer larger than the caches.
void EvictCaches()
{
    static std::vector<unsigned char> buffer(64u << 20);
    static unsigned char round = 0;
    ++round;
    for (size_t i = 0; i < buffer.size(); i += 64)
        buffer[i] = round;
    benchmark::DoNotOptimize(buffer.data());
}

template <void (*Push)(Nmos::VantoroNmosBroadcaster&)>
void Pushes(benchmark::State& state)
{
    StartedDevice& device = Device(static_cast<int>(state.range(0)));
    if (!device.Running()) {
        state.SkipWithError("the simulated node did not start");
        return;
    }
    vantoro::nmos::Node* node = Nmos::BroadcasterTestPeer::Node(device.Broadcaster());
    for (auto _ : state) {
        // A start pushes once, after the listing and the node's set-up have
        // filled the caches with other data: each pass starts cold, or a
        // small device would be measured from the cache alone. And the
        // simulated node journals every call; a journal grown by every
        // earlier pass is no part of a start.
        state.PauseTiming();
        vantoro::nmos::sim::clearJournal(node);
        EvictCaches();
        state.ResumeTiming();
        Push(device.Broadcaster());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StartPushes(benchmark::State& state)
{
    Pushes<&Access::StartPushes>(state);
}

void BM_StartLookups(benchmark::State& state)
{
    Pushes<&Access::LookupsOnly>(state);
}

void BM_StartPushesByWalk(benchmark::State& state)
{
    Pushes<&Access::PushesByWalk>(state);
}

BENCHMARK(BM_StartPushes)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartLookups)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartPushesByWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
