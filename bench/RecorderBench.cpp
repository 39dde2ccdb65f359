// What the recorder adds to a delivered status and to a host call, beside
// the plain plug-in. A status delivered through the recorder should cost
// less than the plain delivery plus one write(2) of the status's line: the
// line is formatted and written on the recording's own thread, so the node
// library's thread pays only for a copy and a queue hand-over.
//
// The recording's thread is let catch up after every iteration, outside
// the measured time, so each status finds it asleep (the costlier case: a
// wake-up system call) and the queue never fills.

#include "plugin/VantoroNmosBroadcaster.h"
#include "recorder/Recording.h"
#include "recorder/RecordingBroadcaster.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using B = Nmos::NmosBroadcaster;

void Ignore(void*, const B::PrivateCtlStatus_t& status) { benchmark::DoNotOptimize(status.message.size()); }

vantoro::nmos::System::PrivateCtlMessage Message()
{
    vantoro::nmos::System::PrivateCtlMessage message;
    message.message = "{\"command\":\"identify\",\"duration_ms\":5000,\"pattern\":\"" + std::string(160, 'x') + "\"}";
    return message;
}

std::string TempPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

// A recording broadcaster over a fresh plug-in broadcaster, with one host
// subscriber on the private control list.
struct Recorded {
    Recorded()
    {
        vantoro::recorder::RecordingSettings settings;
        settings.path = TempPath("recorder-bench.jsonl");
        recording = std::make_shared<vantoro::recorder::Recording>(settings);
        inner = new Nmos::VantoroNmosBroadcaster();
        broadcaster.reset(new vantoro::recorder::RecordingBroadcaster(inner, recording, 1));
        broadcaster->SubscribePrivateCtl(B::PrivateCtlFunctor(&Ignore, nullptr));
    }
    ~Recorded()
    {
        broadcaster.reset();
        recording.reset();
        std::remove(TempPath("recorder-bench.jsonl").c_str());
        std::remove((TempPath("recorder-bench.jsonl") + ".1").c_str());
    }
    std::shared_ptr<vantoro::recorder::Recording> recording;
    Nmos::VantoroNmosBroadcaster* inner = nullptr; // owned by broadcaster
    std::unique_ptr<vantoro::recorder::RecordingBroadcaster> broadcaster;
};

template <class F>
void Measured(benchmark::State& state, F run, const std::function<void()>& after)
{
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        run();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        after();
    }
}

void BM_StatusRecorded(benchmark::State& state)
{
    Recorded r;
    const auto message = Message();
    Measured(
        state, [&] { Nmos::VantoroNmosBroadcaster::PrivateCtl(message, r.inner); },
        [&] { r.recording->Drain(); });
}

// The plain delivery and one write(2) of the line the recorder would write.
void BM_StatusPlainPlusWrite(benchmark::State& state)
{
    Nmos::VantoroNmosBroadcaster plain;
    plain.SubscribePrivateCtl(B::PrivateCtlFunctor(&Ignore, nullptr));
    const auto message = Message();
    const std::string path = TempPath("recorder-bench-write.jsonl");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0644);
    const std::string line = "{\"event\":\"status\",\"t_ms\":12345,\"thread\":3,\"broadcaster\":1,"
                             "\"list\":\"private_ctl\",\"status\":{\"message\":\"" +
                             message.message + "\"}}\n";
    std::size_t written = 0;
    Measured(
        state,
        [&] {
            Nmos::VantoroNmosBroadcaster::PrivateCtl(message, &plain);
            benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
        },
        [&] {
            if (++written % 50000 == 0 && ::ftruncate(fd, 0) != 0)
                state.SkipWithError("ftruncate failed");
        });
    ::close(fd);
    std::remove(path.c_str());
}

void BM_StatusPlain(benchmark::State& state)
{
    Nmos::VantoroNmosBroadcaster plain;
    plain.SubscribePrivateCtl(B::PrivateCtlFunctor(&Ignore, nullptr));
    const auto message = Message();
    Measured(
        state, [&] { Nmos::VantoroNmosBroadcaster::PrivateCtl(message, &plain); }, [] {});
}

const B::PtpStatus_t kPtp{true, "ac-de-48-ff-fe-00-11-22"};

void BM_CallPlain(benchmark::State& state)
{
    Nmos::VantoroNmosBroadcaster plain;
    Measured(
        state, [&] { plain.SetPtpStatus(kPtp); }, [] {});
}

void BM_CallRecorded(benchmark::State& state)
{
    Recorded r;
    Measured(
        state, [&] { r.broadcaster->SetPtpStatus(kPtp); }, [&] { r.recording->Drain(); });
}

BENCHMARK(BM_StatusRecorded)->UseManualTime();
BENCHMARK(BM_StatusPlainPlusWrite)->UseManualTime();
BENCHMARK(BM_StatusPlain)->UseManualTime();
BENCHMARK(BM_CallRecorded)->UseManualTime();
BENCHMARK(BM_CallPlain)->UseManualTime();

} // namespace
