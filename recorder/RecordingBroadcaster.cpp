/*
 * Wraps the real broadcaster, passes each host call on to it unchanged and records the call with
 * its arguments, result and duration. Most methods build their arguments as JSON and hand Record a
 * lambda that makes the real call; Record times it and passes the outcome to Finish, which queues
 * one "call" line. Statuses take another path: the constructor subscribes four static handlers to
 * the real broadcaster, and these queue each status as it arrives. As a call is recorded only
 * after it has returned, statuses raised during it come before its line.
 */
#include "recorder/RecordingBroadcaster.h"

#include "records/RecordWriters.h"
#include "model/ConfigFileNames.h"
#include "recorder/Sha256.h"

#include <cxxabi.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace vantoro {
namespace recorder {

namespace {

using B = Nmos::NmosBroadcaster;

// The files StartNmos writes, in its order.
int64_t NowUs()
{
    // Steady time with no meaningful zero: use it only for differences, as Finish does for
    // duration_us.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives the readable form of a type name, such as "std::runtime_error" for "St13runtime_error", or
// the name itself when it cannot be demangled.
std::string Demangle(const char* name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && demangled ? demangled : name;
    // __cxa_demangle allocates its result with malloc, so it is released with free, which accepts
    // null as well.
    std::free(demangled);
    return text;
}

// The exception being handled, as nmos-host reports one.
Json CurrentException()
{
    Json json = Json::object();
    try {
        // Rethrows the active exception to sort it by type. Call this function only inside a catch
        // block, because a bare throw with no active exception ends the process.
        throw;
    } catch (const std::exception& e) {
        // typeid looks through the reference, so the thrown class is named and not std::exception.
        json["type"] = Demangle(typeid(e).name());
        json["what"] = e.what();
    } catch (...) {
        // Reached by values not derived from std::exception: throw 42 gives type "int" and an
        // empty "what". The type can be null for an exception from another language's runtime.
        const std::type_info* type = abi::__cxa_current_exception_type();
        json["type"] = type ? Demangle(type->name()) : "unknown";
        json["what"] = "";
    }
    return json;
}

// Starts the arguments shared by the Update calls, "op" and then "record"; callers add their flags
// after these. It needs a ToJson overload for the record type.
template <class R>
Json UpdateArgs(Nmos::Update_e op, const R& record)
{
    Json args = Json::object();
    args["op"] = nmoshost::EnumJson(op);
    args["record"] = nmoshost::ToJson(record);
    return args;
}

// Makes an object with one string member, to which callers can add further arguments.
Json Text(const char* name, const std::string& value) { return Json::object({{name, value}}); }

} // namespace

// Takes ownership of inner only when construction succeeds. If a subscription throws, the
// destructor does not run and CreateRecordingBroadcaster deletes inner itself. The handlers
// receive this as a raw pointer, so the object must stay at its address for as long as inner
// lives.
RecordingBroadcaster::RecordingBroadcaster(Nmos::NmosBroadcaster* inner, std::shared_ptr<Recording> recording,
                                           unsigned number, void (*onDestroyed)())
    : m_inner(inner), m_recording(std::move(recording)), m_number(number), m_onDestroyed(onDestroyed),
      m_configDir("/var/opt/vantoro/config/json/")
{
    // Subscribed before the host can subscribe anything: the plug-in calls
    // its oldest subscriber first, so a status is recorded before the
    // host's subscribers see it.
    m_inner->SubscribeInfo(InfoFunctor(&OnInfo, this));
    m_inner->SubscribeP2pUpdate(P2pFunctor(&OnP2p, this));
    m_inner->SubscribePrivateCtl(PrivateCtlFunctor(&OnPrivateCtl, this));
    m_inner->SubscribeIs11Constraints(Is11ConstraintsFunctor(&OnIs11Constraints, this));
}

RecordingBroadcaster::~RecordingBroadcaster()
{
    // Taken first so that the "destroy" line's duration covers the real broadcaster's destruction,
    // including the stop of a running node.
    const int64_t start = NowUs();
    // The plug-in's destructor stops a running node; no status arrives
    // after it has returned.
    delete m_inner;
    // Needs m_recording, so it comes after the delete, when the last status has been queued, and
    // before the reset.
    Finish("destroy", Json::object(), nullptr, nullptr, Files::None, start, nullptr);
    // Given up before the callback, since Release drops the shared recording when the last
    // broadcaster goes and expects its own reference to be the one that ends it.
    m_recording.reset();
    if (m_onDestroyed)
        m_onDestroyed();
}

// Changes only where FileHashes looks; the real broadcaster is not told.
void RecordingBroadcaster::SetConfigDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(m_configDirMutex);
    // Names are appended directly to the directory, so "/tmp/json" becomes "/tmp/json/". An empty
    // string stays empty, which makes the paths relative to the working directory.
    m_configDir = dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

// Runs call, records it and returns its result or rethrows its exception, so the host sees what
// the real broadcaster did. The arguments are already JSON by then and show the values as they
// were before the call.
template <class Call>
auto RecordingBroadcaster::Record(const char* op, Json args, Files files, Call call) -> decltype(call())
{
    using Result = decltype(call());
    const int64_t start = NowUs();
    try {
        // A void result cannot be stored in a variable, so such calls take their own branch and
        // are recorded with a null result.
        if constexpr (std::is_void<Result>::value) {
            call();
            Finish(op, std::move(args), nullptr, nullptr, files, start, nullptr);
        } else {
            Result result = call();
            Finish(op, std::move(args), result, nullptr, files, start, nullptr);
            return result;
        }
    } catch (...) {
        // When call itself threw, args has not been moved from yet and is still complete here.
        Finish(op, std::move(args), nullptr, nullptr, files, start, CurrentException());
        // Rethrows the original exception object, so the host can still catch it by its own type.
        throw;
    }
}

// Builds the "call" line. A null out or exception means there is none and leaves the member away,
// while "result" is written even when null, so a void call and a throwing call differ by
// "exception".
void RecordingBroadcaster::Finish(const char* op, Json args, Json result, Json out, Files files, int64_t startUs,
                                  Json exception)
{
    Json members = Json::object();
    members["broadcaster"] = m_number;
    // Keep "op" directly before "args": Recording::KeepSetup finds the start call by that sequence
    // in the finished line.
    members["op"] = op;
    members["args"] = std::move(args);
    members["result"] = std::move(result);
    if (!out.is_null())
        members["out"] = std::move(out);
    if (!exception.is_null())
        members["exception"] = std::move(exception);
    if (files == Files::After) {
        std::string dir;
        {
            // The lock is held only for the copy, so a SetConfigDir from another thread does not
            // wait while files are hashed.
            std::lock_guard<std::mutex> lock(m_configDirMutex);
            dir = m_configDir;
        }
        members["config_dir"] = dir;
        members["files"] = FileHashes();
    }
    members["duration_us"] = NowUs() - startUs;
    m_recording->Event("call", std::move(members));
}

// Host thread, after the call; reads the files the call has just written.
Json RecordingBroadcaster::FileHashes() const
{
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(m_configDirMutex);
        dir = m_configDir;
    }
    Json files = Json::array();
    // Each name gets an entry in the list's order, even when its file is missing, so recordings
    // can be compared entry by entry.
    for (const std::string& name : Nmos::ConfigFileNames()) {
        const std::string path = dir + name;
        Json entry = Json::object();
        entry["name"] = name;
        struct stat st;
        // A file that cannot be found or hashed gets null for both size and hash; a size never
        // stands without its hash.
        const std::optional<std::string> hash = stat(path.c_str(), &st) == 0 ? Sha256OfFile(path) : std::nullopt;
        entry["size"] = hash ? Json(static_cast<int64_t>(st.st_size)) : Json(nullptr);
        entry["sha256"] = hash ? Json(*hash) : Json(nullptr);
        files.push_back(std::move(entry));
    }
    return files;
}

// Runs on whichever thread the plug-in delivers statuses from. self is the pointer given in the
// constructor, and the only work done here is to queue a copy, as in the three handlers below.
void RecordingBroadcaster::OnInfo(void* self, const ResourceStatus_t& status)
{
    auto* b = static_cast<RecordingBroadcaster*>(self);
    b->m_recording->Status(b->m_number, status);
}

void RecordingBroadcaster::OnP2p(void* self, const P2pStatus_t& status)
{
    auto* b = static_cast<RecordingBroadcaster*>(self);
    b->m_recording->Status(b->m_number, status);
}

void RecordingBroadcaster::OnPrivateCtl(void* self, const PrivateCtlStatus_t& status)
{
    auto* b = static_cast<RecordingBroadcaster*>(self);
    b->m_recording->Status(b->m_number, status);
}

void RecordingBroadcaster::OnIs11Constraints(void* self, const Is11ConstraintsStatus_t& status)
{
    auto* b = static_cast<RecordingBroadcaster*>(self);
    b->m_recording->Status(b->m_number, status);
}

// The op name "start" is what ends the set-up kept by Recording, so the two must change together.
// The configuration files are hashed even when the start returns false or throws.
bool RecordingBroadcaster::StartNmos()
{
    return Record("start", Json::object(), Files::After, [&] { return m_inner->StartNmos(); });
}

bool RecordingBroadcaster::StopNmos()
{
    return Record("stop", Json::object(), Files::None, [&] { return m_inner->StopNmos(); });
}

// The whole configuration is written out, so each field that ToJson covers appears in the
// recording as the host passed it.
bool RecordingBroadcaster::SetGeneralConfig(const Nmos::GeneralConfig_t& config)
{
    return Record("set_general_config", Json::object({{"config", nmoshost::ToJson(config)}}), Files::None,
                  [&] { return m_inner->SetGeneralConfig(config); });
}

bool RecordingBroadcaster::UpdateDevice(Nmos::Update_e op, const Nmos::Device_t& device, bool pushTags)
{
    Json args = UpdateArgs(op, device);
    // Added after "op" and "record", which gives args such as
    // {"op":...,"record":{...},"push_tags":true}.
    args["push_tags"] = pushTags;
    return Record("update_device", std::move(args), Files::None,
                  [&] { return m_inner->UpdateDevice(op, device, pushTags); });
}

// Has no operation to record, so the arguments are built here without UpdateArgs and hold only
// "record".
bool RecordingBroadcaster::UnregisterDevice(const Nmos::Device_t& device)
{
    return Record("unregister_device", Json::object({{"record", nmoshost::ToJson(device)}}), Files::None,
                  [&] { return m_inner->UnregisterDevice(device); });
}

bool RecordingBroadcaster::UpdateVideoSender(Nmos::Update_e op, const Nmos::VideoSender_t& sender, bool tagsOnly,
                                             bool forceUpdate)
{
    // The sender is converted before the real call, so its recorded state is the one the host
    // passed in.
    Json args = UpdateArgs(op, sender);
    args["tags_only"] = tagsOnly;
    args["force_update"] = forceUpdate;
    return Record("update_video_sender", std::move(args), Files::None,
                  [&] { return m_inner->UpdateVideoSender(op, sender, tagsOnly, forceUpdate); });
}

bool RecordingBroadcaster::UpdateAudioSender(Nmos::Update_e op, const Nmos::AudioSender_t& sender, bool tagsOnly,
                                             bool forceUpdate)
{
    Json args = UpdateArgs(op, sender);
    args["tags_only"] = tagsOnly;
    args["force_update"] = forceUpdate;
    return Record("update_audio_sender", std::move(args), Files::None,
                  [&] { return m_inner->UpdateAudioSender(op, sender, tagsOnly, forceUpdate); });
}

// Unlike the video and audio versions this call has no force flag, so its line has no
// "force_update". The same holds for UpdateAncReceiver.
bool RecordingBroadcaster::UpdateAncSender(Nmos::Update_e op, const Nmos::AncSender_t& sender, bool tagsOnly)
{
    Json args = UpdateArgs(op, sender);
    args["tags_only"] = tagsOnly;
    return Record("update_anc_sender", std::move(args), Files::None,
                  [&] { return m_inner->UpdateAncSender(op, sender, tagsOnly); });
}

bool RecordingBroadcaster::UpdateVideoReceiver(Nmos::Update_e op, const Nmos::VideoReceiver_t& receiver,
                                               bool tagsOnly, bool forceUpdate)
{
    Json args = UpdateArgs(op, receiver);
    args["tags_only"] = tagsOnly;
    args["force_update"] = forceUpdate;
    return Record("update_video_receiver", std::move(args), Files::None,
                  [&] { return m_inner->UpdateVideoReceiver(op, receiver, tagsOnly, forceUpdate); });
}

bool RecordingBroadcaster::UpdateAudioReceiver(Nmos::Update_e op, const Nmos::AudioReceiver_t& receiver,
                                               bool tagsOnly, bool forceUpdate)
{
    Json args = UpdateArgs(op, receiver);
    args["tags_only"] = tagsOnly;
    args["force_update"] = forceUpdate;
    return Record("update_audio_receiver", std::move(args), Files::None,
                  [&] { return m_inner->UpdateAudioReceiver(op, receiver, tagsOnly, forceUpdate); });
}

bool RecordingBroadcaster::UpdateAncReceiver(Nmos::Update_e op, const Nmos::AncReceiver_t& receiver, bool tagsOnly)
{
    Json args = UpdateArgs(op, receiver);
    args["tags_only"] = tagsOnly;
    return Record("update_anc_receiver", std::move(args), Files::None,
                  [&] { return m_inner->UpdateAncReceiver(op, receiver, tagsOnly); });
}

// Inputs and outputs have no flags, so what UpdateArgs returns is already the full argument
// object.
bool RecordingBroadcaster::UpdateIs11Input(Nmos::Update_e op, const Nmos::Input_t& input)
{
    return Record("update_is11_input", UpdateArgs(op, input), Files::None,
                  [&] { return m_inner->UpdateIs11Input(op, input); });
}

bool RecordingBroadcaster::UpdateIs11Output(Nmos::Update_e op, const Nmos::Output_t& output)
{
    return Record("update_is11_output", UpdateArgs(op, output), Files::None,
                  [&] { return m_inner->UpdateIs11Output(op, output); });
}

// Besides StartNmos the only call recorded with file hashes, so a recording shows whether the
// configuration files differ between the two.
bool RecordingBroadcaster::ReRegister()
{
    return Record("re_register", Json::object(), Files::After, [&] { return m_inner->ReRegister(); });
}

// The host's functor goes straight to the real broadcaster, so statuses reach the host without
// passing through this class. They are recorded once, by the constructor's own subscription,
// however many subscribers the host adds. The line shows that the call was made but not which
// functor it carried.
void RecordingBroadcaster::SubscribeInfo(const InfoFunctor& functor)
{
    Record("subscribe_info", Json::object(), Files::None, [&] { m_inner->SubscribeInfo(functor); });
}

// Removes only the functor the host names; the recorder's own subscription stays, and statuses go
// on being recorded.
void RecordingBroadcaster::UnsubscribeInfo(const InfoFunctor& functor)
{
    Record("unsubscribe_info", Json::object(), Files::None, [&] { m_inner->UnsubscribeInfo(functor); });
}

void RecordingBroadcaster::SubscribeP2pUpdate(const P2pFunctor& functor)
{
    Record("subscribe_p2p_update", Json::object(), Files::None, [&] { m_inner->SubscribeP2pUpdate(functor); });
}

void RecordingBroadcaster::UnsubscribeP2pUpdate(const P2pFunctor& functor)
{
    Record("unsubscribe_p2p_update", Json::object(), Files::None, [&] { m_inner->UnsubscribeP2pUpdate(functor); });
}

void RecordingBroadcaster::SubscribePrivateCtl(const PrivateCtlFunctor& functor)
{
    Record("subscribe_private_ctl", Json::object(), Files::None, [&] { m_inner->SubscribePrivateCtl(functor); });
}

void RecordingBroadcaster::UnsubscribePrivateCtl(const PrivateCtlFunctor& functor)
{
    Record("unsubscribe_private_ctl", Json::object(), Files::None,
           [&] { m_inner->UnsubscribePrivateCtl(functor); });
}

void RecordingBroadcaster::SubscribeIs11Constraints(const Is11ConstraintsFunctor& functor)
{
    Record("subscribe_is11_constraints", Json::object(), Files::None,
           [&] { m_inner->SubscribeIs11Constraints(functor); });
}

void RecordingBroadcaster::UnsubscribeIs11Constraints(const Is11ConstraintsFunctor& functor)
{
    Record("unsubscribe_is11_constraints", Json::object(), Files::None,
           [&] { m_inner->UnsubscribeIs11Constraints(functor); });
}

// Does by hand what Record does, because the answer comes back through the reference parameter and
// Record has no way to fill "out".
bool RecordingBroadcaster::GetNmosStatus(NmosStatus_t& status)
{
    const int64_t start = NowUs();
    bool result = false;
    try {
        result = m_inner->GetNmosStatus(status);
    } catch (...) {
        // The status may be half filled after an exception, so no "out" is recorded.
        Finish("get_nmos_status", Json::object(), nullptr, nullptr, Files::None, start, CurrentException());
        throw;
    }
    // "out" is written whatever the result, so a false return still shows the heartbeat value the
    // host was left with.
    Finish("get_nmos_status", Json::object(), result, Json::object({{"heartbeat", status.heartbeat}}), Files::None,
           start, nullptr);
    return result;
}

void RecordingBroadcaster::SetPtpStatus(const PtpStatus_t& status)
{
    Json args = Json::object();
    args["locked"] = status.locked;
    args["gmid"] = status.gmid;
    Record("set_ptp_status", std::move(args), Files::None, [&] { m_inner->SetPtpStatus(status); });
}

void RecordingBroadcaster::UpdateAncDidSdid(const std::string& sender,
                                            const std::set<std::pair<std::string, std::string>>& didSdid)
{
    // Becomes an array of two-element arrays in the set's sorted order: the pairs ("61","02") and
    // ("41","05") give [["41","05"],["61","02"]]. An empty set gives an empty array.
    Json pairs = Json::array();
    for (const auto& pair : didSdid)
        pairs.push_back(Json::array({pair.first, pair.second}));
    Json args = Text("sender", sender);
    args["did_sdid"] = std::move(pairs);
    Record("update_anc_did_sdid", std::move(args), Files::None, [&] { m_inner->UpdateAncDidSdid(sender, didSdid); });
}

void RecordingBroadcaster::UpdateAncVpid(const std::string& sender, unsigned char vpid)
{
    Json args = Text("sender", sender);
    // An unsigned char is stored as a number and not as a character, so 0x89 is recorded as 137.
    args["vpid"] = vpid;
    Record("update_anc_vpid", std::move(args), Files::None, [&] { m_inner->UpdateAncVpid(sender, vpid); });
}

bool RecordingBroadcaster::ConnectToPeerSender(const std::string& peer, const std::string& peerResource,
                                               const std::string& receiver, bool flag)
{
    // The four parameters are recorded under their own names, so a false "flag" is still visible
    // in the line.
    Json args = Text("peer", peer);
    args["peer_resource"] = peerResource;
    args["receiver"] = receiver;
    args["flag"] = flag;
    return Record("connect_to_peer_sender", std::move(args), Files::None,
                  [&] { return m_inner->ConnectToPeerSender(peer, peerResource, receiver, flag); });
}

// Returns nothing, so the line has a null result; only an "exception" member would show a failure.
void RecordingBroadcaster::DisconnectToPeerSender(const std::string& receiver)
{
    Record("disconnect_to_peer_sender", Text("receiver", receiver), Files::None,
           [&] { m_inner->DisconnectToPeerSender(receiver); });
}

bool RecordingBroadcaster::ConnectToPeerReceiver(const std::string& peer, const std::string& peerResource,
                                                 const std::string& sender)
{
    Json args = Text("peer", peer);
    args["peer_resource"] = peerResource;
    args["sender"] = sender;
    return Record("connect_to_peer_receiver", std::move(args), Files::None,
                  [&] { return m_inner->ConnectToPeerReceiver(peer, peerResource, sender); });
}

void RecordingBroadcaster::DisconnectToPeerReceiver(const std::string& sender)
{
    Record("disconnect_to_peer_receiver", Text("sender", sender), Files::None,
           [&] { m_inner->DisconnectToPeerReceiver(sender); });
}

void RecordingBroadcaster::EnableLibNmosPrintFunc(const std::string& path, long sizeLimit)
{
    // Records the request alone; what is then printed is not part of this line.
    Json args = Text("path", path);
    args["size_limit"] = sizeLimit;
    Record("enable_lib_nmos_print_func", std::move(args), Files::None,
           [&] { m_inner->EnableLibNmosPrintFunc(path, sizeLimit); });
}

void RecordingBroadcaster::DisableLibNmosPrintFunc()
{
    Record("disable_lib_nmos_print_func", Json::object(), Files::None, [&] { m_inner->DisableLibNmosPrintFunc(); });
}

void RecordingBroadcaster::SetNmosLogLevel(Nmos::NmosLogLevel level)
{
    // The level goes through EnumJson like the operations in UpdateArgs, so enums are written in
    // one way throughout.
    Record("set_nmos_log_level", Json::object({{"level", nmoshost::EnumJson(level)}}), Files::None,
           [&] { m_inner->SetNmosLogLevel(level); });
}

void RecordingBroadcaster::InitializeBaseEdidPaths(const char* path)
{
    // A null path is recorded as JSON null, since a string must not be built from a null pointer.
    // The real broadcaster still receives the null itself.
    Record("initialize_base_edid_paths", Json::object({{"path", path ? Json(path) : Json(nullptr)}}), Files::None,
           [&] { m_inner->InitializeBaseEdidPaths(path); });
}

void RecordingBroadcaster::SetInputEffectiveEdidFile(const std::string& input, const std::string& path)
{
    // Only the path is recorded, not the content of the file it names.
    Json args = Text("input", input);
    args["path"] = path;
    Record("set_input_effective_edid_file", std::move(args), Files::None,
           [&] { m_inner->SetInputEffectiveEdidFile(input, path); });
}

void RecordingBroadcaster::SetSenderIpmxConnectionStatus(const std::string& sender, const std::string& status)
{
    // The status is the host's own text and is recorded as given; bytes that are not UTF-8 are
    // replaced only in the recording, when the line is formatted.
    Json args = Text("sender", sender);
    args["status"] = status;
    Record("set_sender_ipmx_connection_status", std::move(args), Files::None,
           [&] { m_inner->SetSenderIpmxConnectionStatus(sender, status); });
}

} // namespace recorder
} // namespace vantoro
