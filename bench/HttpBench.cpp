// The simulated node's HTTP APIs under load, each beside the floor that
// shows what it adds:
// - GETs of one sender and of the senders list of a 1,000-sender device
//   from 16 concurrent keep-alive clients on loopback, against the same
//   HTTP library (Boost.Beast) in the same process serving the same bytes
//   from memory; the clients are cpp-httplib's;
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
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// The floor: Boost.Beast as the node serves with it (16 threads, a strand
// per connection, deadlines on the same stream type, keep-alive of at most
// 100 requests, TCP_NODELAY, a backlog of 1024), answering from memory.
class PlainServer {
public:
    PlainServer(const std::map<std::string, std::string>& bodies, const std::string& patchAnswer)
        : m_bodies(bodies), m_patchAnswer(patchAnswer)
    {
    }
    ~PlainServer()
    {
        m_io.stop();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // The port, or 0.
    int Start()
    {
        namespace asio = boost::asio;
        boost::system::error_code ec;
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(endpoint.protocol(), ec);
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
        m_acceptor.bind(endpoint, ec);
        if (!ec)
            m_acceptor.listen(1024, ec);
        if (ec)
            return 0;
        Accept();
        for (int i = 0; i < kThreads; ++i)
            m_threads.emplace_back([this] { m_io.run(); });
        return m_acceptor.local_endpoint().port();
    }

private:
    class Session;
    void Accept();

    static constexpr int kThreads = 16;
    const std::map<std::string, std::string>& m_bodies;
    const std::string& m_patchAnswer;
    boost::asio::io_context m_io{kThreads};
    boost::asio::ip::tcp::acceptor m_acceptor{boost::asio::make_strand(m_io)};
    std::vector<std::thread> m_threads;
};

class PlainServer::Session : public std::enable_shared_from_this<Session> {
public:
    Session(PlainServer& server, boost::asio::ip::tcp::socket socket) : m_server(server), m_stream(std::move(socket)) {}
    boost::asio::any_io_executor Executor() { return m_stream.get_executor(); }
    void Read()
    {
        m_request = {};
        m_stream.expires_after(std::chrono::seconds(5));
        boost::beast::http::async_read(m_stream, m_buffer, m_request,
                                       [self = shared_from_this()](boost::beast::error_code ec, size_t) {
                                           if (!ec)
                                               self->Answer();
                                       });
    }

private:
    void Answer()
    {
        namespace http = boost::beast::http;
        const bool keepAlive = m_request.keep_alive() && ++m_served < 100;
        m_response = {};
        m_response.version(m_request.version());
        m_response.result(http::status::ok);
        m_response.set(http::field::content_type, "application/json");
        m_response.keep_alive(keepAlive);
        if (m_request.method() == http::verb::patch) {
            m_response.body() = m_server.m_patchAnswer;
        } else {
            auto found = m_server.m_bodies.find(std::string(m_request.target()));
            if (found != m_server.m_bodies.end())
                m_response.body() = found->second;
        }
        m_response.prepare_payload();
        m_stream.expires_after(std::chrono::seconds(5));
        http::async_write(m_stream, m_response, [self = shared_from_this(), keepAlive](boost::beast::error_code ec, size_t) {
            if (!ec && keepAlive)
                return self->Read();
            boost::beast::error_code ignored;
            self->m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        });
    }

    PlainServer& m_server;
    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    boost::beast::http::request<boost::beast::http::string_body> m_request;
    boost::beast::http::response<boost::beast::http::string_body> m_response;
    unsigned m_served = 0;
};

void PlainServer::Accept()
{
    m_acceptor.async_accept(boost::asio::make_strand(m_io), [this](boost::beast::error_code ec,
                                                                   boost::asio::ip::tcp::socket socket) {
        if (ec)
            return;
        boost::beast::error_code ignored;
        socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        auto session = std::make_shared<Session>(*this, std::move(socket));
        boost::asio::dispatch(session->Executor(), [session] { session->Read(); });
        Accept();
    });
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

        plain = std::make_unique<PlainServer>(bodies, patchAnswer);
        plainPort = plain->Start();
    }
    ~Served()
    {
        plain.reset();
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
    std::unique_ptr<PlainServer> plain;
    int plainPort = 0;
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
