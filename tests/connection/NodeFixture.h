#pragma once

// A broadcaster with a small device model, started against the simulated
// node: device "dev" with the video sender "vs", the audio sender "as", the
// ancillary sender "ds", the video receiver "vr", the audio receiver "ar",
// the ancillary receiver "dr" and the output "out".

#include "plugin/VantoroNmosBroadcaster.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/Records.h"
#include "tests/support/TempDir.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace connectiontest {
struct NameTag {};
} // namespace connectiontest

namespace Nmos {

// Lists a host name in the sender or receiver name map, as the product file
// does.
template <>
class TestAccess<connectiontest::NameTag> {
public:
    using B = VantoroNmosBroadcaster;
    static void Sender(B& b, const std::string& host, const std::string& node) { b.SetSenderResourceName(host, node); }
    static void Receiver(B& b, const std::string& host, const std::string& node)
    {
        b.SetReceiverResourceName(host, node);
    }
};

} // namespace Nmos

namespace connectiontest {

namespace sim = vantoro::nmos::sim;
using Names = Nmos::TestAccess<NameTag>;

inline Nmos::ConnectionConfig_t Leg(const char* ip, uint16_t port, uint16_t sourcePort = 0, bool enabled = true)
{
    Nmos::ConnectionConfig_t c;
    c.destination_ip = XP::CIpAddress(ip);
    c.destination_port = port;
    c.source_port = sourcePort;
    c.rtp_payload = 96;
    c.enabled = enabled;
    return c;
}

inline Nmos::GeneralConfig_t General(bool redundant)
{
    return testsupport::GeneralConfig("unit", "unit-host", redundant, 2);
}

template <class Record>
Record Stream(const char* label)
{
    Record r;
    r.device = "dev";
    r.label = label;
    r.legs[0] = Leg("239.0.0.1", 5000, 6000);
    r.legs[1] = Leg("239.0.1.1", 5002, 6002);
    r.interface_bindings[0] = "eth0";
    r.interface_bindings[1] = "eth1";
    return r;
}

inline Nmos::Device_t Dev()
{
    Nmos::Device_t d;
    d.name = "dev";
    d.type = "urn:x-nmos:device:generic";
    d.label = "Device";
    return d;
}

inline Nmos::Output_t Out()
{
    Nmos::Output_t o;
    o.device = "dev";
    o.name = "out";
    o.label = "Output";
    return o;
}

// Journal entries of one object, in order.
inline std::vector<std::string> JournalOf(const std::string& object, vantoro::nmos::Node* node)
{
    std::vector<std::string> calls;
    for (const std::string& call : sim::journal(node)) {
        if (call.compare(0, object.size() + 1, object + ".") == 0)
            calls.push_back(call);
    }
    return calls;
}

class NodeTest : public ::testing::Test {
protected:
    using B = Nmos::VantoroNmosBroadcaster;
    using Peer = Nmos::BroadcasterTestPeer;

    // Adds the model to a stopped broadcaster, starts it and waits for the
    // node; legs per node resource follow redundant.
    void Start(bool redundant = true)
    {
        sim::setHeartbeatInterval(20);
        ASSERT_TRUE(b->SetGeneralConfig(General(redundant)));
        ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, Dev(), false));
        Nmos::VideoSender_t vs = Stream<Nmos::VideoSender_t>("vs");
        vs.ipmx = true;
        ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, vs, false, false));
        ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_ADD, Stream<Nmos::AudioSender_t>("as"), false, false));
        ASSERT_TRUE(b->UpdateAncSender(Nmos::UPDATE_ADD, Stream<Nmos::AncSender_t>("ds"), false));
        ASSERT_TRUE(b->UpdateVideoReceiver(Nmos::UPDATE_ADD, Stream<Nmos::VideoReceiver_t>("vr"), false, false));
        ASSERT_TRUE(b->UpdateAudioReceiver(Nmos::UPDATE_ADD, Stream<Nmos::AudioReceiver_t>("ar"), false, false));
        ASSERT_TRUE(b->UpdateAncReceiver(Nmos::UPDATE_ADD, Stream<Nmos::AncReceiver_t>("dr"), false));
        ASSERT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_ADD, Out()));
        ASSERT_TRUE(b->StartNmos());
        node = Peer::Node(*b);
        ASSERT_NE(nullptr, node) << "the simulated node did not start";
        ASSERT_TRUE(sim::state(node).value("running", false));
        sim::clearJournal(node);
        print.Clear();
    }

    void TearDown() override
    {
        if (b)
            b->StopNmos();
    }

    std::vector<std::string> Journal(const std::string& object) const { return JournalOf(object, node); }

    testsupport::TempDir dir;
    testsupport::PrintCapture print;
    std::unique_ptr<B> b = Peer::Make(dir.Path());
    vantoro::nmos::Node* node = nullptr;
};

} // namespace connectiontest
