#pragma once

// A broadcaster with a small device model started against the simulated
// node: device "d"; video senders "v" and "w", audio sender "a", ancillary
// sender "x"; inputs "in" and "in2"; output "in2" (same host name as an
// input). One leg per sender.

#include "tests/runtime/RuntimeAccess.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/Records.h"
#include "tests/support/TempDir.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace runtimetest {

namespace sim = vantoro::nmos::sim;

template <class Record>
Record Stream(const char* label)
{
    Record r;
    r.device = "d";
    r.label = label;
    r.legs[0].destination_ip = XP::CIpAddress("239.0.0.1");
    r.legs[0].destination_port = 5000;
    r.interface_bindings[0] = "eth0";
    return r;
}

inline Nmos::Input_t Input(const std::string& name, bool connected = false, const std::string& state = "no_signal")
{
    Nmos::Input_t input;
    input.device = "d";
    input.name = name;
    input.label = name;
    input.connected = connected;
    input.state = state;
    return input;
}

class RunningNode : public ::testing::Test {
protected:
    using B = Nmos::VantoroNmosBroadcaster;

    void SetUp() override
    {
        sim::setHeartbeatInterval(20);
        ASSERT_TRUE(b->SetGeneralConfig(testsupport::GeneralConfig("runtime", "runtime-host", false, 1)));
        video = Stream<Nmos::VideoSender_t>("v");
        audio = Stream<Nmos::AudioSender_t>("a");
    }

    // Adds the model (with video and audio as a test set them), starts the
    // node and keeps the journal of the start; the journal and the
    // messages then start empty.
    void Start()
    {
        Nmos::Device_t d;
        d.name = "d";
        d.type = "urn:x-nmos:device:generic";
        d.label = "Device";
        ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, d, false));
        ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, video, false, false));
        ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, Stream<Nmos::VideoSender_t>("w"), false, false));
        ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_ADD, audio, false, false));
        ASSERT_TRUE(b->UpdateAncSender(Nmos::UPDATE_ADD, Stream<Nmos::AncSender_t>("x"), false));
        ASSERT_TRUE(b->UpdateIs11Input(Nmos::UPDATE_ADD, Input("in")));
        ASSERT_TRUE(b->UpdateIs11Input(Nmos::UPDATE_ADD, Input("in2")));
        Nmos::Output_t out;
        out.device = "d";
        out.name = "in2";
        out.label = "in2";
        ASSERT_TRUE(b->UpdateIs11Output(Nmos::UPDATE_ADD, out));
        ASSERT_TRUE(b->StartNmos());
        node = Nmos::BroadcasterTestPeer::Node(*b);
        ASSERT_NE(nullptr, node) << "the simulated node did not start";
        startJournal = sim::journal(node);
        sim::clearJournal(node);
        print.Clear();
    }

    void TearDown() override { b->StopNmos(); }

    nlohmann::json State() const { return sim::state(node); }

    // The state of the node object of that listing name in a state list.
    nlohmann::json Object(const char* list, const std::string& name) const
    {
        const nlohmann::json state = State();
        for (const nlohmann::json& item : state.at(list)) {
            if (item.at("name") == name)
                return item;
        }
        ADD_FAILURE() << "no " << name << " in " << list;
        return nlohmann::json();
    }

    std::vector<std::string> Journal() const { return sim::journal(node); }

    // The calls of a journal whose text contains part, in order.
    static std::vector<std::string> Only(const std::vector<std::string>& journal, const std::string& part)
    {
        std::vector<std::string> calls;
        for (const std::string& call : journal) {
            if (call.find(part) != std::string::npos)
                calls.push_back(call);
        }
        return calls;
    }

    testsupport::TempDir dir;
    testsupport::PrintCapture print;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    vantoro::nmos::Node* node = nullptr;
    Nmos::VideoSender_t video;
    Nmos::AudioSender_t audio;
    std::vector<std::string> startJournal;
};

} // namespace runtimetest
