/*
 * Drives one broadcaster from seven threads in six timed rounds and checks that its notifications
 * add up and its memory use settles. Soak owns the broadcaster, the sample device and the expected
 * counts. Its controllers raise an expected count when the simulated node accepts a message, while
 * two StableSubscribers count what reaches them through the broadcaster's callbacks. The snapshots
 * must agree once a round's threads are joined and the node has been registered afresh. The heap
 * is read at that same point, and the readings are compared after the last round.
 */
#include "tests/soak/SampleDevice.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/TempDir.h"

#include "XP/Printf.h"
#include "vantoro/simulation.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers replace malloc; their runtime counts the heap instead
// (gcc ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define VANTORO_SANITIZER_ALLOCATOR 1
#endif

// About a minute of everything at once: simulated controllers activating,
// deactivating and messaging through the node, the host changing records
// and runtime state, subscribers coming and going, and ReRegister. Between
// rounds every thread is joined, so the counts and the heap can be compared.

namespace {

using Nmos::NmosBroadcaster;
namespace sim = vantoro::nmos::sim;

size_t HeapInUse()
{
#ifdef VANTORO_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // uordblks covers blocks handed out from the heap and hblkhd those mapped directly; without
    // the second, large allocations would not show.
    return info.uordblks + info.hblkhd;
#endif
}

int SoakSeconds()
{
    const char* text = std::getenv("VANTORO_SOAK_SECONDS");
    // atoi returns 0 for text that does not start with a number, so an unset, non-numeric, zero or
    // negative setting ends in the default of 60.
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

// Counts per host resource name (a fixed set, so counting allocates
// nothing) and per list. Called on node threads and read between rounds.
class Counts {
public:
    // Creates the whole set of keys up front; a name given twice simply shares one counter.
    explicit Counts(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            m_info[name] = 0;
    }

    // A name outside the fixed set goes to the stray counter. Inserting it instead would change
    // the map while other threads search it.
    void Info(const std::string& name)
    {
        const auto found = m_info.find(name);
        if (found == m_info.end())
            m_strays.fetch_add(1);
        else
            found->second.fetch_add(1);
    }
    std::atomic<unsigned long>& P2p() { return m_p2p; }
    std::atomic<unsigned long>& PrivateCtl() { return m_privateCtl; }
    std::atomic<unsigned long>& Is11() { return m_is11; }

    // The counters are loaded one after another, so the result describes a single state only while
    // no thread is counting. The "info " prefix keeps resource names apart from the fixed keys: a
    // resource called "p2p" would appear as "info p2p".
    std::map<std::string, unsigned long> Snapshot() const
    {
        std::map<std::string, unsigned long> all;
        for (const auto& entry : m_info)
            all["info " + entry.first] = entry.second.load();
        all["stray info"] = m_strays.load();
        all["p2p"] = m_p2p.load();
        all["private_ctl"] = m_privateCtl.load();
        all["is11_constraints"] = m_is11.load();
        return all;
    }

private:
    // Only the atomic values change after construction, not the map itself, which is why lookups
    // from several threads need no lock.
    std::map<std::string, std::atomic<unsigned long>> m_info;
    std::atomic<unsigned long> m_strays{0};
    std::atomic<unsigned long> m_p2p{0};
    std::atomic<unsigned long> m_privateCtl{0};
    std::atomic<unsigned long> m_is11{0};
};

// Subscribed to all four lists for the whole soak.
class StableSubscriber {
public:
    // The counters are built before the first subscription, so a callback that arrives while the
    // constructor is still running finds them ready. The functors carry this object's address, so
    // it has to stay where it is until the destructor has unsubscribed.
    StableSubscriber(NmosBroadcaster& host, const std::vector<std::string>& names) : m_host(host), m_counts(names)
    {
        m_host.SubscribeInfo(NmosBroadcaster::InfoFunctor(&OnInfo, this));
        m_host.SubscribeP2pUpdate(NmosBroadcaster::P2pFunctor(&OnP2p, this));
        m_host.SubscribePrivateCtl(NmosBroadcaster::PrivateCtlFunctor(&OnPrivateCtl, this));
        m_host.SubscribeIs11Constraints(NmosBroadcaster::Is11ConstraintsFunctor(&OnIs11, this));
    }
    ~StableSubscriber()
    {
        // The functors are rebuilt from the same function and object pointer as in the
        // constructor, so no subscription handles have to be stored.
        m_host.UnsubscribeInfo(NmosBroadcaster::InfoFunctor(&OnInfo, this));
        m_host.UnsubscribeP2pUpdate(NmosBroadcaster::P2pFunctor(&OnP2p, this));
        m_host.UnsubscribePrivateCtl(NmosBroadcaster::PrivateCtlFunctor(&OnPrivateCtl, this));
        m_host.UnsubscribeIs11Constraints(NmosBroadcaster::Is11ConstraintsFunctor(&OnIs11, this));
    }
    const Counts& Received() const { return m_counts; }

private:
    // Node library threads; no broadcaster lock is held.
    static void OnInfo(void* self, const NmosBroadcaster::ResourceStatus_t& s)
    {
        static_cast<StableSubscriber*>(self)->m_counts.Info(s.name);
    }
    static void OnP2p(void* self, const NmosBroadcaster::P2pStatus_t&)
    {
        static_cast<StableSubscriber*>(self)->m_counts.P2p().fetch_add(1);
    }
    static void OnPrivateCtl(void* self, const NmosBroadcaster::PrivateCtlStatus_t&)
    {
        static_cast<StableSubscriber*>(self)->m_counts.PrivateCtl().fetch_add(1);
    }
    static void OnIs11(void* self, const NmosBroadcaster::Is11ConstraintsStatus_t&)
    {
        static_cast<StableSubscriber*>(self)->m_counts.Is11().fetch_add(1);
    }

    NmosBroadcaster& m_host;
    Counts m_counts;
};

using Resource = soak::SampleDevice::Endpoint;

// Apart from the broadcaster, the worker threads share m_sample and m_transientToken, which they
// only read or copy from, and counters and a stop flag that are atomic. That is why the class has
// no mutex; a new shared member must fit one of these two groups.
class Soak {
public:
    Soak()
        : m_owner(Nmos::BroadcasterTestPeer::Make(m_dir.Path())), m_host(*m_owner), m_sample(2),
          m_expected(HostNames())
    {
    }

    void Run();

private:
    std::vector<std::string> HostNames() const
    {
        std::vector<std::string> names;
        for (const Resource& r : Resources())
            names.push_back(r.hostName);
        return names;
    }
    std::vector<Resource> Resources() const { return m_sample.Endpoints(); }

    void Controller(unsigned seed);
    void HostUpdates(unsigned seed);
    void Subscriptions();
    void ReRegisters();
    void RunRound(std::chrono::milliseconds length);

    // The declaration order matters. The directory must exist before the broadcaster is given its
    // path, and m_sample must be filled before HostNames reads it for m_expected. Destruction runs
    // the other way, so the broadcaster goes before its directory.
    testsupport::TempDir m_dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> m_owner;
    NmosBroadcaster& m_host;
    soak::SampleDevice m_sample;
    Counts m_expected; // statuses the node reports as delivered
    std::atomic<bool> m_stop{false};
    // These three totals run on over all rounds and appear in the closing summary line.
    std::atomic<unsigned long> m_reRegisters{0};
    std::atomic<unsigned long> m_hostCalls{0};
    std::atomic<unsigned long> m_churned{0};
    // Each transient subscriber's holder keeps one reference to this.
    std::shared_ptr<int> m_transientToken = std::make_shared<int>(0);
};

// Simulated controller: activations and deactivations of every sender and
// receiver, peer reports, private control and constraint messages. Runs on
// a thread of its own until m_stop; holds no lock.
void Soak::Controller(unsigned seed)
{
    std::mt19937 random(seed);
    const std::vector<Resource> resources = Resources();
    // One leg and one message of each kind are prepared up front and reused; inside the loop only
    // the leg's destination port changes.
    vantoro::nmos::TransportParams leg;
    leg.multicast_ip = "239.9.9.9";
    leg.destination_ip = "239.9.9.9";
    leg.source_ip = "192.0.2.99";
    leg.rtp_enabled = true;
    vantoro::nmos::System::P2pResource peers;
    peers.devices["peer"].streams["s"].media_type = "video/raw";
    peers.devices["peer"].streams["s"].is_sender = true;
    vantoro::nmos::System::PrivateCtlMessage privateCtl;
    privateCtl.message = "{\"ctl\":1}";
    vantoro::nmos::System::Is11ConstraintsMessage constraints;
    constraints.first_text = "video_sender_vs";

    // The flag is tested between operations, so a call in progress finishes, and its status is
    // counted, before the thread ends.
    while (!m_stop.load()) {
        const Resource& r = resources[random() % resources.size()];
        leg.destination_port = static_cast<int32_t>(5000 + random() % 1000);
        // Two of the six values activate, so an activation is drawn about twice as often as a
        // deactivation or any one message kind.
        switch (random() % 6) {
        case 0:
        case 1:
            // The node is addressed by its listing name, while the status is counted under the
            // host's name. Only a call that reports success adds to the expected count. The
            // increment follows the call, so expected and received counts can differ briefly while
            // threads run, and comparing them in mid-round would be wrong.
            if (sim::activate(r.nodeName, {leg, leg}, "first", "second"))
                m_expected.Info(r.hostName);
            break;
        case 2:
            if (sim::deactivate(r.nodeName))
                m_expected.Info(r.hostName);
            break;
        case 3:
            if (sim::p2p(peers))
                m_expected.P2p().fetch_add(1);
            break;
        case 4:
            if (sim::privateCtl(privateCtl))
                m_expected.PrivateCtl().fetch_add(1);
            break;
        default:
            if (sim::is11Constraints(constraints))
                m_expected.Is11().fetch_add(1);
            break;
        }
    }
}

// The host keeping the running node in step with the device. Thread of
// its own until m_stop; the operations take the broadcaster's locks.
void Soak::HostUpdates(unsigned seed)
{
    std::mt19937 random(seed);
    // Each host thread works on its own copies, so two of them can send differing versions of one
    // resource without racing on m_sample. Changes build up in a copy: a frame rate update also
    // sends the port last chosen in case 0.
    Nmos::VideoSender_t video = m_sample.videoSenders[0];
    Nmos::AudioSender_t audio = m_sample.audioSenders[0];
    Nmos::VideoReceiver_t receiver = m_sample.videoReceivers[0];
    Nmos::Input_t input = m_sample.inputs[0];
    Nmos::Output_t output = m_sample.outputs[0];
    Nmos::Device_t device = m_sample.devices.front();
    NmosBroadcaster::PtpStatus_t ptp;
    ptp.gmid = "AA-BB-CC-DD-EE-FF-00-11";
    const std::set<std::pair<std::string, std::string>> didSdid = {{"0x41", "0x01"}, {"0x60", "0x60"}};

    while (!m_stop.load()) {
        // One draw decides everything: the remainder picks the operation, and bits 0x100 and 0x200
        // pick variants of it. For example, n = 260 selects case 0 with port 5060 and, because bit
        // 0x100 is set, true as the last argument.
        const unsigned n = random();
        switch (n % 10) {
        case 0:
            // n ends in 0 here, so the port is one of ten values from 5000 to 5090 in steps of 10.
            video.legs[0].destination_port = static_cast<uint16_t>(5000 + n % 100);
            m_host.UpdateVideoSender(Nmos::UPDATE_MODIFY, video, false, (n & 0x100) != 0);
            break;
        case 1:
            video.frame_rate = (n & 0x100) ? Nmos::FRAME_RATE_50 : Nmos::FRAME_RATE_29_97;
            m_host.UpdateVideoSender(Nmos::UPDATE_MODIFY, video, false, false);
            break;
        case 2:
            audio.sample_rate = (n & 0x100) ? 96000 : 48000;
            audio.tags["n"] = {std::to_string(n % 7)};
            m_host.UpdateAudioSender(Nmos::UPDATE_MODIFY, audio, (n & 0x200) != 0, false);
            break;
        case 3:
            receiver.legs[1].destination_ip = XP::CIpAddress((n & 0x100) ? "239.1.1.1" : "239.1.1.2");
            m_host.UpdateVideoReceiver(Nmos::UPDATE_MODIFY, receiver, false, true);
            break;
        case 4:
            input.connected = (n & 0x100) != 0;
            m_host.UpdateIs11Input(Nmos::UPDATE_MODIFY, input);
            // Input and output are kept in opposite states, so each pass sends one connected and
            // one disconnected record.
            output.connected = !input.connected;
            m_host.UpdateIs11Output(Nmos::UPDATE_MODIFY, output);
            break;
        case 5:
            ptp.locked = (n & 0x100) != 0;
            m_host.SetPtpStatus(ptp);
            break;
        case 6:
            // "xs" is the sample's first ancillary sender. The cast keeps the low eight bits of n,
            // so n = 266 sends 10.
            m_host.UpdateAncVpid("xs", static_cast<unsigned char>(n));
            m_host.UpdateAncDidSdid("xs", didSdid);
            break;
        case 7:
            m_host.SetSenderIpmxConnectionStatus("vs", (n & 0x100) ? "connected" : "disconnected");
            m_host.SetInputEffectiveEdidFile("in", (n & 0x100) ? "/edid/a.bin" : "/edid/b.bin");
            break;
        case 8: {
            device.tags["n"] = {std::to_string(n % 5)};
            m_host.UpdateDevice(Nmos::UPDATE_MODIFY, device, (n & 0x100) != 0);
            NmosBroadcaster::NmosStatus_t status;
            m_host.GetNmosStatus(status);
            break;
        }
        default:
            // Reached only when n ends in 9, as the cases above take the remainders 0 to 8.
            m_host.SetNmosLogLevel((n & 0x100) ? Nmos::LOG_DEBUG : Nmos::LOG_INFO);
            break;
        }
        // Counts passes through the loop; cases 4, 6, 7 and 8 make two calls on the host in one
        // pass.
        m_hostCalls.fetch_add(1);
    }
}

// Transient subscribers on every list, subscribed and dropped again; each
// holds a reference that its holder must release. Thread of its own until
// m_stop.
void Soak::Subscriptions()
{
    while (!m_stop.load()) {
        std::shared_ptr<int> token = m_transientToken;
        // The functors are kept in variables because unsubscribing passes the same objects that
        // were subscribed. Each lambda captures its own copy of the token.
        const auto info = NmosBroadcaster::InfoFunctor::FromCallable(
            [token](const NmosBroadcaster::ResourceStatus_t&) {});
        const auto p2p = NmosBroadcaster::P2pFunctor::FromCallable([token](const NmosBroadcaster::P2pStatus_t&) {});
        const auto ctl =
            NmosBroadcaster::PrivateCtlFunctor::FromCallable([token](const NmosBroadcaster::PrivateCtlStatus_t&) {});
        const auto is11 = NmosBroadcaster::Is11ConstraintsFunctor::FromCallable(
            [token](const NmosBroadcaster::Is11ConstraintsStatus_t&) {});
        // Gives up the local reference, so that from here on only the callables keep the count
        // above one. Run relies on this when it expects a count of 1 after the round.
        token.reset();
        m_host.SubscribeInfo(info);
        m_host.SubscribeP2pUpdate(p2p);
        m_host.SubscribePrivateCtl(ctl);
        m_host.SubscribeIs11Constraints(is11);
        // Offers the processor to other threads while the transient subscriptions are in place,
        // which makes a delivery to them more likely.
        std::this_thread::yield();
        m_host.UnsubscribeIs11Constraints(is11);
        m_host.UnsubscribePrivateCtl(ctl);
        m_host.UnsubscribeP2pUpdate(p2p);
        m_host.UnsubscribeInfo(info);
        m_churned.fetch_add(1);
    }
}

// Thread of its own until m_stop: a stop and start every 150 ms.
void Soak::ReRegisters()
{
    while (!m_stop.load()) {
        m_host.ReRegister();
        m_reRegisters.fetch_add(1);
        // The sleep is not cut short by m_stop, so joining this thread can take up to about 150 ms
        // longer than the round.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

void Soak::RunRound(std::chrono::milliseconds length)
{
    // The previous round left the flag true; it must be cleared before the first thread starts, or
    // the workers would return at once.
    m_stop = false;
    std::vector<std::thread> threads;
    // Different fixed seeds give the threads different but repeatable sequences of choices, which
    // start over in each round. How the threads interleave still varies.
    threads.emplace_back(&Soak::Controller, this, 1u);
    threads.emplace_back(&Soak::Controller, this, 2u);
    threads.emplace_back(&Soak::Controller, this, 3u);
    threads.emplace_back(&Soak::HostUpdates, this, 4u);
    threads.emplace_back(&Soak::HostUpdates, this, 5u);
    threads.emplace_back(&Soak::Subscriptions, this);
    threads.emplace_back(&Soak::ReRegisters, this);
    std::this_thread::sleep_for(length);
    m_stop = true;
    // Once the joins return, all writes of the workers are visible here, and Run can read the
    // counters as one state.
    for (std::thread& t : threads)
        t.join();
}

void Soak::Run()
{
    const int seconds = SoakSeconds();
    const int kRounds = 6;
    // The default of 60 seconds gives 60000 / 6 = 10000 ms a round. Multiplying before dividing
    // keeps short runs useful: one second gives 166 ms, not 0.
    const auto roundLength = std::chrono::milliseconds(1000 * seconds / kRounds);

    sim::setHeartbeatInterval(20);
    ASSERT_TRUE(m_sample.AddTo(m_host));
    m_host.EnableLibNmosPrintFunc(m_dir.File("nmos.log"), 64 * 1024);
    m_host.SetNmosLogLevel(Nmos::LOG_INFO);
    // Both subscribe before the node starts, so they are in place for its first status. Having two
    // checks that one permanent subscriber does not take notifications from another. As locals
    // they unsubscribe before the broadcaster, a member of Soak, is destroyed.
    StableSubscriber first(m_host, HostNames());
    StableSubscriber second(m_host, HostNames());
    m_host.StartNmos();
    // A failed ASSERT returns from Run at once; the subscribers' destructors still unsubscribe on
    // that path.
    ASSERT_NE(nullptr, sim::waitForRunningNode(10000));

    std::vector<size_t> heap;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunRound(roundLength);
        // Same state at every measurement: a fresh node, no thread running.
        m_host.ReRegister();
        ASSERT_NE(nullptr, sim::waitForRunningNode(10000));

        // Counts are never reset between rounds, so a difference left by one round carries over
        // into the next comparison.
        const std::map<std::string, unsigned long> expected = m_expected.Snapshot();
        EXPECT_EQ(expected, first.Received().Snapshot());
        EXPECT_EQ(expected, second.Received().Snapshot());
        // The one remaining reference is m_transientToken itself.
        EXPECT_EQ(1, m_transientToken.use_count()) << "a transient subscriber was not released";
        heap.push_back(HeapInUse());
    }
    m_host.DisableLibNmosPrintFunc();
    m_host.StopNmos();

    const std::map<std::string, unsigned long> totals = m_expected.Snapshot();
    unsigned long statuses = 0;
    for (const auto& entry : totals)
        statuses += entry.second;
    std::string trace;
    for (size_t bytes : heap)
        trace += " " + std::to_string(bytes);
    std::printf("soak: %lu statuses, %lu host calls, %lu re-registrations, %lu subscription cycles; heap:%s\n",
                statuses, m_hostCalls.load(), m_reRegisters.load(), m_churned.load(), trace.c_str());

    // Guards against an idle run, in which zeros on both sides would satisfy the equalities above.
    EXPECT_GT(totals.at("info vr"), 0u);
    EXPECT_GT(totals.at("p2p"), 0u);
    EXPECT_GT(m_reRegisters.load(), 0u);
    EXPECT_EQ(0u, totals.at("stray info"));
    // The first round warms caches and pools up; from then on the heap
    // in use after a round stays where it was.
    const size_t kSlack = 256 * 1024;
    // Round 1 is the baseline for every later round, so slow growth cannot pass in small steps: at
    // 200 KiB a round, round 3 would be 400 KiB above it and fail, although no single step exceeds
    // the 256 KiB slack. Round 0 is not compared.
    for (size_t round = 2; round < heap.size(); ++round)
        EXPECT_LE(heap[round], heap[1] + kSlack) << "heap grew from round 1 to round " << round << ":" << trace;
}

// Every host message is counted, not kept, so capturing them does not grow
// the heap.
class QuietPrinting {
public:
    // SetPrintHandler hands back the handler it replaces, which the destructor installs again.
    QuietPrinting() : m_previous(XP::SetPrintHandler([](const std::string&) {})) {}
    ~QuietPrinting() { XP::SetPrintHandler(m_previous); }

private:
    XP::PrintHandler m_previous;
};

TEST(SoakConcurrency, ControllersHostUpdatesSubscriptionsAndReRegister)
{
    // Declared before soak and so destroyed after it, which keeps messages printed during the
    // broadcaster's teardown quiet as well.
    QuietPrinting quiet;
    Soak soak;
    soak.Run();
}

} // namespace
