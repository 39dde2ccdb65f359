#include "fuzz/FuzzTargets.h"

#include "fuzz/FuzzInput.h"
#include "fuzz/Harness.h"
#include "fuzz/HostRecords.h"
#include "tests/support/BroadcasterTestPeer.h"

#include <set>
#include <string>
#include <utility>

// Bytes to a host session: records with arbitrary contents, added, modified
// and removed in any order, with starts, stops and re-registrations in
// between, and the runtime operations on whatever name the input gives.

namespace fuzz {
namespace {

using Nmos::BroadcasterTestPeer;
using Nmos::NmosBroadcaster;

// Starting a node waits for it (up to about two seconds when it fails to
// come up), so one input starts it a few times at most.
constexpr int kMaxStarts = 2;
constexpr size_t kMaxSteps = 64;

struct CountingSubscriber {
    static void OnInfo(void* self, const NmosBroadcaster::ResourceStatus_t&) { ++static_cast<CountingSubscriber*>(self)->count; }
    unsigned long count = 0;
};

// The registry's contract for one kind: refusals change nothing, an
// accepted add or remove leaves the key present or absent, and an
// operation code outside 0..3 is accepted and ignored.
template <class Map, class Key>
void CheckRegistryStep(const char* operation, Nmos::Update_e op, bool returned, bool result, size_t before,
                       const Map& map, const Key& key)
{
    if (!returned)
        return; // a documented exception: the record may already be stored
    const bool present = map.count(key) != 0;
    switch (op) {
    case Nmos::UPDATE_ADD:
        if (!present)
            Fail(std::string(operation) + ": record missing after add");
        if (!result && map.size() != before)
            Fail(std::string(operation) + ": refused add changed the registry");
        break;
    case Nmos::UPDATE_REMOVE:
        if (present)
            Fail(std::string(operation) + ": record still present after remove");
        break;
    case Nmos::UPDATE_MODIFY:
    case Nmos::UPDATE_MODIFY_ALT:
        if (map.size() != before)
            Fail(std::string(operation) + ": modify changed the number of records");
        break;
    default:
        if (!result || map.size() != before)
            Fail(std::string(operation) + ": unknown operation code was not ignored");
    }
}

class Session {
public:
    Session() : m_owner(BroadcasterTestPeer::Make(Environment::Get().ConfigDir())), m_host(*m_owner) {}

    void Step(FuzzInput& in);
    void CheckStillWorks();

private:
    void Start(bool reRegister);

    std::unique_ptr<Nmos::VantoroNmosBroadcaster> m_owner;
    NmosBroadcaster& m_host; // the plug-in is driven through the host interface only
    CountingSubscriber m_subscriber;
    int m_starts = 0;
};

void Session::Start(bool reRegister)
{
    if (m_starts >= kMaxStarts)
        return;
    ++m_starts;
    bool result = true;
    if (HostCall(reRegister ? "ReRegister" : "StartNmos",
                 [&] { result = reRegister ? m_host.ReRegister() : m_host.StartNmos(); }) &&
        !result)
        Fail("StartNmos/ReRegister returned false");
    CheckConfigFiles(Environment::Get().ConfigDir());
}

void Session::Step(FuzzInput& in)
{
    const BroadcasterTestPeer::B& b = *m_owner;
    bool result = false;
    switch (in.Below(32)) {
    case 0: {
        const Nmos::GeneralConfig_t config = MakeGeneralConfig(in);
        HostCall("SetGeneralConfig", [&] { m_host.SetGeneralConfig(config); });
        break;
    }
    case 1:
    case 2: {
        const Nmos::Update_e op = MakeUpdate(in);
        const Nmos::Device_t device = MakeDevice(in);
        const bool pushTags = in.Bool();
        const size_t before = BroadcasterTestPeer::Devices(b).size();
        const bool returned =
            HostCall("UpdateDevice", [&] { result = m_host.UpdateDevice(op, device, pushTags); });
        if (!(op == Nmos::UPDATE_MODIFY || op == Nmos::UPDATE_MODIFY_ALT) || !pushTags)
            CheckRegistryStep("UpdateDevice", op, returned, result, before, BroadcasterTestPeer::Devices(b),
                              device.name);
        break;
    }
    case 3: {
        const Nmos::Device_t device = MakeDevice(in);
        HostCall("UnregisterDevice", [&] { m_host.UnregisterDevice(device); });
        break;
    }
    case 4:
    case 5: {
        const Nmos::Update_e op = MakeUpdate(in);
        const Nmos::VideoSender_t sender = MakeVideoSender(in);
        const bool tagsOnly = in.Bool();
        const bool force = in.Bool();
        const size_t before = BroadcasterTestPeer::VideoSenders(b).size();
        const bool returned = HostCall("UpdateVideoSender",
                                       [&] { result = m_host.UpdateVideoSender(op, sender, tagsOnly, force); });
        CheckRegistryStep("UpdateVideoSender", op, returned, result, before, BroadcasterTestPeer::VideoSenders(b),
                          sender.label);
        break;
    }
    case 6: {
        const Nmos::Update_e op = MakeUpdate(in);
        const Nmos::AudioSender_t sender = MakeAudioSender(in);
        const bool tagsOnly = in.Bool();
        const bool force = in.Bool();
        const size_t before = BroadcasterTestPeer::AudioSenders(b).size();
        const bool returned = HostCall("UpdateAudioSender",
                                       [&] { result = m_host.UpdateAudioSender(op, sender, tagsOnly, force); });
        CheckRegistryStep("UpdateAudioSender", op, returned, result, before, BroadcasterTestPeer::AudioSenders(b),
                          sender.label);
        break;
    }
    case 7: {
        const Nmos::Update_e op = MakeUpdate(in);
        const Nmos::AncSender_t sender = MakeAncSender(in);
        const bool tagsOnly = in.Bool();
        HostCall("UpdateAncSender", [&] { m_host.UpdateAncSender(op, sender, tagsOnly); });
        break;
    }
    case 8: {
        const Nmos::Update_e op = MakeUpdate(in);
        const Nmos::VideoReceiver_t receiver = MakeVideoReceiver(in);
        const bool tagsOnly = in.Bool();
        const bool force = in.Bool();
        HostCall("UpdateVideoReceiver", [&] { m_host.UpdateVideoReceiver(op, receiver, tagsOnly, force); });
        break;
    }
    case 9: {
        const Nmos::Update_e op = MakeUpdate(in);
        const Nmos::AudioReceiver_t receiver = MakeAudioReceiver(in);
        const bool tagsOnly = in.Bool();
        const bool force = in.Bool();
        HostCall("UpdateAudioReceiver", [&] { m_host.UpdateAudioReceiver(op, receiver, tagsOnly, force); });
        break;
    }
    case 10: {
        const Nmos::Update_e op = MakeUpdate(in);
        const Nmos::AncReceiver_t receiver = MakeAncReceiver(in);
        const bool tagsOnly = in.Bool();
        HostCall("UpdateAncReceiver", [&] { m_host.UpdateAncReceiver(op, receiver, tagsOnly); });
        break;
    }
    case 11: {
        const Nmos::Update_e op = MakeUpdate(in);
        const Nmos::Input_t input = MakeInput(in);
        HostCall("UpdateIs11Input", [&] { m_host.UpdateIs11Input(op, input); });
        break;
    }
    case 12: {
        const Nmos::Update_e op = MakeUpdate(in);
        const Nmos::Output_t output = MakeOutput(in);
        HostCall("UpdateIs11Output", [&] { m_host.UpdateIs11Output(op, output); });
        break;
    }
    case 13:
        Start(false);
        break;
    case 14:
        Start(true);
        break;
    case 15:
        if (HostCall("StopNmos", [&] { result = m_host.StopNmos(); }) && !result)
            Fail("StopNmos returned false");
        break;
    case 16: {
        const NmosBroadcaster::PtpStatus_t status = MakePtpStatus(in);
        HostCall("SetPtpStatus", [&] { m_host.SetPtpStatus(status); });
        break;
    }
    case 17: {
        const std::string sender = in.Text();
        std::set<std::pair<std::string, std::string>> didSdid;
        for (size_t n = in.Below(6); n > 0; --n) {
            std::string did = in.Text();
            didSdid.emplace(std::move(did), in.Text());
        }
        HostCall("UpdateAncDidSdid", [&] { m_host.UpdateAncDidSdid(sender, didSdid); });
        break;
    }
    case 18: {
        const std::string sender = in.Text();
        const unsigned char vpid = in.Byte();
        HostCall("UpdateAncVpid", [&] { m_host.UpdateAncVpid(sender, vpid); });
        break;
    }
    case 19: {
        const std::string peer = in.Text();
        const std::string resource = in.Text();
        const std::string receiver = in.Text();
        const bool flag = in.Bool();
        HostCall("ConnectToPeerSender", [&] { m_host.ConnectToPeerSender(peer, resource, receiver, flag); });
        break;
    }
    case 20: {
        const std::string peer = in.Text();
        const std::string resource = in.Text();
        const std::string sender = in.Text();
        HostCall("ConnectToPeerReceiver", [&] { m_host.ConnectToPeerReceiver(peer, resource, sender); });
        break;
    }
    case 21: {
        const std::string name = in.Text();
        if (in.Bool())
            HostCall("DisconnectToPeerSender", [&] { m_host.DisconnectToPeerSender(name); });
        else
            HostCall("DisconnectToPeerReceiver", [&] { m_host.DisconnectToPeerReceiver(name); });
        break;
    }
    case 22: {
        const std::string sender = in.Text();
        const std::string status = in.Text();
        HostCall("SetSenderIpmxConnectionStatus", [&] { m_host.SetSenderIpmxConnectionStatus(sender, status); });
        break;
    }
    case 23: {
        const bool null = in.Bool();
        const std::string path = in.Text();
        HostCall("InitializeBaseEdidPaths", [&] { m_host.InitializeBaseEdidPaths(null ? nullptr : path.c_str()); });
        break;
    }
    case 24: {
        const std::string input = in.Text();
        const std::string path = in.Text();
        HostCall("SetInputEffectiveEdidFile", [&] { m_host.SetInputEffectiveEdidFile(input, path); });
        break;
    }
    case 25: {
        NmosBroadcaster::NmosStatus_t status;
        HostCall("GetNmosStatus", [&] { result = m_host.GetNmosStatus(status); });
        if (result != status.heartbeat)
            Fail("GetNmosStatus result differs from its heartbeat flag");
        break;
    }
    case 26: {
        const Nmos::NmosLogLevel level = in.Enum({Nmos::LOG_DEBUG, Nmos::LOG_INFO, Nmos::LOG_WARNING,
                                                  Nmos::LOG_ERROR, Nmos::LOG_NONE});
        HostCall("SetNmosLogLevel", [&] { m_host.SetNmosLogLevel(level); });
        break;
    }
    case 27: {
        // The path stays in the private directory; only the limit is fuzzed.
        const long limit = static_cast<long>(in.I32());
        if (in.Bool())
            HostCall("EnableLibNmosPrintFunc",
                     [&] { m_host.EnableLibNmosPrintFunc(Environment::Get().LogPath(), limit); });
        else
            HostCall("DisableLibNmosPrintFunc", [&] { m_host.DisableLibNmosPrintFunc(); });
        break;
    }
    default: {
        const NmosBroadcaster::InfoFunctor functor(&CountingSubscriber::OnInfo, &m_subscriber);
        if (in.Bool())
            HostCall("SubscribeInfo", [&] { m_host.SubscribeInfo(functor); });
        else
            HostCall("UnsubscribeInfo", [&] { m_host.UnsubscribeInfo(functor); });
        break;
    }
    }
}

// Whatever the session did, the broadcaster still stops, accepts and
// forgets a plain record, and reports no heartbeat once stopped.
void Session::CheckStillWorks()
{
    bool result = false;
    if (!HostCall("StopNmos", [&] { result = m_host.StopNmos(); }) || !result)
        Fail("StopNmos failed after the session");
    NmosBroadcaster::NmosStatus_t status;
    if (m_host.GetNmosStatus(status))
        Fail("heartbeat reported after StopNmos");

    Nmos::VideoSender_t probe;
    probe.device = "probe-device";
    probe.label = std::string("\x01probe-sender", 13);
    m_host.UpdateVideoSender(Nmos::UPDATE_REMOVE, probe, false, false);
    if (!m_host.UpdateVideoSender(Nmos::UPDATE_ADD, probe, false, false))
        Fail("a plain video sender was refused after the session");
    probe.tags["probe"] = {"1"};
    if (!m_host.UpdateVideoSender(Nmos::UPDATE_MODIFY, probe, true, false))
        Fail("a plain modify was refused after the session");
    if (!m_host.UpdateVideoSender(Nmos::UPDATE_REMOVE, probe, false, false))
        Fail("a plain remove was refused after the session");
    if (BroadcasterTestPeer::Started(*m_owner))
        Fail("still started after StopNmos");
}

} // namespace

int RunHostOperations(const uint8_t* data, size_t size)
{
    Environment::Get();
    FuzzInput in(data, size);
    {
        Session session;
        for (size_t steps = 0; steps < kMaxSteps && !in.AtEnd(); ++steps)
            session.Step(in);
        session.CheckStillWorks();
    } // the destructor stops the node as the host's release does
    CheckConfigFiles(Environment::Get().ConfigDir());
    return 0;
}

} // namespace fuzz
