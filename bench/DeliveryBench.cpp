// Delivery of one status to the host's subscribers against a Boost.Signals2
// emission to the same number of slots doing the same work. range(0) is the
// number of subscribers. "allocs_per_delivery" counts heap allocations made
// while delivering.

#include "plugin/VantoroNmosBroadcaster.h"

#ifdef VANTORO_BENCH_HAVE_BOOST
#include <boost/signals2/signal.hpp>
#endif

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_allocations{0};

} // namespace

// Counts every allocation of the process; the benchmarks read the count
// around their loops only. Kept out of line so that the compiler does not
// pair a new expression with the free() inside.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {
struct BenchTag {};
} // namespace

namespace Nmos {

template <>
class TestAccess<BenchTag> {
public:
    static void Deliver(VantoroNmosBroadcaster& b, const NmosBroadcaster::ResourceStatus_t& s) { b.DeliverInfo(s); }
};

} // namespace Nmos

namespace {

using Nmos::NmosBroadcaster;
typedef Nmos::TestAccess<BenchTag> Access;
typedef NmosBroadcaster::ResourceStatus_t Status;

// What every subscriber does: a little work on the record it is given.
inline void Consume(std::uint64_t* counter, const Status& status)
{
    *counter += status.receivers.size() + 1;
}

void Plain(void* counter, const Status& status)
{
    Consume(static_cast<std::uint64_t*>(counter), status);
}

Status MakeStatus()
{
    Status status;
    status.name = "vr1";
    status.active = true;
    status.receivers.resize(2);
    return status;
}

void Report(benchmark::State& state, std::uint64_t allocations, std::uint64_t counter)
{
    benchmark::DoNotOptimize(counter);
    state.counters["allocs_per_delivery"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

// range(0) subscribers, each made by makeFunctor(counter), then deliveries.
template <class MakeFunctor>
void Deliveries(benchmark::State& state, MakeFunctor makeFunctor)
{
    Nmos::VantoroNmosBroadcaster broadcaster;
    std::uint64_t counter = 0;
    for (int64_t i = 0; i < state.range(0); ++i)
        broadcaster.SubscribeInfo(makeFunctor(counter));
    const Status status = MakeStatus();
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state)
        Access::Deliver(broadcaster, status);
    Report(state, g_allocations.load() - before, counter);
}

// Each subscriber a functor whose holder is counted: the bound object lives
// as long as a functor refers to it, as the host subscribes its objects.
void BM_DeliverCounted(benchmark::State& state)
{
    Deliveries(state, [](std::uint64_t& counter) {
        return NmosBroadcaster::InfoFunctor::FromCallable(
            [&counter](const Status& status) { Consume(&counter, status); });
    });
}
BENCHMARK(BM_DeliverCounted)->Arg(8)->Arg(64);

// Each subscriber a plain function and context, without a holder.
void BM_DeliverPlain(benchmark::State& state)
{
    Deliveries(state, [](std::uint64_t& counter) { return NmosBroadcaster::InfoFunctor(&Plain, &counter); });
}
BENCHMARK(BM_DeliverPlain)->Arg(8)->Arg(64);

#ifdef VANTORO_BENCH_HAVE_BOOST
// The peer: a thread-safe signal with the same slots.
void BM_Signals2(benchmark::State& state)
{
    boost::signals2::signal<void(const Status&)> signal;
    std::uint64_t counter = 0;
    for (int64_t i = 0; i < state.range(0); ++i)
        signal.connect([&counter](const Status& status) { Consume(&counter, status); });
    const Status status = MakeStatus();
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state)
        signal(status);
    Report(state, g_allocations.load() - before, counter);
}
BENCHMARK(BM_Signals2)->Arg(8)->Arg(64);
#endif

} // namespace
