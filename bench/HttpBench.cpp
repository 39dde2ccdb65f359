// The simulated node's HTTP APIs under load, each beside the floor that
// shows what it adds:
// - GETs of one sender and of the senders list of a 1,000-sender device
//   from 16 concurrent keep-alive clients on loopback, against the same
//   HTTP library in the same process serving the same bytes from memory;
// - an activation through a PATCH of a receiver's staged parameters (the
//   answer comes once the host's subscriber has the status), against the
//   same activation delivered in process plus one loopback request of the
//   same size;
// - a start of the sample with the APIs on, against one without them.

#include "bench/BenchModel.h"
#include "XP/Printf.h"
#include "host/files/DeviceFile.h"
#include "tests/soak/SampleDevice.h"
#include "vantoro/simulation.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace sim = vantoro::nmos::sim;
using Json = nlohmann::json;

const char kNode[] = "/x-nmos/node/v1.3/";

// Counts what the host's subscriber receives; runs on the node's handler
// thread and does not throw.
void Count(void* counter, const Nmos::NmosBroadcaster::ResourceStatus_t&)
{
    static_cast<std::atomic<long>*>(counter)->fetch_add(1);
}

std::string PatchBody(long i)
{
    return R"({"master_enable": true, "activation": {"mode": "activate_immediate"}, "transport_params": [{"multicast_ip": "239.7.)" +
           std::to_string(i % 200) + "." + std::to_string(i % 7) + R"("}, {}]})";
}

// The device of 1,000 senders (334 video, 334 audio, 332 ancillary, and as
// many receivers of each kind), served on a free loopback port, and the
// plain server with the node's answers.
struct Served {
    Served()
    {
        soak::SampleDevice device(334);
        device.ancSenders.resize(332);
        broadcaster = Nmos::BroadcasterTestPeer::Make(dir.Path());
        broadcaster->SubscribeInfo(Nmos::NmosBroadcaster::InfoFunctor(&Count, &delivered));
        sim::HttpOptions options;
        options.enabled = true;
        options.port = 0;
        sim::setHttp(options);
        if (!dir.Path().empty() && device.AddTo(*broadcaster) && broadcaster->StartNmos())
            port = sim::httpPort();
        sim::setHttp(sim::HttpOptions());
        if (port <= 0)
            return;
        httplib::Client client("127.0.0.1", port);
        auto list = client.Get((std::string(kNode) + "senders/").c_str());
        if (!list || list->status != 200)
            return;
        const Json senders = Json::parse(list->body);
        onePath = std::string(kNode) + "senders/" + senders.at(senders.size() / 2).at("id").get<std::string>();
        auto one = client.Get(onePath.c_str());
        auto receivers = client.Get((std::string(kNode) + "receivers/").c_str());
        if (!one || !receivers)
            return;
        // The receiver both activation benchmarks use, by its node name.
        receiverName = "video_receiver_vr";
        for (const Json& receiver : Json::parse(receivers->body))
            if (receiver.value("description", "") == receiverName)
                patchPath = "/x-nmos/connection/v1.1/single/receivers/" + receiver.at("id").get<std::string>() + "/staged";
        auto patched = client.Patch(patchPath.c_str(), PatchBody(0), "application/json");
        if (!patched || patched->status != 200)
            return;
        bodies[onePath] = one->body;
        bodies[std::string(kNode) + "senders/"] = list->body;
        patchAnswer = patched->body;

        // The floor: the same library, the same workers, bytes from memory.
        plain.new_task_queue = [] { return new httplib::ThreadPool(16); };
        // Configured as the node's server is.
        plain.set_tcp_nodelay(true);
        plain.set_read_timeout(2, 0);
        plain.set_write_timeout(2, 0);
        plain.set_keep_alive_timeout(2);
        plain.set_keep_alive_max_count(100);
        plain.set_payload_max_length(256 * 1024);
        int listening = -1;
        plain.set_socket_options([&listening](int socket) {
            int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listening = socket;
        });
        plain.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            auto found = bodies.find(request.path);
            response.set_content(found == bodies.end() ? std::string() : found->second, "application/json");
        });
        plain.Patch(".*", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(patchAnswer, "application/json");
        });
        plainPort = plain.bind_to_any_port("127.0.0.1");
        // The node's backlog: with the library's own (5) a burst of
        // connections is dropped and waits a second for its retry.
        if (listening >= 0)
            ::listen(listening, 1024);
        plainThread = std::thread([this] { plain.listen_after_bind(); });
        while (!plain.is_running())
            std::this_thread::yield();
    }
    ~Served()
    {
        plain.stop();
        if (plainThread.joinable())
            plainThread.join();
        if (broadcaster)
            broadcaster->StopNmos();
    }
    bool Ready() const { return port > 0 && plainPort > 0 && !patchAnswer.empty(); }

    bench::ScratchDir dir;
    std::atomic<long> delivered{0};
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> broadcaster;
    int port = 0;
    std::string onePath;
    std::string patchPath;
    std::string receiverName;
    std::map<std::string, std::string> bodies;
    std::string patchAnswer;
    httplib::Server plain;
    int plainPort = 0;
    std::thread plainThread;
};

Served& Get()
{
    // The plug-in's messages would drown the table.
    static const XP::PrintHandler quiet = XP::SetPrintHandler([](const std::string&) {});
    (void)quiet;
    static Served served;
    return served;
}

// range(0): 0 one sender, 1 the senders list. Each of the threads is one
// keep-alive client.
void Gets(benchmark::State& state, bool node)
{
    Served& served = Get();
    if (!served.Ready()) {
        state.SkipWithError("the node does not serve");
        return;
    }
    const std::string path = state.range(0) == 0 ? served.onePath : std::string(kNode) + "senders/";
    httplib::Client client("127.0.0.1", node ? served.port : served.plainPort);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    size_t bytes = 0;
    for (auto _ : state) {
        auto response = client.Get(path.c_str());
        if (!response || response->status != 200) {
            state.SkipWithError("a request failed");
            break;
        }
        bytes += response->body.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_NodeGet(benchmark::State& state)
{
    Gets(state, true);
}
void BM_PlainGet(benchmark::State& state)
{
    Gets(state, false);
}
BENCHMARK(BM_NodeGet)->Arg(0)->Arg(1)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGet)->Arg(0)->Arg(1)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A PATCH that activates the receiver; the plug-in's status reaches the
// subscriber before the node answers.
void BM_HttpActivation(benchmark::State& state)
{
    Served& served = Get();
    if (!served.Ready()) {
        state.SkipWithError("the node does not serve");
        return;
    }
    httplib::Client client("127.0.0.1", served.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    long i = 0;
    const long before = served.delivered.load();
    for (auto _ : state) {
        auto response = client.Patch(served.patchPath.c_str(), PatchBody(++i), "application/json");
        if (!response || response->status != 200) {
            state.SkipWithError("an activation failed");
            break;
        }
    }
    if (served.delivered.load() - before != i)
        state.SkipWithError("a status did not reach the subscriber");
}
BENCHMARK(BM_HttpActivation)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same activation handed to the node in process, plus a loopback
// request of the same size to the plain server.
void BM_InProcessActivationPlusRequest(benchmark::State& state)
{
    Served& served = Get();
    if (!served.Ready()) {
        state.SkipWithError("the node does not serve");
        return;
    }
    httplib::Client client("127.0.0.1", served.plainPort);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    vantoro::nmos::TransportParams leg;
    leg.destination_port = 5004;
    leg.rtp_enabled = true;
    long i = 0;
    for (auto _ : state) {
        ++i;
        leg.multicast_ip = "239.7." + std::to_string(i % 200) + "." + std::to_string(i % 7);
        if (!sim::activate(served.receiverName, {leg, leg}, "activate_immediate", "",
                           Nmos::BroadcasterTestPeer::Node(*served.broadcaster))) {
            state.SkipWithError("an activation failed");
            break;
        }
        auto response = client.Patch(served.patchPath.c_str(), PatchBody(i), "application/json");
        if (!response || response->status != 200) {
            state.SkipWithError("a request failed");
            break;
        }
    }
}
BENCHMARK(BM_InProcessActivationPlusRequest)->UseRealTime()->Unit(benchmark::kMicrosecond);

// range(0): 1 with the APIs (on a free loopback port), 0 without. Start
// and stop of the built-in sample device; the stop is not timed.
void BM_StartSample(benchmark::State& state)
{
    const XP::PrintHandler previous = XP::SetPrintHandler([](const std::string&) {});
    bench::ScratchDir dir;
    soak::SampleDevice sample(1);
    static_cast<nmoshost::DeviceDescription&>(sample) =
        nmoshost::ReadDeviceFile(std::string(VANTORO_SOURCE_DIR) + "/examples/sample-device.json");
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    if (dir.Path().empty() || !sample.AddTo(*b)) {
        XP::SetPrintHandler(previous);
        state.SkipWithError("the sample was refused");
        return;
    }
    sim::HttpOptions options;
    options.enabled = state.range(0) == 1;
    options.port = 0;
    sim::setHttp(options);
    sim::setHeartbeatInterval(5);
    for (auto _ : state) {
        if (!b->StartNmos() || (options.enabled && sim::httpPort() <= 0)) {
            state.SkipWithError("the node did not start");
            break;
        }
        state.PauseTiming();
        b->StopNmos();
        state.ResumeTiming();
    }
    sim::setHttp(sim::HttpOptions());
    XP::SetPrintHandler(previous);
}
BENCHMARK(BM_StartSample)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
