#pragma once

// The plug-in started against the simulated node with its HTTP APIs on a
// free loopback port: device "dev" with one sender and one receiver of each
// kind (tests/connection/NodeFixture.h), two legs each, a PTP clock, and
// helpers to find resources through the Node API.

#include "tests/connection/NodeFixture.h"
#include "tests/support/HttpClient.h"
#include "tests/support/RecordingSubscriber.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace httptest {

using nlohmann::json;
using testsupport::Http;
using testsupport::HttpResponse;
namespace sim = vantoro::nmos::sim;

inline const std::string kNode = "/x-nmos/node/v1.3/";
inline const std::string kConnection = "/x-nmos/connection/v1.1/";

class HttpNodeTest : public connectiontest::NodeTest {
protected:
    void SetUp() override
    {
        sim::HttpOptions options;
        options.enabled = true;
        options.port = 0;
        sim::setHttp(options);
    }
    void TearDown() override
    {
        connectiontest::NodeTest::TearDown();
        sim::setHttp(sim::HttpOptions());
    }

    // Starts the plug-in (two legs, a PTP clock) and finds its port; more
    // adds records of its own before the start.
    void StartServing(const std::string& hostName = "unit-host", const std::function<void(B&)>& more = nullptr)
    {
        Nmos::GeneralConfig_t general = connectiontest::General(true);
        general.host_name = hostName;
        Nmos::GeneralConfig_t::Clock_t clock;
        clock.name = "clk0";
        clock.ref_type = Nmos::CLOCK_PTP;
        general.clocks.push_back(clock);
        sim::setHeartbeatInterval(20);
        ASSERT_TRUE(b->SetGeneralConfig(general));
        ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, connectiontest::Dev(), false));
        using connectiontest::Stream;
        ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, Stream<Nmos::VideoSender_t>("vs"), false, false));
        ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_ADD, Stream<Nmos::AudioSender_t>("as"), false, false));
        ASSERT_TRUE(b->UpdateAncSender(Nmos::UPDATE_ADD, Stream<Nmos::AncSender_t>("ds"), false));
        ASSERT_TRUE(b->UpdateVideoReceiver(Nmos::UPDATE_ADD, Stream<Nmos::VideoReceiver_t>("vr"), false, false));
        ASSERT_TRUE(b->UpdateAudioReceiver(Nmos::UPDATE_ADD, Stream<Nmos::AudioReceiver_t>("ar"), false, false));
        ASSERT_TRUE(b->UpdateAncReceiver(Nmos::UPDATE_ADD, Stream<Nmos::AncReceiver_t>("dr"), false));
        if (more)
            more(*b);
        ASSERT_TRUE(b->StartNmos());
        node = Peer::Node(*b);
        ASSERT_NE(nullptr, node) << "the simulated node did not start";
        port = sim::httpPort(node);
        ASSERT_GT(port, 0) << "the node does not serve HTTP";
    }

    json Get(const std::string& path) const
    {
        const HttpResponse response = Http("GET", port, path);
        EXPECT_EQ(200, response.status) << path << ": " << response.body << response.error;
        return response.Json();
    }

    // The IS-04 resource of a node resource name, found by its label.
    json ByLabel(const char* kind, const std::string& label) const
    {
        for (const json& item : Get(kNode + kind + "/"))
            if (item.value("label", "") == label)
                return item;
        ADD_FAILURE() << "no " << kind << " labelled " << label;
        return json();
    }

    int port = 0;
};

} // namespace httptest
