// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/StepArgs.h"

#include "records/RecordReaders.h"
#include "host/steps/Subscriber.h"

#include <set>
#include <utility>

// The host operations of Nmos::NmosBroadcaster as scenario steps, by the
// snake-case names of the operations and the names of their arguments.

namespace nmoshost {

namespace {

using B = Nmos::NmosBroadcaster;

CallOutcome Nothing() { return CallOutcome(); }

std::string OpText(Nmos::Update_e op)
{
    for (const auto& entry : EnumTexts<Nmos::Update_e>()) {
        if (entry.second == op)
            return entry.first;
    }
    return "op " + std::to_string(static_cast<int>(op));
}

// op, record and up to two flags, named as the operation names them.
template <class R>
struct Update {
    Nmos::Update_e op = Nmos::UPDATE_ADD;
    R record;
    bool flags[2] = {false, false};
};

template <class R>
Update<R> ReadUpdate(const Value& args, std::vector<const char*> flagNames, Step& step)
{
    Update<R> update;
    StepArgs a(args);
    a.Required("op", update.op);
    a.Required("record", [&update](const Value& value) { ReadRecord(value, update.record); });
    for (std::size_t i = 0; i < flagNames.size(); ++i)
        a.Optional(flagNames[i], update.flags[i]);
    a.Done();
    step.subject = OpText(update.op) + " " + RecordName(update.record);
    return update;
}

// Marks a step whose argument names a resource by the host's name, for
// the check of the scenario.
void Names(Step& step, const std::string& arg, const std::string& name)
{
    if (arg == "sender" || arg == "receiver" || arg == "input") {
        step.hostArg = arg;
        step.hostName = name;
    }
}

void NoArgs(const Value& args)
{
    StepArgs a(args);
    a.Done();
}

// An operation without arguments that returns a result or nothing.
template <bool (B::*Op)()>
void Returning(const Value& args, Step& step)
{
    NoArgs(args);
    step.run = [](B& b, StatusSink&) { return Returned((b.*Op)()); };
}

template <void (B::*Op)()>
void Void(const Value& args, Step& step)
{
    NoArgs(args);
    step.run = [](B& b, StatusSink&) {
        (b.*Op)();
        return Nothing();
    };
}

void SetGeneralConfig(const Value& args, Step& step)
{
    Nmos::GeneralConfig_t config;
    StepArgs a(args);
    a.Required("config", [&config](const Value& value) { ReadRecord(value, config); });
    a.Done();
    step.subject = config.label;
    step.run = [config](B& b, StatusSink&) { return Returned(b.SetGeneralConfig(config)); };
}

void UpdateDevice(const Value& args, Step& step)
{
    const auto u = ReadUpdate<Nmos::Device_t>(args, {"push_tags"}, step);
    step.run = [u](B& b, StatusSink&) { return Returned(b.UpdateDevice(u.op, u.record, u.flags[0])); };
}

void UnregisterDevice(const Value& args, Step& step)
{
    Nmos::Device_t device;
    StepArgs a(args);
    a.Required("record", [&device](const Value& value) { ReadRecord(value, device); });
    a.Done();
    step.subject = device.name;
    step.run = [device](B& b, StatusSink&) { return Returned(b.UnregisterDevice(device)); };
}

// The sender, receiver, input and output updates differ only in their
// record and in how many flags follow it.
template <class R, bool (B::*Op)(Nmos::Update_e, const R&, bool, bool)>
void UpdateWithTwoFlags(const Value& args, Step& step)
{
    const auto u = ReadUpdate<R>(args, {"tags_only", "force_update"}, step);
    step.run = [u](B& b, StatusSink&) { return Returned((b.*Op)(u.op, u.record, u.flags[0], u.flags[1])); };
}

template <class R, bool (B::*Op)(Nmos::Update_e, const R&, bool)>
void UpdateWithTagsOnly(const Value& args, Step& step)
{
    const auto u = ReadUpdate<R>(args, {"tags_only"}, step);
    step.run = [u](B& b, StatusSink&) { return Returned((b.*Op)(u.op, u.record, u.flags[0])); };
}

template <class R, bool (B::*Op)(Nmos::Update_e, const R&)>
void UpdateWithoutFlags(const Value& args, Step& step)
{
    const auto u = ReadUpdate<R>(args, {}, step);
    step.run = [u](B& b, StatusSink&) { return Returned((b.*Op)(u.op, u.record)); };
}

// Subscribing and unsubscribing the simulator's own subscriber of a list.
template <class F, F (StatusSink::*Make)(), void (B::*Op)(const F&)>
void Subscription(const Value& args, Step& step)
{
    NoArgs(args);
    step.run = [](B& b, StatusSink& sink) {
        (b.*Op)((sink.*Make)());
        return Nothing();
    };
}

void GetNmosStatus(const Value& args, Step& step)
{
    NoArgs(args);
    step.run = [](B& b, StatusSink&) {
        B::NmosStatus_t status;
        CallOutcome outcome = Returned(b.GetNmosStatus(status));
        outcome.out = Json::object({{"heartbeat", status.heartbeat}});
        return outcome;
    };
}

void SetPtpStatus(const Value& args, Step& step)
{
    B::PtpStatus_t status;
    StepArgs a(args);
    a.Optional("locked", status.locked);
    a.Optional("gmid", status.gmid);
    a.Done();
    step.subject = status.gmid;
    step.run = [status](B& b, StatusSink&) {
        b.SetPtpStatus(status);
        return Nothing();
    };
}

void UpdateAncDidSdid(const Value& args, Step& step)
{
    std::string sender;
    std::set<std::pair<std::string, std::string>> didSdid;
    StepArgs a(args);
    a.Required("sender", sender);
    a.Optional("did_sdid", [&didSdid](const Value& value) {
        for (const Value& pair : value.Array()) {
            const std::vector<Value> texts = pair.Array(2);
            if (texts.size() != 2)
                pair.Fail("expected a pair of texts such as [\"41\", \"01\"]");
            didSdid.emplace(texts[0].String(), texts[1].String());
        }
    });
    a.Done();
    step.subject = sender;
    Names(step, "sender", sender);
    step.run = [sender, didSdid](B& b, StatusSink&) {
        b.UpdateAncDidSdid(sender, didSdid);
        return Nothing();
    };
}

void ConnectToPeerSender(const Value& args, Step& step)
{
    std::string peer, peerResource, receiver;
    bool flag = false;
    StepArgs a(args);
    a.Required("peer", peer);
    a.Required("peer_resource", peerResource);
    a.Required("receiver", receiver);
    a.Optional("flag", flag);
    a.Done();
    step.subject = receiver;
    Names(step, "receiver", receiver);
    step.run = [=](B& b, StatusSink&) { return Returned(b.ConnectToPeerSender(peer, peerResource, receiver, flag)); };
}

void ConnectToPeerReceiver(const Value& args, Step& step)
{
    std::string peer, peerResource, sender;
    StepArgs a(args);
    a.Required("peer", peer);
    a.Required("peer_resource", peerResource);
    a.Required("sender", sender);
    a.Done();
    step.subject = sender;
    Names(step, "sender", sender);
    step.run = [=](B& b, StatusSink&) { return Returned(b.ConnectToPeerReceiver(peer, peerResource, sender)); };
}

// An operation taking one text argument and returning nothing.
template <void (B::*Op)(const std::string&)>
void OneText(const char* name, const Value& args, Step& step)
{
    std::string text;
    StepArgs a(args);
    a.Required(name, text);
    a.Done();
    step.subject = text;
    Names(step, name, text);
    step.run = [text](B& b, StatusSink&) {
        (b.*Op)(text);
        return Nothing();
    };
}

// A text and a second argument, no result: the second is required unless
// it has a default that the operation accepts.
enum class Second { Required, Optional };

template <class Arg, void (B::*Op)(const std::string&, Arg)>
void TextAnd(const char* first, const char* second, Second need, const Value& args, Step& step)
{
    std::string text;
    typename std::decay<Arg>::type value{};
    StepArgs a(args);
    a.Required(first, text);
    if (need == Second::Required)
        a.Required(second, value);
    else
        a.Optional(second, value);
    a.Done();
    step.subject = text;
    Names(step, first, text);
    step.run = [text, value](B& b, StatusSink&) {
        (b.*Op)(text, value);
        return Nothing();
    };
}

void SetNmosLogLevel(const Value& args, Step& step)
{
    Nmos::NmosLogLevel level = Nmos::LOG_ERROR;
    StepArgs a(args);
    a.Required("level", level);
    a.Done();
    step.run = [level](B& b, StatusSink&) {
        b.SetNmosLogLevel(level);
        return Nothing();
    };
}

// path may be null: the operation takes a C string.
void InitializeBaseEdidPaths(const Value& args, Step& step)
{
    bool null = false;
    std::string path;
    StepArgs a(args);
    a.Required("path", [&](const Value& value) {
        null = value.IsNull();
        if (!null)
            path = value.String();
    });
    a.Done();
    step.subject = null ? "null" : path;
    step.run = [null, path](B& b, StatusSink&) {
        b.InitializeBaseEdidPaths(null ? nullptr : path.c_str());
        return Nothing();
    };
}

using Sink = StatusSink;

} // namespace

const std::vector<StepKind>& HostStepKinds()
{
    static const std::vector<StepKind> kinds = {
        {"start", "", &Returning<&B::StartNmos>},
        {"stop", "", &Returning<&B::StopNmos>},
        {"set_general_config", "config", &SetGeneralConfig},
        {"update_device", "op, record, push_tags", &UpdateDevice},
        {"unregister_device", "record", &UnregisterDevice},
        {"update_video_sender", "op, record, tags_only, force_update",
         &UpdateWithTwoFlags<Nmos::VideoSender_t, &B::UpdateVideoSender>},
        {"update_audio_sender", "op, record, tags_only, force_update",
         &UpdateWithTwoFlags<Nmos::AudioSender_t, &B::UpdateAudioSender>},
        {"update_anc_sender", "op, record, tags_only", &UpdateWithTagsOnly<Nmos::AncSender_t, &B::UpdateAncSender>},
        {"update_video_receiver", "op, record, tags_only, force_update",
         &UpdateWithTwoFlags<Nmos::VideoReceiver_t, &B::UpdateVideoReceiver>},
        {"update_audio_receiver", "op, record, tags_only, force_update",
         &UpdateWithTwoFlags<Nmos::AudioReceiver_t, &B::UpdateAudioReceiver>},
        {"update_anc_receiver", "op, record, tags_only",
         &UpdateWithTagsOnly<Nmos::AncReceiver_t, &B::UpdateAncReceiver>},
        {"update_is11_input", "op, record", &UpdateWithoutFlags<Nmos::Input_t, &B::UpdateIs11Input>},
        {"update_is11_output", "op, record", &UpdateWithoutFlags<Nmos::Output_t, &B::UpdateIs11Output>},
        {"re_register", "", &Returning<&B::ReRegister>},
        {"subscribe_info", "", &Subscription<B::InfoFunctor, &Sink::Info, &B::SubscribeInfo>},
        {"unsubscribe_info", "", &Subscription<B::InfoFunctor, &Sink::Info, &B::UnsubscribeInfo>},
        {"subscribe_p2p_update", "", &Subscription<B::P2pFunctor, &Sink::P2p, &B::SubscribeP2pUpdate>},
        {"unsubscribe_p2p_update", "", &Subscription<B::P2pFunctor, &Sink::P2p, &B::UnsubscribeP2pUpdate>},
        {"subscribe_private_ctl", "", &Subscription<B::PrivateCtlFunctor, &Sink::PrivateCtl, &B::SubscribePrivateCtl>},
        {"unsubscribe_private_ctl", "",
         &Subscription<B::PrivateCtlFunctor, &Sink::PrivateCtl, &B::UnsubscribePrivateCtl>},
        {"subscribe_is11_constraints", "",
         &Subscription<B::Is11ConstraintsFunctor, &Sink::Is11Constraints, &B::SubscribeIs11Constraints>},
        {"unsubscribe_is11_constraints", "",
         &Subscription<B::Is11ConstraintsFunctor, &Sink::Is11Constraints, &B::UnsubscribeIs11Constraints>},
        {"get_nmos_status", "", &GetNmosStatus},
        {"set_ptp_status", "locked, gmid", &SetPtpStatus},
        {"update_anc_did_sdid", "sender, did_sdid ([[DID, SDID], ...])", &UpdateAncDidSdid},
        {"update_anc_vpid", "sender, vpid",
         [](const Value& args, Step& step) {
             TextAnd<unsigned char, &B::UpdateAncVpid>("sender", "vpid", Second::Required, args, step);
         }},
        {"connect_to_peer_sender", "peer, peer_resource, receiver, flag", &ConnectToPeerSender},
        {"disconnect_to_peer_sender", "receiver",
         [](const Value& args, Step& step) { OneText<&B::DisconnectToPeerSender>("receiver", args, step); }},
        {"connect_to_peer_receiver", "peer, peer_resource, sender", &ConnectToPeerReceiver},
        {"disconnect_to_peer_receiver", "sender",
         [](const Value& args, Step& step) { OneText<&B::DisconnectToPeerReceiver>("sender", args, step); }},
        {"enable_lib_nmos_print_func", "path, size_limit",
         [](const Value& args, Step& step) {
             TextAnd<long, &B::EnableLibNmosPrintFunc>("path", "size_limit", Second::Optional, args, step);
         }},
        {"disable_lib_nmos_print_func", "", &Void<&B::DisableLibNmosPrintFunc>},
        {"set_nmos_log_level", "level (DEBUG, INFO, WARNING, ERROR, NONE or a number)", &SetNmosLogLevel},
        {"initialize_base_edid_paths", "path (a text or null)", &InitializeBaseEdidPaths},
        {"set_input_effective_edid_file", "input, path",
         [](const Value& args, Step& step) {
             TextAnd<const std::string&, &B::SetInputEffectiveEdidFile>("input", "path", Second::Required, args,
                                                                        step);
         }},
        {"set_sender_ipmx_connection_status", "sender, status",
         [](const Value& args, Step& step) {
             TextAnd<const std::string&, &B::SetSenderIpmxConnectionStatus>("sender", "status", Second::Required,
                                                                        args, step);
         }},
    };
    return kinds;
}

} // namespace nmoshost
