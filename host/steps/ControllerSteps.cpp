// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/StepArgs.h"

#include "host/steps/ControllerDiagnosis.h"
#include "host/steps/Diagnostics.h"
#include "host/steps/EventWriter.h"
#include "host/steps/Subscriber.h"
#include "nmos_host/simulation.h"
#include "vantoro/simulation.h"

#include <chrono>
#include <thread>

// The simulated network controller's events as scenario steps, and wait_ms.
// Each event runs on one of the node's threads; the step waits for it.

namespace nmoshost {

namespace {

namespace sim = vantoro::nmos::sim;
using System = vantoro::nmos::System;
using B = Nmos::NmosBroadcaster;

// A delivery that failed says why.
CallOutcome Delivered(bool result, StatusSink& sink, const char* op, const std::string& resource = std::string())
{
    CallOutcome outcome;
    // Set for success and failure alike, since EventWriter::Call turns it into the event's "by":
    // "controller", which tells these calls from the host's own.
    outcome.controller = true;
    outcome.result = result;
    // StepMessages holds only what arrived since the last SetStep, so the diagnosis rests on this
    // step's messages and not on an earlier failure. A delivery that succeeded gets no diagnostic,
    // whatever messages came with it.
    if (!result)
        outcome.diagnostics.push_back(DiagnoseDelivery(op, resource, sink.Writer().StepMessages()));
    return outcome;
}

// The scenario's member names for one transport leg, each tied to the struct member it fills;
// ReadFields walks this table in ReadLegs. A new transport parameter needs a row here before a
// scenario can set it.
const Fields<vantoro::nmos::TransportParams>& TransportFields()
{
    using T = vantoro::nmos::TransportParams;
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // for every later caller.
    static const Fields<T> fields = {
        MemberField("aux_number", &T::aux_number),
        MemberField("destination_port", &T::destination_port),
        MemberField("destination_ip", &T::destination_ip),
        MemberField("source_ip", &T::source_ip),
        MemberField("multicast_ip", &T::multicast_ip),
        MemberField("interface_ip", &T::interface_ip),
        MemberField("rtp_enabled", &T::rtp_enabled),
        MemberField("source_port", &T::source_port),
        MemberField("ext_privacy_protocol", &T::ext_privacy_protocol),
        MemberField("ext_privacy_mode", &T::ext_privacy_mode),
        MemberField("ext_privacy_iv", &T::ext_privacy_iv),
        MemberField("ext_privacy_key_generator", &T::ext_privacy_key_generator),
        MemberField("ext_privacy_key_version", &T::ext_privacy_key_version),
        MemberField("ext_privacy_key_id", &T::ext_privacy_key_id),
        MemberField("ext_privacy_ecdh_sender_public_key", &T::ext_privacy_ecdh_sender_public_key),
        MemberField("ext_privacy_ecdh_receiver_public_key", &T::ext_privacy_ecdh_receiver_public_key),
        MemberField("ext_privacy_ecdh_curve", &T::ext_privacy_ecdh_curve),
        MemberField("rtcp_enabled", &T::rtcp_enabled),
        MemberField("rtcp_destination_ip", &T::rtcp_destination_ip),
        MemberField("rtcp_destination_port", &T::rtcp_destination_port),
        MemberField("rtcp_source_port", &T::rtcp_source_port),
        MemberField("aux_number_2", &T::aux_number_2),
        MemberField("rtp_payload", &T::rtp_payload),
    };
    return fields;
}

// Turns a JSON array into transport legs, one per element and in the array's order; an empty array
// gives no legs. Both activate and the streams of a p2p message read their "transport_params"
// through it.
std::vector<vantoro::nmos::TransportParams> ReadLegs(const Value& value)
{
    std::vector<vantoro::nmos::TransportParams> legs;
    for (const Value& element : value.Array()) {
        // Declared inside the loop so that each leg starts from the struct's defaults. Declared
        // outside, a member given only for the first leg would carry over into the second.
        vantoro::nmos::TransportParams leg;
        ReadFields(element, leg, TransportFields());
        legs.push_back(leg);
    }
    return legs;
}

// The same kind of table for one stream of a peer. Only "transport_params" needs a function of its
// own, because its value is a list of legs and not one plain value; what it reads replaces the
// whole list.
const Fields<System::P2pStream>& StreamFields()
{
    using S = System::P2pStream;
    static const Fields<S> fields = {
        MemberField("text_1", &S::text_1),
        MemberField("text_2", &S::text_2),
        MemberField("is_sender", &S::is_sender),
        MemberField("number", &S::number),
        MemberField("media_type", &S::media_type),
        Field<S>{"transport_params", [](S& stream, const Value& value) { stream.transport_params = ReadLegs(value); }},
    };
    return fields;
}

// The table for one peer device, the middle level of a p2p message: P2p reads the devices, this
// table their streams, StreamFields the legs. "streams" is an object keyed by stream name, so
// {"streams": {"a": {}, "b": {}}} gives two streams that keep their defaults.
const Fields<System::P2pDevice>& PeerFields()
{
    using D = System::P2pDevice;
    static const Fields<D> fields = {
        Field<D>{"streams",
                 [](D& device, const Value& value) {
                     // Indexing by the member's name creates the stream before its fields are
                     // read, so a stream with an empty object is still part of the message.
                     for (const auto& member : value.Object())
                         ReadFields(member.second, device.streams[member.first], StreamFields());
                 }},
        MemberField("text_1", &D::text_1),
        MemberField("text_2", &D::text_2),
        MemberField("texts", &D::texts),
        MemberField("number_1", &D::number_1),
        MemberField("text_3", &D::text_3),
        MemberField("number_2", &D::number_2),
        MemberField("number_3", &D::number_3),
        MemberField("text_map", &D::text_map),
    };
    return fields;
}

// Reads the arguments now and leaves the call itself to step.run. The readers below follow the
// same pattern, so a mistake in the arguments shows before the step's event is delivered.
void Activate(const Value& args, Step& step)
{
    std::string resource, firstText, secondText;
    std::vector<vantoro::nmos::TransportParams> legs;
    StepArgs a(args);
    a.Required("resource", resource);
    a.Optional("transport_params", [&legs](const Value& value) { legs = ReadLegs(value); });
    a.Optional("first_text", firstText);
    a.Optional("second_text", secondText);
    a.Done();
    step.subject = resource;
    step.resource = resource;
    // Captures by value because the step runs after this function has returned; a reference to
    // resource, legs or the texts would dangle by then.
    step.run = [=](B&, StatusSink& sink) {
        return Delivered(sim::activate(resource, legs, firstText, secondText), sink, "activate", resource);
    };
}

void Deactivate(const Value& args, Step& step)
{
    std::string resource;
    StepArgs a(args);
    a.Required("resource", resource);
    a.Done();
    step.subject = resource;
    step.resource = resource;
    step.run = [resource](B&, StatusSink& sink) {
        return Delivered(sim::deactivate(resource), sink, "deactivate", resource);
    };
}

// Builds the whole message while the step is read, from an object keyed by device name. Without
// "devices" the message is delivered with no peers.
void P2p(const Value& args, Step& step)
{
    System::P2pResource message;
    StepArgs a(args);
    a.Optional("devices", [&message](const Value& value) {
        for (const auto& member : value.Object())
            ReadFields(member.second, message.devices[member.first], PeerFields());
    });
    a.Done();
    // Counts the devices after reading: two give "2 peer(s)", a step without "devices" gives "0
    // peer(s)".
    step.subject = std::to_string(message.devices.size()) + " peer(s)";
    // p2p names no node resource, so Delivered gets its empty default and a failure is diagnosed
    // from the op and the step's messages alone.
    step.run = [message](B&, StatusSink& sink) { return Delivered(sim::p2p(message), sink, "p2p"); };
}

void PrivateCtl(const Value& args, Step& step)
{
    System::PrivateCtlMessage message;
    StepArgs a(args);
    a.Optional("message", message.message);
    a.Done();
    // No subject is set for this step, so the kept copy of its "call" event carries none either.
    step.run = [message](B&, StatusSink& sink) {
        return Delivered(sim::privateCtl(message), sink, "private_ctl");
    };
}

// All three texts are optional; one left out keeps the default it has in the message struct.
void Is11Constraints(const Value& args, Step& step)
{
    System::Is11ConstraintsMessage message;
    StepArgs a(args);
    a.Optional("first_text", message.first_text);
    a.Optional("second_text", message.second_text);
    a.Optional("third_text", message.third_text);
    a.Done();
    step.run = [message](B&, StatusSink& sink) {
        return Delivered(sim::is11Constraints(message), sink, "is11_constraints");
    };
}

// Whether the node counts as registered; heartbeats report it from the
// next interval on.
void SetRegistered(const Value& args, Step& step)
{
    bool registered = true;
    StepArgs a(args);
    a.Required("registered", registered);
    a.Done();
    step.subject = registered ? "registered" : "not registered";
    // The sink is unused and no diagnostic is made: the call reports nothing back, so the outcome
    // keeps its default result.
    step.run = [registered](B&, StatusSink&) {
        sim::setRegistered(registered);
        CallOutcome outcome;
        outcome.controller = true;
        return outcome;
    };
}

// Waits (at most timeout_ms) until the node's registry says registered as
// asked: with --register, the point from which a scenario may rely on it.
void WaitRegistered(const Value& args, Step& step)
{
    bool registered = true;
    int timeoutMs = 5000;
    StepArgs a(args);
    a.Required("registered", registered);
    // The range of 1 to 600000 ms (ten minutes) also makes the cast to int lossless. Without the
    // argument the wait is 5000 ms.
    a.Optional("timeout_ms", [&timeoutMs](const Value& value) { timeoutMs = static_cast<int>(value.Integer(1, 600000)); });
    a.Done();
    step.subject = registered ? "registered" : "not registered";
    step.run = [registered, timeoutMs](B&, StatusSink&) {
        // The deadline is taken when the step runs, not when it is read, so time spent in earlier
        // steps does not shorten the wait. steady_clock keeps it unaffected by changes of the
        // system time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        CallOutcome outcome;
        outcome.controller = true;
        // Looks at the state first and at the clock after, so even a timeout of 1 ms gets one
        // look, and a node already in the asked state returns without sleeping.
        for (;;) {
            const auto state = sim::state();
            // The state may not be an object; the end iterator then stands for "no registry" and
            // the loop goes on polling.
            const auto registry = state.is_object() ? state.find("registry") : state.end();
            // A registry without a "registered" member counts as the opposite of what was asked,
            // so silence never ends the wait: asked for false, the default is true, and true ==
            // false does not match.
            if (state.is_object() && registry != state.end() && registry->value("registered", !registered) == registered) {
                outcome.result = true;
                return outcome;
            }
            if (std::chrono::steady_clock::now() >= until)
                break;
            // Polls about every 10 ms, which keeps the wait from using a whole core; the step can
            // therefore end slightly after its timeout.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Running out of time is an ordinary outcome with result false and a warning, not an
        // exception.
        outcome.result = false;
        outcome.diagnostics.push_back(MakeDiagnostic(
            "warning", "controller", "registry_wait",
            std::string("the node's registry did not say ") + (registered ? "registered" : "not registered") +
                " within " + std::to_string(timeoutMs) + " ms (is --register given, and the registry up?)"));
        return outcome;
    };
}

// The running node stops on its own, as after a fatal error inside the
// node library; it stays until the host stops it.
void HaltNode(const Value& args, Step& step)
{
    StepArgs a(args);
    a.Done();
    // Returns as soon as halt does; the outcome tells only that the halt was asked for.
    step.run = [](B&, StatusSink&) {
        sim::halt();
        CallOutcome outcome;
        outcome.controller = true;
        return outcome;
    };
}

// Makes the next node fail at one step of its start, or the host library
// refuse the next configuration file of a name (create_file, with file).
void FailNext(const Value& args, Step& step)
{
    std::string name;
    std::string file;
    StepArgs a(args);
    a.Required("step", name);
    a.Optional("file", file);
    a.Done();
    // Handled apart from the table below because it takes a file name and arms the host library's
    // simulation (Nmos::sim), while the others arm the node's.
    if (name == "create_file") {
        // An absent "file" leaves the string empty, so a missing name and an empty one are refused
        // alike, while the step is being read.
        if (file.empty())
            a.Args().Member("step").Fail("create_file needs \"file\", the name of a configuration file");
        step.subject = name + " " + file;
        step.run = [file](B&, StatusSink&) {
            Nmos::sim::refuseNextCreateFile(file);
            CallOutcome outcome;
            outcome.controller = true;
            return outcome;
        };
        return;
    }
    // Reached only for steps other than create_file. A file given with them would have no effect,
    // so it is refused instead of ignored.
    if (!file.empty())
        a.Args().Member("file").Fail("only step create_file takes a file");
    const std::vector<std::pair<std::string, sim::FailStep>> steps = {
        {"apply_config", sim::FailStep::ApplyConfig},
        {"finish_config", sim::FailStep::FinishConfig},
        {"start", sim::FailStep::Start}};
    // Gathers the names passed on the way. The list is complete only when no entry matched, which
    // is the one case where it is used.
    std::vector<std::string> names;
    for (const auto& entry : steps) {
        names.push_back(entry.first);
        if (entry.first != name)
            continue;
        // A copy for the lambda to capture, since the table is local and gone by the time the step
        // runs.
        const sim::FailStep failStep = entry.second;
        step.subject = name;
        step.run = [failStep](B&, StatusSink&) {
            sim::failNext(failStep);
            CallOutcome outcome;
            outcome.controller = true;
            return outcome;
        };
        return;
    }
    // create_file is not in the table, so it is added by hand for the error text to offer all four
    // names.
    names.push_back("create_file");
    a.Args().Member("step").Fail("unknown text \"" + name + "\"; " +
                                 DidYouMean(name, names, "expected one of " + QuotedTexts(names)));
}

void WaitMs(const Value& args, Step& step)
{
    // The argument is the number itself and not an object with members, so StepArgs is not used.
    // Zero is allowed and gives no real wait.
    const int64_t ms = args.Integer(0, 600000);
    step.subject = std::to_string(ms) + " ms";
    step.run = [ms](B&, StatusSink&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        CallOutcome outcome;
        // EventWriter::Call does not look at this flag, so whoever runs the step must check it
        // before writing the call.
        outcome.emitCall = false;
        return outcome;
    };
}

} // namespace

// Ties each step name to a text on its arguments and to the function that reads it. A new
// controller step needs its reader above and a row here; the text is written by hand, so it has to
// follow any change in what the reader accepts.
const std::vector<StepKind>& ControllerStepKinds()
{
    static const std::vector<StepKind> kinds = {
        {"activate", "resource, transport_params, first_text, second_text", &Activate},
        {"deactivate", "resource", &Deactivate},
        {"p2p", "devices", &P2p},
        {"private_ctl", "message", &PrivateCtl},
        {"is11_constraints", "first_text, second_text, third_text", &Is11Constraints},
        {"set_registered", "registered", &SetRegistered},
        {"wait_registered", "registered, timeout_ms (with --register)", &WaitRegistered},
        {"fail_next", "step (apply_config, finish_config, start, or create_file with file)", &FailNext},
        {"halt_node", "", &HaltNode},
        {"wait_ms", "a number of milliseconds, given directly", &WaitMs},
    };
    return kinds;
}

} // namespace nmoshost
