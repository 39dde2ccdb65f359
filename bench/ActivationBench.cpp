// Cost of the activation callback as the device grows: the name maps hold
// N/2 senders and N/2 receivers; the callback names a receiver with two legs and
// delivers to one subscriber. The node is not needed: the message carries a
// stand-alone resource.

#include "plugin/VantoroNmosBroadcaster.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {
struct BenchTag {};
} // namespace

namespace Nmos {

template <>
class TestAccess<BenchTag> {
public:
    static void Fill(VantoroNmosBroadcaster& b, int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string host = Name(i);
            b.SetSenderResourceName(host, "video_sender_" + host);
            b.SetReceiverResourceName(host, "video_receiver_" + host);
        }
    }
    static std::string Name(int i)
    {
        char text[32];
        std::snprintf(text, sizeof text, "stream-%06d", i);
        return text;
    }
};

} // namespace Nmos

namespace {

using Access = Nmos::TestAccess<BenchTag>;

class StandAloneResource : public vantoro::nmos::Resource {
public:
    StandAloneResource(const std::string& name, int type)
        : vantoro::nmos::Resource(nullptr, name, type, vantoro::nmos::MEDIA_KIND_VIDEO)
    {
    }
};

void Discard(void* counter, const Nmos::NmosBroadcaster::ResourceStatus_t& status)
{
    *static_cast<size_t*>(counter) += status.receivers.size();
}

vantoro::nmos::TransportParams Leg(const char* multicast)
{
    vantoro::nmos::TransportParams leg;
    leg.destination_port = 5004;
    leg.multicast_ip = multicast;
    leg.source_ip = "192.168.1.10";
    leg.rtp_enabled = true;
    return leg;
}

// range(0): senders and receivers in the maps, half of each.
void BM_Activation(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0) / 2);
    Nmos::VantoroNmosBroadcaster broadcaster;
    Access::Fill(broadcaster, count);

    size_t delivered = 0;
    broadcaster.SubscribeInfo(Nmos::NmosBroadcaster::InfoFunctor(&Discard, &delivered));

    // The receiver in the middle: a walk of the maps would visit half of
    // the senders and half of the receivers.
    StandAloneResource receiver("video_receiver_" + Access::Name(count / 2), vantoro::nmos::RESOURCE_RECEIVER);
    vantoro::nmos::System::ActivateResource message;
    message.resource = &receiver;
    message.transport_params = {Leg("239.0.0.1"), Leg("239.0.1.1")};

    for (auto _ : state) {
        bool ok = Nmos::VantoroNmosBroadcaster::Activation(message, &broadcaster);
        benchmark::DoNotOptimize(ok);
    }
    if (delivered != 2 * static_cast<size_t>(state.iterations()))
        state.SkipWithError("activation was not delivered");
    broadcaster.UnsubscribeInfo(Nmos::NmosBroadcaster::InfoFunctor(&Discard, &delivered));
}
BENCHMARK(BM_Activation)->ArgName("resources")->Arg(10)->Arg(10000);

} // namespace
