// Random devices (every record field from a seeded random source, as the
// fuzz targets make them) through the node's APIs: every resource a node
// that starts serves fits the IS-04 and IS-05 schemas, and each receiver
// takes an activation. Answered without a socket (sim::httpRequest).

#include "fuzz/FuzzInput.h"
#include "fuzz/HostRecords.h"
#include "tests/connection/NodeFixture.h"
#include "tests/platform/vantoro_nmos/ResourceShapes.h"

#include <nlohmann/json.hpp>

#include <random>
#include <stdexcept>

namespace httptest {
namespace {

using nlohmann::json;
namespace sim = vantoro::nmos::sim;
using Peer = Nmos::BroadcasterTestPeer;

const std::string kNode = "/x-nmos/node/v1.3/";
const std::string kConnection = "/x-nmos/connection/v1.1/";

// Sets up the simulation so that requests are answered by a direct call within the process, and
// puts the HTTP options back to their defaults after each test.
class RandomDeviceApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::HttpOptions options;
        options.enabled = true;
        // With listen off no port is opened; the tests reach the API through sim::httpRequest.
        options.listen = false;
        sim::setHttp(options);
        sim::setHeartbeatInterval(5);
    }
    // The options are set through a free function and not on a node, so they would stay in force
    // for later tests of the same process.
    void TearDown() override { sim::setHttp(sim::HttpOptions()); }

    json Get(const std::string& path)
    {
        const sim::HttpAnswer answer = sim::httpRequest("GET", path);
        EXPECT_EQ(200, answer.status) << path << ": " << answer.body;
        // Parsing without exceptions gives a discarded value for a body that is not JSON, so the
        // caller's shape check fails instead of the test being thrown out of its loop.
        return json::parse(answer.body, nullptr, false);
    }

    testsupport::TempDir dir;
    testsupport::PrintCapture print;
};

// Records from the seed, tied together so that most of them are listed:
// every sender and receiver on the one device, named apart, bound to the
// node's interfaces; the formats, legs, texts and tags stay random.
void AddRandomDevice(Nmos::VantoroNmosBroadcaster& b, unsigned seed)
{
    // The output of mt19937 is fixed by the C++ standard, so a seed gives the same bytes with any
    // standard library. The records are drawn from them one after another, so changing the order
    // of the Make calls changes the devices behind all seeds.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(4096);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    fuzz::FuzzInput in(bytes.data(), bytes.size());
    Nmos::GeneralConfig_t general = fuzz::MakeGeneralConfig(in);
    // At least one interface is needed: tie below takes a remainder by the number of interfaces,
    // which must not be zero.
    if (general.interfaces.empty())
        general.interfaces = testsupport::GeneralConfig("", "", false, 2).interfaces;
    b.SetGeneralConfig(general);
    Nmos::Device_t device = fuzz::MakeDevice(in);
    device.name = "dev";
    b.UpdateDevice(Nmos::UPDATE_ADD, device, false);
    auto tie = [&general](auto& record, size_t index) {
        record.device = "dev";
        record.label = "r" + std::to_string(index);
        // The legs go round the interfaces: with two of them leg 0 gets the first and leg 1 the
        // second, with a single one both legs share it.
        for (size_t leg = 0; leg < 2; ++leg)
            record.interface_bindings[leg] = general.interfaces[leg % general.interfaces.size()].name;
        return record;
    };
    const size_t count = 1 + in.Below(3);
    // The index bases are ten apart, so labels stay distinct for up to ten rounds; i = 2 gives
    // r12, r22 and so on to r62. The results of the updates are not looked at, as a random record
    // may be turned down.
    for (size_t i = 0; i < count; ++i) {
        auto vs = fuzz::MakeVideoSender(in);
        b.UpdateVideoSender(Nmos::UPDATE_ADD, tie(vs, 10 + i), false, false);
        auto as = fuzz::MakeAudioSender(in);
        b.UpdateAudioSender(Nmos::UPDATE_ADD, tie(as, 20 + i), false, false);
        auto ds = fuzz::MakeAncSender(in);
        b.UpdateAncSender(Nmos::UPDATE_ADD, tie(ds, 30 + i), false);
        auto vr = fuzz::MakeVideoReceiver(in);
        b.UpdateVideoReceiver(Nmos::UPDATE_ADD, tie(vr, 40 + i), false, false);
        auto ar = fuzz::MakeAudioReceiver(in);
        b.UpdateAudioReceiver(Nmos::UPDATE_ADD, tie(ar, 50 + i), false, false);
        auto dr = fuzz::MakeAncReceiver(in);
        b.UpdateAncReceiver(Nmos::UPDATE_ADD, tie(dr, 60 + i), false);
    }
}

TEST_F(RandomDeviceApi, EveryResourceOfEveryStartedNodeFitsTheSchemas)
{
    const unsigned kDevices = 16;
    unsigned started = 0;
    for (unsigned seed = 1; seed <= kDevices; ++seed) {
        // Names the seed in a failure message, which is all that is needed to make the same device
        // again.
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Peer::Make(dir.Path());
        AddRandomDevice(*b, seed);
        // If StartNmos throws, the assignment never happens and running keeps its false, so the
        // seed is skipped like one whose start was refused.
        bool running = false;
        try {
            running = b->StartNmos() && Peer::Node(*b) != nullptr;
        } catch (const std::out_of_range&) {
            // A value without a text: the plug-in's documented map::at.
        }
        if (!running)
            continue;
        ++started;
        EXPECT_EQ("", shapes::Joined(shapes::Node(Get(kNode + "self/"))));
        struct Kind {
            const char* path;
            shapes::Faults (*check)(const json&);
        };
        const Kind kinds[] = {{"devices", shapes::Device}, {"sources", shapes::Source}, {"flows", shapes::Flow},
                              {"senders", shapes::Sender}, {"receivers", shapes::Receiver}};
        for (const Kind& kind : kinds)
            for (const json& item : Get(kNode + kind.path + "/"))
                EXPECT_EQ("", shapes::Joined(kind.check(item))) << item.dump();

        // The number of legs is read from the first sender and then expected of all senders and
        // receivers; without senders it is 0.
        const size_t legs = Get(kNode + "senders/").empty() ? 0 : Get(kNode + "senders/")[0]["interface_bindings"].size();
        for (const char* collection : {"senders", "receivers"}) {
            const bool sender = collection[0] == 's';
            for (const json& item : Get(kNode + collection + "/")) {
                const std::string base = kConnection + "single/" + collection + "/" + item["id"].get<std::string>() + "/";
                EXPECT_EQ("", shapes::Joined(shapes::Staged(Get(base + "staged"), sender, legs)));
                EXPECT_EQ("", shapes::Joined(shapes::Staged(Get(base + "active"), sender, legs)));
                EXPECT_EQ("", shapes::Joined(shapes::Constraints(Get(base + "constraints"), legs)));
                // A sender is checked through its transport file, which has to begin with the SDP
                // version line; rfind with position 0 looks at the start of the text only. The
                // activation further down is for receivers.
                if (sender) {
                    const sim::HttpAnswer sdp = sim::httpRequest("GET", base + "transportfile");
                    EXPECT_EQ(200, sdp.status);
                    EXPECT_EQ(0u, sdp.body.rfind("v=0\r\n", 0)) << sdp.body;
                    continue;
                }
                const sim::HttpAnswer answer = sim::httpRequest(
                    "PATCH", base + "staged", R"({"master_enable": true, "activation": {"mode": "activate_immediate"}})");
                EXPECT_EQ(200, answer.status) << answer.body;
                // Read again after the activation, since the active parameters now come from what
                // was staged and still have to fit the schema.
                EXPECT_EQ("", shapes::Joined(shapes::Staged(Get(base + "active"), false, legs)));
            }
        }
        // Stopped before b goes out of scope, so the next seed starts with no node of this one
        // running.
        b->StopNmos();
    }
    // The seeds are fixed: most of their devices start.
    EXPECT_GE(started, kDevices / 2);
}

} // namespace
} // namespace httptest
