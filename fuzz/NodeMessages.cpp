/*
 * Turns fuzzer bytes into a sequence of node messages and checks what the broadcaster tells its
 * subscribers about each one. RunNodeMessages draws up to 64 steps from the input, and Step builds
 * one message at a time and sends it either straight to a static callback or through the running
 * node. A single Recorder, subscribed once, keeps the last status of each kind and a running
 * delivery count, so a check reads the count before the call and compares both afterwards.
 * Broadcaster, node and recorder live in one Fixture shared by all inputs, which is why each run
 * ends with a known activation and then clears what was kept.
 */
#include "fuzz/FuzzTargets.h"

#include "fuzz/FuzzInput.h"
#include "fuzz/Harness.h"
#include "model/TextMaps.h"
#include "tests/soak/SampleDevice.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "vantoro/simulation.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Bytes to node library messages: activations and deactivations of any
// resource name and kind with any transport parameters, peer-to-peer
// reports, private control and IS-11 constraint messages. They reach the
// callbacks directly and through the running simulated node.

namespace fuzz {
namespace {

using Nmos::BroadcasterTestPeer;
using Nmos::NmosBroadcaster;
using Nmos::VantoroNmosBroadcaster;
using vantoro::nmos::System;
using vantoro::nmos::TransportParams;

// A node resource of any name and kind code, as the node library could
// hand one to the callbacks.
class AnyResource : public vantoro::nmos::Resource {
public:
    AnyResource(std::string name, int type) : Resource(nullptr, std::move(name), type, 0) {}
};

// Keeps the last status of each list. Its four callbacks run on the
// fuzzing thread (direct calls) or on a node library thread the fuzzing
// thread waits for, with no broadcaster lock held; they do not throw.
class Recorder {
public:
    // The functors hold this object's address, so the recorder must neither move nor be destroyed
    // while the host can still deliver.
    void Subscribe(NmosBroadcaster& host)
    {
        host.SubscribeInfo(NmosBroadcaster::InfoFunctor(&OnInfo, this));
        host.SubscribeP2pUpdate(NmosBroadcaster::P2pFunctor(&OnP2p, this));
        host.SubscribePrivateCtl(NmosBroadcaster::PrivateCtlFunctor(&OnPrivateCtl, this));
        host.SubscribeIs11Constraints(NmosBroadcaster::Is11ConstraintsFunctor(&OnIs11, this));
    }

    // The count runs for the life of the process and Forget does not reset it. Callers must
    // therefore take a value before their call and compare the difference, never the absolute
    // number.
    unsigned long Deliveries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }
    // Each getter returns a copy made under the lock, so the caller can compare it at leisure
    // while a later delivery replaces the slot.
    NmosBroadcaster::ResourceStatus_t Info() const { return Locked(m_info); }
    NmosBroadcaster::P2pStatus_t P2p() const { return Locked(m_p2p); }
    NmosBroadcaster::PrivateCtlStatus_t PrivateCtl() const { return Locked(m_privateCtl); }
    NmosBroadcaster::Is11ConstraintsStatus_t Is11() const { return Locked(m_is11); }
    // Forgets the statuses kept, so that an input leaves the heap as it
    // found it (libFuzzer keeps leak detection on only while it does).
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info = NmosBroadcaster::ResourceStatus_t();
        m_p2p = NmosBroadcaster::P2pStatus_t();
        m_privateCtl = NmosBroadcaster::PrivateCtlStatus_t();
        m_is11 = NmosBroadcaster::Is11ConstraintsStatus_t();
    }

private:
    // Shared body of the four callbacks: slot is a pointer to the member that keeps this kind of
    // status. The status and the count change under one lock, so a reader who sees the new count
    // also finds the new status.
    template <class S>
    static void Store(void* self, S Recorder::*slot, const S& status)
    {
        Recorder* me = static_cast<Recorder*>(self);
        std::lock_guard<std::mutex> lock(me->m_mutex);
        me->*slot = status;
        ++me->m_deliveries;
    }
    static void OnInfo(void* self, const NmosBroadcaster::ResourceStatus_t& s) { Store(self, &Recorder::m_info, s); }
    static void OnP2p(void* self, const NmosBroadcaster::P2pStatus_t& s) { Store(self, &Recorder::m_p2p, s); }
    static void OnPrivateCtl(void* self, const NmosBroadcaster::PrivateCtlStatus_t& s)
    {
        Store(self, &Recorder::m_privateCtl, s);
    }
    static void OnIs11(void* self, const NmosBroadcaster::Is11ConstraintsStatus_t& s)
    {
        Store(self, &Recorder::m_is11, s);
    }
    // The getters pass their member by reference, which reads nothing yet. The copy into the
    // return value is made while the lock is held, so taking the parameter by value instead would
    // copy outside it.
    template <class S>
    S Locked(const S& slot) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return slot;
    }

    mutable std::mutex m_mutex;
    unsigned long m_deliveries = 0;
    NmosBroadcaster::ResourceStatus_t m_info;
    NmosBroadcaster::P2pStatus_t m_p2p;
    NmosBroadcaster::PrivateCtlStatus_t m_privateCtl;
    NmosBroadcaster::Is11ConstraintsStatus_t m_is11;
};

// One broadcaster with the sample device and a running node for the whole
// fuzzing process: starting a node per input would dominate the run.
class Fixture {
public:
    // The first call builds the device and starts the node, and later calls return the same
    // object. State left by one input is thus visible to the next unless RunNodeMessages clears
    // it.
    static Fixture& Get()
    {
        static Fixture fixture;
        return fixture;
    }

    VantoroNmosBroadcaster& Broadcaster() { return *m_broadcaster; }
    Recorder& Recorded() { return m_recorder; }
    const soak::SampleDevice& Sample() const { return m_sample; }
    std::vector<std::string> NodeNames() const { return m_nodeNames; }
    // The fixture's own node: other targets of the process may run theirs.
    vantoro::nmos::Node* Node() const { return BroadcasterTestPeer::Node(*m_broadcaster); }

    // The host name the naming rule gives a node resource name: the
    // receiver map wins, and within a map the first key in byte order.
    bool Expected(const std::string& nodeName, std::string& hostName) const
    {
        // Senders are searched first and receivers second, and the break leaves only the inner
        // loop, so a receiver match overwrites a sender match. If sender "a" and receiver "b" both
        // map to node name "x", the answer is "b". Without a match hostName stays untouched and
        // the result is false.
        bool found = false;
        for (const auto* names : {&BroadcasterTestPeer::SenderNames(*m_broadcaster),
                                  &BroadcasterTestPeer::ReceiverNames(*m_broadcaster)}) {
            for (const auto& entry : *names) {
                if (entry.second == nodeName) {
                    hostName = entry.first;
                    found = true;
                    break;
                }
            }
        }
        return found;
    }

private:
    Fixture() : m_broadcaster(BroadcasterTestPeer::Make(Environment::Get().ConfigDir())), m_sample(2)
    {
        // The order matters: the device is added before the node starts, and the recorder is
        // subscribed before it too, so deliveries are recorded from the start on. The wait ensures
        // that the first input already finds a running node.
        if (!m_sample.AddTo(*m_broadcaster))
            Fail("the sample device was refused");
        m_recorder.Subscribe(*m_broadcaster);
        m_broadcaster->StartNmos();
        if (vantoro::nmos::sim::waitForRunningNode(5000) == nullptr)
            Fail("the node did not start");
        for (const soak::SampleDevice::Endpoint& endpoint : m_sample.Endpoints())
            m_nodeNames.push_back(endpoint.nodeName);
        // These names are offered to the fuzzer beside the endpoints. Nothing here assumes that
        // they are mapped: Expected looks each one up, and a name without an entry must simply
        // yield no delivery.
        for (const char* other : {"device_dev", "input_in", "output_out", "video_flow_vs", "video_source_vs"})
            m_nodeNames.push_back(other);
    }

    // Members are destroyed in reverse order of declaration, so standing before m_broadcaster
    // keeps the recorder alive until the broadcaster, which holds its address, is gone.
    Recorder m_recorder; // outlives the broadcaster's deliveries
    std::unique_ptr<VantoroNmosBroadcaster> m_broadcaster;
    soak::SampleDevice m_sample;
    std::vector<std::string> m_nodeNames;
};

// One flag chooses between free text, which rarely matches a resource, and a name from the
// fixture's list. That list holds at least the five fixed names, so the bound given to Below is
// not zero.
std::string NodeName(FuzzInput& in)
{
    if (in.Bool())
        return in.Text();
    const std::vector<std::string> names = Fixture::Get().NodeNames();
    return names[in.Below(names.size())];
}

TransportParams MakeLeg(FuzzInput& in)
{
    // The fields are read in a fixed order, and that order is the input format: moving, adding or
    // removing a read changes what every stored input means from that point on.
    TransportParams leg;
    leg.aux_number = in.I32();
    // The flag picks either a value that fits a port or any 32-bit number, so negative and
    // oversized ports occur as well. CheckInfo expects such values to be cut to 16 bits.
    leg.destination_port = in.Bool() ? in.U16() : in.I32();
    leg.destination_ip = in.Text();
    leg.source_ip = in.Text();
    leg.multicast_ip = in.Text();
    leg.interface_ip = in.Text();
    leg.rtp_enabled = in.Bool();
    leg.source_port = in.Bool() ? in.U16() : in.I32();
    // The nine privacy texts are filled together or all left at their defaults, so legs without
    // any of them come up often and cost the input only one flag.
    if (in.Bool()) {
        for (std::string* text : {&leg.ext_privacy_protocol, &leg.ext_privacy_mode, &leg.ext_privacy_iv,
                                  &leg.ext_privacy_key_generator, &leg.ext_privacy_key_version,
                                  &leg.ext_privacy_key_id, &leg.ext_privacy_ecdh_sender_public_key,
                                  &leg.ext_privacy_ecdh_receiver_public_key, &leg.ext_privacy_ecdh_curve})
            *text = in.Text();
    }
    leg.rtcp_enabled = in.Bool();
    leg.rtcp_destination_ip = in.Text();
    leg.rtcp_destination_port = in.I32();
    leg.rtcp_source_port = in.I32();
    leg.aux_number_2 = in.I32();
    leg.rtp_payload = in.I32();
    return leg;
}

std::vector<TransportParams> MakeLegs(FuzzInput& in)
{
    // Gives zero to three legs, so messages with an empty list are part of the test.
    std::vector<TransportParams> legs;
    for (size_t n = in.Below(4); n > 0; --n)
        legs.push_back(MakeLeg(in));
    return legs;
}

System::P2pResource MakeP2p(FuzzInput& in)
{
    System::P2pResource message;
    for (size_t d = in.Below(4); d > 0; --d) {
        // A repeated key returns the existing device: its streams are merged, its texts grow and
        // its other fields are overwritten. Three rounds with the keys "a", "b", "a" leave two
        // devices, which is why CheckP2p compares map sizes and not rounds. The same holds for
        // stream keys.
        System::P2pDevice& device = message.devices[in.Text()];
        for (size_t s = in.Below(4); s > 0; --s) {
            System::P2pStream& stream = device.streams[in.Text()];
            stream.text_1 = in.Text();
            stream.text_2 = in.Text();
            stream.is_sender = in.Bool();
            stream.number = in.I32();
            stream.media_type = in.Text();
            stream.transport_params = MakeLegs(in);
        }
        device.text_1 = in.Text();
        device.text_2 = in.Text();
        for (size_t t = in.Below(3); t > 0; --t)
            device.texts.push_back(in.Text());
        device.number_1 = in.I32();
        device.text_3 = in.Text();
        device.number_2 = in.I32();
        device.number_3 = in.I32();
        for (size_t t = in.Below(3); t > 0; --t) {
            // The key is read in a statement of its own so that it is taken from the input before
            // its value, whatever order the compiler uses for the two sides of an assignment.
            std::string key = in.Text();
            device.text_map[key] = in.Text();
        }
    }
    return message;
}

// Unlike assert, this also evaluates its condition in builds with NDEBUG. Step relies on that,
// because some conditions contain the callback call itself.
void Require(bool condition, const char* what)
{
    if (!condition)
        Fail(what);
}

// The status an activation or deactivation delivered, against the message.
void CheckInfo(const std::string& nodeName, int kind, const std::vector<TransportParams>& legs, bool active,
               const std::string& first, const std::string& second, bool result, unsigned long before)
{
    // The expected outcome comes from the name maps alone: a mapped name must give true and
    // exactly one delivery, an unmapped one false and none. The count in before must have been
    // read ahead of the callback.
    Fixture& f = Fixture::Get();
    std::string expected;
    const bool named = f.Expected(nodeName, expected);
    Require(result == named, "callback result differs from whether the resource is named");
    Require(f.Recorded().Deliveries() == before + (named ? 1 : 0), "delivery count differs from the result");
    // Nothing was delivered for an unmapped name, so the recorder still holds the status of some
    // earlier message and there is nothing to compare.
    if (!named)
        return;
    const NmosBroadcaster::ResourceStatus_t status = f.Recorded().Info();
    Require(status.name == expected, "status names the wrong host resource");
    Require(status.active == active, "status has the wrong active flag");
    Require(status.first_text == (active ? first : "") && status.second_text == (active ? second : ""),
            "status texts differ from the message");
    // Only an active receiver or sender gets connection records, one per leg and in one list only.
    // A sender activated with three legs must give three sender and no receiver records; any other
    // kind, or a deactivation, gives none in either list.
    const size_t receivers = active && kind == vantoro::nmos::RESOURCE_RECEIVER ? legs.size() : 0;
    const size_t senders = active && kind == vantoro::nmos::RESOURCE_SENDER ? legs.size() : 0;
    Require(status.receivers.size() == receivers && status.senders.size() == senders,
            "wrong number of connection records");
    for (size_t i = 0; i < receivers; ++i) {
        const NmosBroadcaster::ReceiverConnection_t& r = status.receivers[i];
        // Ports are compared after the cut to 16 bits: a leg with port 70540 must show up as 70540
        // - 65536 = 5004, and -1 as 65535.
        Require(r.multicast_ip == legs[i].multicast_ip && r.source_ip == legs[i].source_ip &&
                    r.rtp_enabled == legs[i].rtp_enabled &&
                    r.destination_port == static_cast<uint16_t>(legs[i].destination_port) &&
                    r.ext_privacy_iv == legs[i].ext_privacy_iv && r.ext_privacy_key_id == legs[i].ext_privacy_key_id,
                "receiver connection record differs from its leg");
    }
    for (size_t i = 0; i < senders; ++i) {
        const NmosBroadcaster::SenderConnection_t& s = status.senders[i];
        // Sender records must leave these privacy texts empty even when the leg carried them,
        // whereas receiver records are expected to pass theirs on.
        Require(s.destination_ip == legs[i].destination_ip &&
                    s.destination_port == static_cast<uint16_t>(legs[i].destination_port) &&
                    s.source_port == static_cast<uint16_t>(legs[i].source_port) && s.ext_privacy_protocol.empty() &&
                    s.ext_privacy_iv.empty() && s.ext_privacy_ecdh_curve.empty(),
                "sender connection record differs from its leg");
    }
}

void CheckP2p(const System::P2pResource& message)
{
    // Reads the last peer-to-peer status, so it is meaningful only right after a delivery of this
    // very message; Step checks the count first.
    const NmosBroadcaster::P2pStatus_t status = Fixture::Get().Recorded().P2p();
    Require(status.devices.size() == message.devices.size(), "peer devices lost or invented");
    for (const auto& entry : message.devices) {
        const auto found = status.devices.find(entry.first);
        Require(found != status.devices.end(), "peer device missing under its key");
        const NmosBroadcaster::DeviceInfo_t& d = found->second;
        Require(d.text_1 == entry.second.text_1 && d.texts == entry.second.texts &&
                    d.number_3 == entry.second.number_3 && d.text_map == entry.second.text_map,
                "peer device fields not copied");
        // The status splits a device's streams into two lists. Only their total is compared, so a
        // stream that was dropped or doubled shows, but not one placed in the other list.
        Require(d.senders.size() + d.receivers.size() == entry.second.streams.size(), "peer streams lost");
        for (const auto* streams : {&d.senders, &d.receivers}) {
            for (const NmosBroadcaster::StreamInfo_t& s : *streams) {
                // The message carries the media type as text and the status as a code. Since the
                // text can be anything, 0 is accepted without an entry, while every other code
                // must be found in the map.
                const auto text = Nmos::FlowMediaTypeMap.find(s.media_type);
                Require(s.media_type == 0 || text != Nmos::FlowMediaTypeMap.end(), "media type without a text");
                for (const NmosBroadcaster::TransportParam_t& p : s.transport_params)
                    Require(p.aux_number == -1, "peer transport parameter keeps its aux_number");
            }
        }
    }
}

void Step(FuzzInput& in)
{
    Fixture& f = Fixture::Get();
    VantoroNmosBroadcaster& b = f.Broadcaster();
    // Taken before any message is sent, as each count check below is relative to it.
    const unsigned long before = f.Recorded().Deliveries();
    // Values 0 to 5 call the static callbacks directly with the broadcaster as context, and the
    // last two go through the node. Activation has two of the eight values and so is tried more
    // often.
    switch (in.Below(8)) {
    case 0:
    case 1: {
        const std::string name = NodeName(in);
        // Kinds 2 and 3 fill four of the nine places, which favours them while the other kinds
        // still occur.
        const int kind = in.Enum<int>({2, 3, 2, 3, 0, 1, 4, 5, 6});
        AnyResource resource(name, kind);
        System::ActivateResource message;
        // The message only points to the resource, which is a local here and so must stay in scope
        // until the callback has returned.
        message.resource = &resource;
        message.transport_params = MakeLegs(in);
        message.first_text = in.Text();
        message.second_text = in.Text();
        const bool result = VantoroNmosBroadcaster::Activation(message, &b);
        CheckInfo(name, kind, message.transport_params, true, message.first_text, message.second_text, result,
                  before);
        break;
    }
    case 2: {
        const std::string name = NodeName(in);
        AnyResource resource(name, in.Enum<int>({2, 3, 4}));
        System::DeactivateResource message;
        message.resource = &resource;
        const bool result = VantoroNmosBroadcaster::Deactivation(message, &b);
        // With active false the expected texts and both record lists are empty whatever the kind
        // is, so empty legs are passed.
        CheckInfo(name, resource.resourceType(), {}, false, "", "", result, before);
        break;
    }
    case 3: {
        const System::P2pResource message = MakeP2p(in);
        Require(VantoroNmosBroadcaster::UpdateP2p(message, &b), "UpdateP2p returned false");
        // Must come before CheckP2p: without a fresh delivery that check would compare the message
        // with an older status.
        Require(f.Recorded().Deliveries() == before + 1, "peer-to-peer status not delivered once");
        CheckP2p(message);
        break;
    }
    case 4: {
        System::PrivateCtlMessage message;
        message.message = in.Text();
        Require(VantoroNmosBroadcaster::PrivateCtl(message, &b), "PrivateCtl returned false");
        Require(f.Recorded().PrivateCtl().message == message.message, "private control text changed");
        break;
    }
    case 5: {
        System::Is11ConstraintsMessage message;
        message.first_text = in.Text();
        message.second_text = in.Text();
        message.third_text = in.Text();
        Require(VantoroNmosBroadcaster::Is11Constraints(message, &b), "Is11Constraints returned false");
        const NmosBroadcaster::Is11ConstraintsStatus_t status = f.Recorded().Is11();
        Require(status.first_text == message.first_text && status.second_text == message.second_text &&
                    status.third_text == message.third_text,
                "constraint texts changed");
        break;
    }
    case 6: {
        // Through the node: only its own resources reach the callback.
        const std::string name = NodeName(in);
        const std::vector<TransportParams> legs = MakeLegs(in);
        const std::string first = in.Text();
        const std::string second = in.Text();
        const bool result = vantoro::nmos::sim::activate(name, legs, first, second, f.Node());
        Require(f.Recorded().Deliveries() == before + (result ? 1 : 0), "node activation delivery count");
        std::string host;
        // This check goes one way: a mapped name must succeed and report its host name, while for
        // any other name it is enough that the result and the delivery count agree.
        if (f.Expected(name, host)) {
            Require(result, "node activation of a named resource failed");
            Require(f.Recorded().Info().name == host, "node activation named the wrong resource");
        }
        break;
    }
    default: {
        // The name is read ahead of the inner choice, so all four branches consume it. The last
        // two send it as message text instead of as a resource name.
        const std::string name = NodeName(in);
        bool result;
        switch (in.Below(4)) {
        case 0:
            result = vantoro::nmos::sim::deactivate(name, f.Node());
            break;
        case 1:
            result = vantoro::nmos::sim::p2p(MakeP2p(in), f.Node());
            break;
        case 2: {
            System::PrivateCtlMessage message;
            message.message = name;
            result = vantoro::nmos::sim::privateCtl(message, f.Node());
            break;
        }
        default: {
            System::Is11ConstraintsMessage message;
            message.first_text = name;
            result = vantoro::nmos::sim::is11Constraints(message, f.Node());
            break;
        }
        }
        // No contents are compared here, only that a message the node reports as handled led to
        // exactly one delivery and a refused one to none.
        Require(f.Recorded().Deliveries() == before + (result ? 1 : 0), "node message delivery count");
        break;
    }
    }
}

} // namespace

int RunNodeMessages(const uint8_t* data, size_t size)
{
    Environment::Get();
    Fixture& f = Fixture::Get();
    CurrentTally() = Tally();
    FuzzInput in(data, size);
    // The recorder counts across inputs, so the tally needs the difference from this starting
    // value.
    const unsigned long delivered = f.Recorded().Deliveries();
    // The cap of 64 steps bounds the time a long input can take. An empty input makes no step but
    // still goes through the closing activation.
    for (size_t steps = 0; steps < 64 && !in.AtEnd(); ++steps, ++CurrentTally().steps)
        Step(in);
    // Computed before the closing activation, so that its delivery is not credited to the input.
    CurrentTally().deliveries = f.Recorded().Deliveries() - delivered;

    // The broadcaster still reports a plain activation from the node.
    TransportParams leg;
    leg.multicast_ip = "239.4.0.1";
    leg.destination_port = 5040;
    const unsigned long before = f.Recorded().Deliveries();
    Require(vantoro::nmos::sim::activate("video_receiver_vr", {leg}, "", "", f.Node()), "plain activation failed");
    Require(f.Recorded().Deliveries() == before + 1, "plain activation not delivered");
    const NmosBroadcaster::ResourceStatus_t status = f.Recorded().Info();
    // The values are fixed, so this must hold whatever the steps did before: one leg gives one
    // receiver record, and port 5040 fits 16 bits and comes back unchanged.
    Require(status.name == "vr" && status.receivers.size() == 1 && status.receivers[0].destination_port == 5040,
            "plain activation delivered a wrong status");

    // What the input made the fixture keep: the node's journal of the
    // plug-in's calls and the last statuses.
    vantoro::nmos::sim::clearJournal(f.Node());
    f.Recorded().Forget();
    return 0;
}

} // namespace fuzz
