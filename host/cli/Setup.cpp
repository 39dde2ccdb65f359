// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

#include "host/cli/Setup.h"

#include "host/steps/StepArgs.h"

namespace nmoshost {

namespace {

using B = Nmos::NmosBroadcaster;

// A step of the built-in set-up, parsed like a scenario step.
Step Parsed(const char* name, const Json& args)
{
    // The kinds are searched in table order and the first whose name equals the wanted one is
    // used; the std::string makes this a comparison of text, not of pointers.
    for (const StepKind& kind : HostStepKinds()) {
        if (name != std::string(kind.name))
            continue;
        Step step;
        step.op = name;
        kind.parse(Value(args, "<set-up>", name), step);
        return step;
    }
    // Reached when a name written in SetupSteps is missing from the table. That is a mistake in
    // the program, not in the user's input, hence logic_error.
    throw std::logic_error(std::string("no host step ") + name);
}

// Each record moves into its step.
template <class R, class Add>
void AddEach(std::vector<Step>& steps, const char* op, std::vector<R>& records, Add add)
{
    for (R& record : records) {
        Step step;
        step.op = op;
        // The name has to be read before the next statement, which moves the record away. A record
        // named cam1 gives the subject "add cam1".
        step.subject = "add " + RecordName(record);
        // The closure owns its record, so the step can run long after the device description is
        // gone.
        step.run = [record = std::move(record), add](B& b, StatusSink&) { return Returned(add(b, record)); };
        steps.push_back(std::move(step));
    }
    // Swapping with an empty temporary gives back the vector's storage; clear() would keep the
    // capacity of the moved-from records.
    std::vector<R>().swap(records);
}

} // namespace

// The description is taken by value because its record lists are emptied into the steps.
std::vector<Step> SetupSteps(DeviceDescription device, const Options& options)
{
    std::vector<Step> steps;
    // Reserved at the final size: the steps are not moved as they grow.
    const std::size_t subscriptions = 4;
    // Each flag counts as 0 or 1. With a log level, no log path, a general configuration, one
    // device, two video senders and a start, the sum is 4+1+0+1+1+2+1 = 10. It must be taken
    // before the AddEach calls, which empty the lists.
    steps.reserve(subscriptions + options.hasLogLevel + !options.logPath.empty() + device.hasGeneral +
                  device.devices.size() + device.videoSenders.size() + device.audioSenders.size() +
                  device.ancSenders.size() + device.videoReceivers.size() + device.audioReceivers.size() +
                  device.ancReceivers.size() + device.inputs.size() + device.outputs.size() + !options.noStart);
    for (const char* name :
         {"subscribe_info", "subscribe_p2p_update", "subscribe_private_ctl", "subscribe_is11_constraints"})
        steps.push_back(Parsed(name, Json::object()));
    if (options.hasLogLevel)
        steps.push_back(Parsed("set_nmos_log_level", Json::object({{"level", static_cast<int>(options.logLevel)}})));
    // The size limit goes along with the path; without a path it has no effect here.
    if (!options.logPath.empty())
        steps.push_back(Parsed("enable_lib_nmos_print_func",
                               Json::object({{"path", options.logPath}, {"size_limit", options.logSize}})));
    if (device.hasGeneral) {
        // Copied so that the closure holds the configuration alone and does not refer to the
        // parameter, which ends with this call.
        const Nmos::GeneralConfig_t general = device.general;
        Step step;
        step.op = "set_general_config";
        step.run = [general](B& b, StatusSink&) { return Returned(b.SetGeneralConfig(general)); };
        steps.push_back(step);
    }
    const Nmos::Update_e add = Nmos::UPDATE_ADD;
    // Devices come first because the records after them name their device.
    AddEach(steps, "update_device", device.devices,
            [add](B& b, const Nmos::Device_t& r) { return b.UpdateDevice(add, r, false); });
    AddEach(steps, "update_video_sender", device.videoSenders,
            [add](B& b, const Nmos::VideoSender_t& r) { return b.UpdateVideoSender(add, r, false, false); });
    AddEach(steps, "update_audio_sender", device.audioSenders,
            [add](B& b, const Nmos::AudioSender_t& r) { return b.UpdateAudioSender(add, r, false, false); });
    AddEach(steps, "update_anc_sender", device.ancSenders,
            [add](B& b, const Nmos::AncSender_t& r) { return b.UpdateAncSender(add, r, false); });
    AddEach(steps, "update_video_receiver", device.videoReceivers,
            [add](B& b, const Nmos::VideoReceiver_t& r) { return b.UpdateVideoReceiver(add, r, false, false); });
    AddEach(steps, "update_audio_receiver", device.audioReceivers,
            [add](B& b, const Nmos::AudioReceiver_t& r) { return b.UpdateAudioReceiver(add, r, false, false); });
    AddEach(steps, "update_anc_receiver", device.ancReceivers,
            [add](B& b, const Nmos::AncReceiver_t& r) { return b.UpdateAncReceiver(add, r, false); });
    AddEach(steps, "update_is11_input", device.inputs,
            [add](B& b, const Nmos::Input_t& r) { return b.UpdateIs11Input(add, r); });
    AddEach(steps, "update_is11_output", device.outputs,
            [add](B& b, const Nmos::Output_t& r) { return b.UpdateIs11Output(add, r); });
    // Start goes last, so the node starts with every subscription, option and record above already
    // applied.
    if (!options.noStart)
        steps.push_back(Parsed("start", Json::object()));
    return steps;
}

} // namespace nmoshost
