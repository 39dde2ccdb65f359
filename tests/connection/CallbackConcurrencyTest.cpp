/*
 * Stress tests that let callbacks from the simulated node collide with calls from the host side.
 * In the first, two threads drive a fixed number of rounds while others modify records, subscribe
 * and unsubscribe, and call the peer operations until a shared done flag is set; a subscriber
 * present throughout must have received exactly the expected number of deliveries. In the second,
 * the test thread re-registers the node while peer operations and callbacks keep running. Both end
 * by searching the captured messages for a failed status lookup.
 */
#include "tests/connection/NodeFixture.h"

#include "tests/support/RecordingSubscriber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace connectiontest;
using vantoro::nmos::System;
using vantoro::nmos::TransportParams;

TransportParams NodeLeg(int port)
{
    TransportParams p;
    p.destination_port = port;
    p.multicast_ip = "239.50.0.1";
    p.source_ip = "192.168.1.30";
    p.ext_privacy_key_id = "key";
    return p;
}

const int kRounds = 150;

// Callbacks run on the node's threads while host threads change records
// (pushing into the node under the broadcaster mutex), subscribe and
// unsubscribe, and use the peer operations. Every round must be delivered
// to the subscriber that stays, and the run must be free of data races.
class CallbackConcurrency : public NodeTest {};

TEST_F(CallbackConcurrency, DeliveriesRaceHostUpdatesSubscriptionsAndPeerOperations)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    testsupport::RecordingSubscriber steady(*b);
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};

    // Each thread runs this with its own receiver, sender and message objects; what the two share
    // is the failure count. The calls are chained with &&, so a failed one skips the rest of its
    // round, and failed counts rounds, not calls.
    auto deliver = [&](const char* receiver, const char* sender) {
        System::P2pResource peers;
        peers.devices["peer"].streams["s"].media_type = "audio/L24";
        System::PrivateCtlMessage control;
        control.message = receiver;
        System::Is11ConstraintsMessage constraints;
        for (int i = 0; i < kRounds; ++i) {
            const bool ok = sim::activate(receiver, {NodeLeg(5000 + i), NodeLeg(6000 + i)}, "1", "2") &&
                            sim::deactivate(sender) && sim::p2p(peers) && sim::privateCtl(control) &&
                            sim::is11Constraints(constraints);
            if (!ok)
                ++failed;
        }
    };
    std::thread nodeSide1(deliver, "video_receiver_vr", "video_sender_vs");
    std::thread nodeSide2(deliver, "audio_receiver_ar", "anc_sender_ds");

    std::thread records([&] {
        Nmos::VideoSender_t vs = Stream<Nmos::VideoSender_t>("vs");
        vs.ipmx = true;
        Nmos::AudioReceiver_t ar = Stream<Nmos::AudioReceiver_t>("ar");
        Nmos::Device_t d = Dev();
        // The bound ends the loop and also keeps the numbers in range: 7000 + 9999 is 16999, which
        // fits the 16-bit port. i % 2 changes the two legs in turn.
        for (uint16_t i = 0; !done && i < 10000; ++i) {
            vs.legs[i % 2].destination_port = static_cast<uint16_t>(7000 + i);
            EXPECT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_MODIFY, vs, false, false));
            ar.tags["round"] = {std::to_string(i)};
            EXPECT_TRUE(b->UpdateAudioReceiver(Nmos::UPDATE_MODIFY, ar, true, false));
            d.tags["round"] = {std::to_string(i)};
            EXPECT_TRUE(b->UpdateDevice(Nmos::UPDATE_MODIFY, d, true));
        }
    });
    // Transient subscribers own their state through the functor's holder,
    // which a delivery in flight keeps alive after the unsubscription.
    std::thread subscriptions([&] {
        using Status = Nmos::NmosBroadcaster;
        for (int i = 0; !done && i < 100000; ++i) {
            auto seen = std::make_shared<std::atomic<int>>(0);
            Status::InfoFunctor info = Status::InfoFunctor::FromCallable([seen](const Status::ResourceStatus_t&) { ++*seen; });
            Status::P2pFunctor p2p = Status::P2pFunctor::FromCallable([seen](const Status::P2pStatus_t&) { ++*seen; });
            Status::PrivateCtlFunctor control =
                Status::PrivateCtlFunctor::FromCallable([seen](const Status::PrivateCtlStatus_t&) { ++*seen; });
            Status::Is11ConstraintsFunctor constraints = Status::Is11ConstraintsFunctor::FromCallable(
                [seen](const Status::Is11ConstraintsStatus_t&) { ++*seen; });
            b->SubscribeInfo(info);
            b->SubscribeP2pUpdate(p2p);
            b->SubscribePrivateCtl(control);
            b->SubscribeIs11Constraints(constraints);
            // Gives other threads a chance to deliver while the four subscriptions stand.
            std::this_thread::yield();
            b->UnsubscribeIs11Constraints(constraints);
            b->UnsubscribePrivateCtl(control);
            b->UnsubscribeP2pUpdate(p2p);
            b->UnsubscribeInfo(info);
        }
    });
    std::thread peers([&] {
        for (int i = 0; !done && i < 100000; ++i) {
            b->ConnectToPeerSender("peer", "remote", "vr", i % 2 == 0);
            b->DisconnectToPeerReceiver("vs");
        }
    });

    nodeSide1.join();
    nodeSide2.join();
    // Set after both node threads have finished, so that the other threads keep competing with
    // them up to the last round, unless they reach their own bounds first.
    done = true;
    records.join();
    subscriptions.join();
    peers.join();

    EXPECT_EQ(0, failed.load());
    // Two threads run 150 rounds each. Activate and deactivate give one info delivery apiece, so 4
    // times 150 is 600; the other kinds come once a round, so 2 times 150 is 300.
    EXPECT_EQ(4u * kRounds, steady.Info().size());
    EXPECT_EQ(2u * kRounds, steady.P2p().size());
    EXPECT_EQ(2u * kRounds, steady.PrivateCtl().size());
    EXPECT_EQ(2u * kRounds, steady.Is11Constraints().size());
    for (const std::string& message : print.Messages())
        EXPECT_EQ(std::string::npos, message.find("Fail to get status")) << message;
}

// The peer operations and the callbacks while the host stops and restarts
// the node: no use of a node being destroyed, and no callback ever finds the
// name maps emptied under it.
class PeerOperationConcurrency : public NodeTest {};

TEST_F(PeerOperationConcurrency, PeerOperationsAndCallbacksSurviveReRegister)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::atomic<bool> done{false};

    std::thread peers([&] {
        for (int i = 0; !done && i < 1000000; ++i) {
            b->ConnectToPeerReceiver("peer", "remote", "as");
            b->DisconnectToPeerSender("vr");
            b->ConnectToPeerSender("peer", "remote", "dr", true);
            b->DisconnectToPeerReceiver("ds");
        }
    });
    std::thread nodeSide([&] {
        for (int i = 0; !done && i < 1000000; ++i) {
            // The results are ignored, because a call can fall in a moment when the node is
            // stopped.
            sim::deactivate("video_sender_vs");
            sim::activate("video_receiver_vr", {NodeLeg(5000)});
        }
    });

    for (int i = 0; i < 3; ++i) {
        // EXPECT and not ASSERT: an early return would destroy threads that are still joinable,
        // and std::thread then terminates the program.
        EXPECT_TRUE(b->ReRegister());
        EXPECT_NE(nullptr, Peer::Node(*b));
    }
    done = true;
    peers.join();
    nodeSide.join();

    for (const std::string& message : print.Messages())
        EXPECT_EQ(std::string::npos, message.find("Fail to get status")) << message;
}

} // namespace
