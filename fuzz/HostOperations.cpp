#include "fuzz/FuzzTargets.h"

#include "connection/NodeSpelling.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Harness.h"
#include "fuzz/HostRecords.h"
#include "tests/support/BroadcasterTestPeer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <string>
#include <utility>

// Bytes to a host session: records with arbitrary contents, added, modified
// and removed in any order, with starts, stops and re-registrations in
// between, and the runtime operations on whatever name the input gives.
// Two targets: host_operations, whose starts bring a node up, and
// host_registry, which never starts one: where the first starts, it writes
// one configuration file, chosen by the next byte, as the start would
// (the runtime operations then find no node). Writing the thirteen files of
// a start costs many times what the rest of an input does.

namespace fuzz {
// Serves only as the template argument that selects the specialization below, so a declaration
// without a definition is enough.
struct RegistryMapsTag;
}

// The registry maps of every kind, for the registry checks.
template <>
class Nmos::TestAccess<fuzz::RegistryMapsTag> {
public:
    using B = VantoroNmosBroadcaster;
    // These accessors return the live maps, not copies, and take no lock. RegistryStep depends on
    // that: the reference it gets before the call shows the effect of the call afterwards.
    static const std::map<std::string, Device_t>& Devices(const B& b) { return b.m_devices; }
    static const std::map<std::string, VideoSender_t>& VideoSenders(const B& b) { return b.m_videoSenders; }
    static const std::map<std::string, AudioSender_t>& AudioSenders(const B& b) { return b.m_audioSenders; }
    static const std::map<std::string, AncSender_t>& AncSenders(const B& b) { return b.m_ancSenders; }
    static const std::map<std::string, VideoReceiver_t>& VideoReceivers(const B& b) { return b.m_videoReceivers; }
    static const std::map<std::string, AudioReceiver_t>& AudioReceivers(const B& b) { return b.m_audioReceivers; }
    static const std::map<std::string, AncReceiver_t>& AncReceivers(const B& b) { return b.m_ancReceivers; }
    static const std::map<std::string, Input_t>& Inputs(const B& b) { return b.m_inputs; }
    static const std::map<std::string, Output_t>& Outputs(const B& b) { return b.m_outputs; }

    // One of the thirteen writers of a start, in the order the start calls
    // them; the file is replaced at once.
    static constexpr size_t kWriters = 13;
    static const char* WriterName(size_t index) { return Writers()[index].name; }
    static void Write(B& b, size_t index) { (b.*Writers()[index].write)(); }

    // Back to the state of a new broadcaster, once stopped: no record, no
    // snapshot, the default general configuration, no names from a listing.
    static void Forget(B& b)
    {
        b.m_videoSenders.clear();
        b.m_audioSenders.clear();
        b.m_ancSenders.clear();
        {
            std::lock_guard<std::mutex> lock(b.m_devicesMutex);
            b.m_devices.clear();
        }
        {
            std::unique_lock<std::shared_mutex> lock(b.m_nodeStateMutex);
            b.m_deviceResourceNames.clear();
        }
        b.m_videoFormats.clear();
        b.m_audioFormats.clear();
        b.m_videoSenderConnections.clear();
        b.m_audioSenderConnections.clear();
        b.m_ancSenderConnections.clear();
        b.m_videoReceivers.clear();
        b.m_audioReceivers.clear();
        b.m_ancReceivers.clear();
        b.m_inputs.clear();
        b.m_outputs.clear();
        b.m_effectiveEdidFiles.clear();
        b.m_videoReceiverConnections.clear();
        b.m_audioReceiverConnections.clear();
        b.m_ancReceiverConnections.clear();
        b.m_generalConfig = GeneralConfig_t();
        b.m_resourceNames.clear();
        b.ClearSenderReceiverResourceNames();
    }

private:
    struct Writer {
        const char* name;
        bool (B::*write)();
    };
    static const Writer* Writers()
    {
        static const Writer writers[kWriters] = {
            {"CreateNodeJson", &B::CreateNodeJson},
            {"CreateDeviceJson", &B::CreateDeviceJson},
            {"CreateSourceJson", &B::CreateSourceJson},
            {"CreateFlowJson", &B::CreateFlowJson},
            {"CreateSenderJson", &B::CreateSenderJson},
            {"CreateReceiverJson", &B::CreateReceiverJson},
            {"CreateIs11InputJson", &B::CreateIs11InputJson},
            {"CreateIs11OutputJson", &B::CreateIs11OutputJson},
            {"CreateSenderStagedJson", &B::CreateSenderStagedJson},
            {"CreateReceiverStagedJson", &B::CreateReceiverStagedJson},
            {"CreateConfigJson", &B::CreateConfigJson},
            {"CreateProductJson", &B::CreateProductJson},
            {"CreateSystemJson", &B::CreateSystemJson},
        };
        return writers;
    }
};

namespace fuzz {
namespace {

using Maps = Nmos::TestAccess<RegistryMapsTag>;
using Nmos::BroadcasterTestPeer;
using Nmos::NmosBroadcaster;

// A start returns once the node runs (or, here, as soon as it will not);
// an input starts it a few times at most.
constexpr int kMaxStarts = 8;
// Bytes left over after this many steps are ignored, which bounds the time of a long input.
constexpr size_t kMaxSteps = 64;

enum class Mode { WithNode, FilesOnly };

// The count belongs to the process and is not set back between inputs. RunHostOperations therefore
// works with the difference of two readings.
struct CountingSubscriber {
    // Node library thread, no broadcaster lock held; does not throw.
    static void OnInfo(void* self, const NmosBroadcaster::ResourceStatus_t&)
    {
        // Deliveries come from another thread, so the increment has to be atomic. Relaxed order is
        // enough because the count guards no other data.
        static_cast<CountingSubscriber*>(self)->count.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<unsigned long> count{0};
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
        // A name the node could not read whole is refused, not stored.
        if (Nmos::UnreadableByteAt(key) != std::string::npos) {
            if (present || result || map.size() != before)
                Fail(std::string(operation) + ": a name with a NUL byte was added");
            break;
        }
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

// One add, remove or modify of a record kind: the record, then the
// operation's flags (read by update), checked against the registry's
// contract.
template <class Record, class Map, class Update>
void RegistryStep(const char* operation, FuzzInput& in, Record (*make)(FuzzInput&), const Map& map,
                  std::string Record::*key, Update update)
{
    // The input is consumed in a fixed order: operation, record, then the flags inside update.
    // Changing the order gives the same bytes another meaning, so stored inputs would no longer
    // replay the same calls.
    const Nmos::Update_e op = MakeUpdate(in);
    const Record record = make(in);
    // Taken directly before the call, because map is the live registry and changes under it.
    const size_t before = map.size();
    bool result = false;
    const bool returned = HostCall(operation, [&] { result = update(op, record); });
    // A call that raised is counted by HostCall as raised and not here as refused, so no call
    // enters both counts.
    if (returned && !result)
        ++CurrentTally().refused;
    // The member pointer names the field used as the map key: label for senders and receivers,
    // name for devices, inputs and outputs.
    CheckRegistryStep(operation, op, returned, result, before, map, record.*key);
}

// The broadcaster of the whole fuzzing process: each input starts from a
// stopped broadcaster without records and subscriptions (Session's Reset),
// so a start per input costs only the start.
struct Host {
    static Host& Get()
    {
        static Host host;
        return host;
    }
    CountingSubscriber subscriber; // outlives the broadcaster's deliveries
    CheckedFiles checked;          // the files of the directory as last checked
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> owner{Make()};

private:
    static std::unique_ptr<Nmos::VantoroNmosBroadcaster> Make()
    {
        std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = BroadcasterTestPeer::Make(Environment::Get().ConfigDir());
        BroadcasterTestPeer::SetFailedStartReturnsAtOnce(*b, true);
        BroadcasterTestPeer::SetFileOps(*b, &ScratchFileOps());
        return b;
    }
};

class Session {
public:
    explicit Session(Mode mode) : m_mode(mode), m_owner(*Host::Get().owner), m_host(m_owner) {}

    void Step(FuzzInput& in);
    void CheckStillWorks();
    // Leaves the broadcaster as the next input expects it.
    void Reset();
    // Files written since the last check parse, no temporary file is left.
    void CheckFiles();
    // Every file parses, whoever wrote it.
    void CheckAllFiles();

private:
    static const std::string& Dir() { return Environment::Get().ConfigDir(); }
    void Start(bool reRegister);
    void WriteOneFile(FuzzInput& in);

    const Mode m_mode;
    Nmos::VantoroNmosBroadcaster& m_owner;
    NmosBroadcaster& m_host; // the plug-in is driven through the host interface only
    int m_starts = 0;
    int m_subscriptions = 0; // of Host's subscriber, still stored
};

void Session::CheckFiles()
{
    CheckConfigFiles(Dir(), &Host::Get().checked, TakeWrittenConfigFiles());
}

void Session::CheckAllFiles()
{
    TakeWrittenConfigFiles();
    CheckConfigFiles(Dir(), &Host::Get().checked, kAllConfigFiles);
}

void Session::Start(bool reRegister)
{
    // Starts beyond the limit are dropped silently, but the step itself still counts. With a limit
    // of 8, the ninth start of an input makes no call and checks no files.
    if (m_starts >= kMaxStarts)
        return;
    ++m_starts;
    bool result = true;
    // HostCall is true only for a normal return, so false from the host is a finding while a
    // documented exception is let through.
    if (HostCall(reRegister ? "ReRegister" : "StartNmos",
                 [&] { result = reRegister ? m_host.ReRegister() : m_host.StartNmos(); }) &&
        !result)
        Fail("StartNmos/ReRegister returned false");
    // Counts attempts, including those that raised; running below counts only those that left a
    // running node.
    ++CurrentTally().starts;
    const vantoro::nmos::Node* node = BroadcasterTestPeer::Node(m_owner);
    if (node && node->isRunning())
        ++CurrentTally().running;
    // Checks the files while the node may still be up, so a broken write is tied to the start that
    // made it rather than to the end of the input.
    CheckFiles();
}

void Session::WriteOneFile(FuzzInput& in)
{
    const size_t index = in.Below(Maps::kWriters);
    HostCall(Maps::WriterName(index), [&] { Maps::Write(m_owner, index); });
    ++CurrentTally().starts;
    CheckFiles();
}

void Session::Reset()
{
    // Built from the same function and object pointer as the functor in Step, so that it names the
    // same subscription.
    const NmosBroadcaster::InfoFunctor functor(&CountingSubscriber::OnInfo, &Host::Get().subscriber);
    for (; m_subscriptions > 0; --m_subscriptions)
        m_host.UnsubscribeInfo(functor);
    // The stop has to come before Forget, which clears maps that a running node could still be
    // using.
    m_host.StopNmos();
    Maps::Forget(m_owner);
}

void Session::Step(FuzzInput& in)
{
    const Nmos::VantoroNmosBroadcaster& b = m_owner;
    bool result = false;
    const size_t operation = in.Below(32);
    switch (operation) {
    case 0: {
        const Nmos::GeneralConfig_t config = MakeGeneralConfig(in);
        HostCall("SetGeneralConfig", [&] { m_host.SetGeneralConfig(config); });
        break;
    }
    case 1:
    case 2:
        RegistryStep("UpdateDevice", in, &MakeDevice, Maps::Devices(b), &Nmos::Device_t::name,
                     [&](Nmos::Update_e op, const Nmos::Device_t& r) {
                         const bool pushTags = in.Bool();
                         return m_host.UpdateDevice(op, r, pushTags);
                     });
        break;
    case 3: {
        const Nmos::Device_t device = MakeDevice(in);
        HostCall("UnregisterDevice", [&] { m_host.UnregisterDevice(device); });
        break;
    }
    case 4:
    case 5:
        RegistryStep("UpdateVideoSender", in, &MakeVideoSender, Maps::VideoSenders(b), &Nmos::VideoSender_t::label,
                     [&](Nmos::Update_e op, const Nmos::VideoSender_t& r) {
                         const bool tagsOnly = in.Bool();
                         const bool force = in.Bool();
                         return m_host.UpdateVideoSender(op, r, tagsOnly, force);
                     });
        break;
    case 6:
        RegistryStep("UpdateAudioSender", in, &MakeAudioSender, Maps::AudioSenders(b), &Nmos::AudioSender_t::label,
                     [&](Nmos::Update_e op, const Nmos::AudioSender_t& r) {
                         const bool tagsOnly = in.Bool();
                         const bool force = in.Bool();
                         return m_host.UpdateAudioSender(op, r, tagsOnly, force);
                     });
        break;
    case 7:
        RegistryStep("UpdateAncSender", in, &MakeAncSender, Maps::AncSenders(b), &Nmos::AncSender_t::label,
                     [&](Nmos::Update_e op, const Nmos::AncSender_t& r) {
                         const bool tagsOnly = in.Bool();
                         return m_host.UpdateAncSender(op, r, tagsOnly);
                     });
        break;
    case 8:
        RegistryStep("UpdateVideoReceiver", in, &MakeVideoReceiver, Maps::VideoReceivers(b),
                     &Nmos::VideoReceiver_t::label, [&](Nmos::Update_e op, const Nmos::VideoReceiver_t& r) {
                         const bool tagsOnly = in.Bool();
                         const bool force = in.Bool();
                         return m_host.UpdateVideoReceiver(op, r, tagsOnly, force);
                     });
        break;
    case 9:
        RegistryStep("UpdateAudioReceiver", in, &MakeAudioReceiver, Maps::AudioReceivers(b),
                     &Nmos::AudioReceiver_t::label, [&](Nmos::Update_e op, const Nmos::AudioReceiver_t& r) {
                         const bool tagsOnly = in.Bool();
                         const bool force = in.Bool();
                         return m_host.UpdateAudioReceiver(op, r, tagsOnly, force);
                     });
        break;
    case 10:
        RegistryStep("UpdateAncReceiver", in, &MakeAncReceiver, Maps::AncReceivers(b), &Nmos::AncReceiver_t::label,
                     [&](Nmos::Update_e op, const Nmos::AncReceiver_t& r) {
                         const bool tagsOnly = in.Bool();
                         return m_host.UpdateAncReceiver(op, r, tagsOnly);
                     });
        break;
    case 11:
        RegistryStep("UpdateIs11Input", in, &MakeInput, Maps::Inputs(b), &Nmos::Input_t::name,
                     [&](Nmos::Update_e op, const Nmos::Input_t& r) { return m_host.UpdateIs11Input(op, r); });
        break;
    case 12:
        RegistryStep("UpdateIs11Output", in, &MakeOutput, Maps::Outputs(b), &Nmos::Output_t::name,
                     [&](Nmos::Update_e op, const Nmos::Output_t& r) { return m_host.UpdateIs11Output(op, r); });
        break;
    case 13:
    case 14:
        if (m_mode == Mode::FilesOnly)
            WriteOneFile(in);
        else
            Start(operation == 14);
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
        const NmosBroadcaster::InfoFunctor functor(&CountingSubscriber::OnInfo, &Host::Get().subscriber);
        if (in.Bool()) {
            if (HostCall("SubscribeInfo", [&] { m_host.SubscribeInfo(functor); }))
                ++m_subscriptions;
        } else if (HostCall("UnsubscribeInfo", [&] { m_host.UnsubscribeInfo(functor); }) && m_subscriptions > 0) {
            --m_subscriptions;
        }
        break;
    }
    }
}

// Whatever the session did, the broadcaster still stops, accepts and
// forgets a plain record, and reports no heartbeat once stopped.
void Session::CheckStillWorks()
{
    bool result = false;
    // Here an exception is a finding as well, even one that HostCall accepts during the steps.
    if (!HostCall("StopNmos", [&] { result = m_host.StopNmos(); }) || !result)
        Fail("StopNmos failed after the session");
    NmosBroadcaster::NmosStatus_t status;
    if (m_host.GetNmosStatus(status))
        Fail("heartbeat reported after StopNmos");

    Nmos::VideoSender_t probe;
    probe.device = "probe-device";
    // The explicit length of 13 covers the control byte and the twelve characters after it. The
    // escape ends before the p, which is not a hexadecimal digit.
    probe.label = std::string("\x01probe-sender", 13);
    // The result is ignored on purpose: the input may have stored this very label, and the add
    // below would then be refused as a duplicate.
    m_host.UpdateVideoSender(Nmos::UPDATE_REMOVE, probe, false, false);
    if (!m_host.UpdateVideoSender(Nmos::UPDATE_ADD, probe, false, false))
        Fail("a plain video sender was refused after the session");
    // The tag gives the modify a real change to carry, as the call below sets the tags-only flag.
    probe.tags["probe"] = {"1"};
    if (!m_host.UpdateVideoSender(Nmos::UPDATE_MODIFY, probe, true, false))
        Fail("a plain modify was refused after the session");
    if (!m_host.UpdateVideoSender(Nmos::UPDATE_REMOVE, probe, false, false))
        Fail("a plain remove was refused after the session");
    // Asked last, so it also shows that the add, modify and remove on a stopped broadcaster did
    // not start it.
    if (BroadcasterTestPeer::Started(m_owner))
        Fail("still started after StopNmos");
}

int RunSession(const uint8_t* data, size_t size, Mode mode)
{
    Environment::Get();
    CurrentTally() = Tally();
    FuzzInput in(data, size);
    Session session(mode);
    const unsigned long delivered = Host::Get().subscriber.count.load();
    for (size_t steps = 0; steps < kMaxSteps && !in.AtEnd(); ++steps, ++CurrentTally().steps)
        session.Step(in);
    CurrentTally().deliveries = Host::Get().subscriber.count.load() - delivered;
    session.CheckStillWorks();
    session.Reset();
    session.CheckAllFiles();
    return 0;
}

} // namespace

int RunHostOperations(const uint8_t* data, size_t size)
{
    return RunSession(data, size, Mode::WithNode);
}

int RunHostRegistry(const uint8_t* data, size_t size)
{
    return RunSession(data, size, Mode::FilesOnly);
}

} // namespace fuzz
