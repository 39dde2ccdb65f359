// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/ControllerDiagnosis.h"

#include "host/steps/Diagnostics.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace nmoshost {

namespace {

namespace sim = vantoro::nmos::sim;

// The running node's resource names by kind ("video_sender", ...).
std::vector<std::string> NodeNames(const nlohmann::json& state, const std::vector<std::string>& kinds)
{
    // An empty list of kinds means no filter, so names of each kind are returned, from the five
    // lists below. The result is sorted, and a name that occurs twice stays twice.
    std::vector<std::string> names;
    for (const char* list : {"devices", "senders", "receivers", "inputs", "outputs"}) {
        if (!state.contains(list))
            continue;
        for (const nlohmann::json& resource : state.at(list)) {
            const std::string name = resource.value("name", std::string());
            const std::string kind = KindOfNodeName(name);
            if (kinds.empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end())
                names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The kinds DiagnoseDelivery treats as connections; devices, inputs and outputs are not among
// them. The list is built once and lives as long as the program, so the returned reference stays
// valid.
const std::vector<std::string>& ConnectionKinds()
{
    static const std::vector<std::string> kinds = {"video_sender",   "audio_sender",   "anc_sender",
                                                   "video_receiver", "audio_receiver", "anc_receiver"};
    return kinds;
}

// True if a message begins with the given text. A message shorter than the text simply does not
// match.
bool HasMessage(const std::vector<std::string>& messages, const std::string& start)
{
    for (const std::string& message : messages) {
        if (message.compare(0, start.size(), start) == 0)
            return true;
    }
    return false;
}

} // namespace

// Gives one diagnostic for a failed delivery, testing causes from the broadest to the narrowest:
// no running node, unknown resource, resource without a host name, and last a refusal by the
// callback. The order matters, since each test relies on the earlier ones having been ruled out.
Json DiagnoseDelivery(const std::string& op, const std::string& resource,
                      const std::vector<std::string>& stepMessages)
{
    // Without a current node the state stays null. The null test below must come first, because
    // value() throws on a null JSON.
    const nlohmann::json state = sim::currentNode() ? sim::state() : nlohmann::json();
    if (state.is_null() || !state.value("running", false))
        return MakeDiagnostic("error", "controller", "node_not_running",
                              op + ": no node is running; start it first (start or re_register)");
    if (!resource.empty()) {
        const std::vector<std::string> all = NodeNames(state, {});
        const std::string kind = KindOfNodeName(resource);
        const bool connectionKind =
            std::find(ConnectionKinds().begin(), ConnectionKinds().end(), kind) != ConnectionKinds().end();
        // Suggestions stay within the kind that was asked for: a video sender is offered only
        // video senders. For a device or an unknown kind, senders and receivers of all six kinds
        // are offered.
        const std::vector<std::string> valid =
            NodeNames(state, connectionKind ? std::vector<std::string>{kind} : ConnectionKinds());
        // Searches all names and not just the suggested ones. A device that does exist therefore
        // passes this test and is reported as naming_failed below, not as missing.
        if (std::find(all.begin(), all.end(), resource) == all.end()) {
            Json d = MakeDiagnostic("error", "controller", "no_such_resource",
                                    op + ": the node has no resource " + resource);
            if (!kind.empty())
                d["kind"] = kind;
            d["node_name"] = resource;
            AddValidNames(d, valid, resource);
            return d;
        }
        // The resource exists here. It has no host name either because its kind is not a
        // connection, or because the step's messages say that its status could not be fetched.
        if (!connectionKind || HasMessage(stepMessages, "Fail to get status from ")) {
            Json d = MakeDiagnostic("error", "controller", "naming_failed",
                                    op + ": no host name maps to " + resource +
                                        " (the plug-in names only the senders and receivers it listed at the start)");
            if (!kind.empty())
                d["kind"] = kind;
            d["node_name"] = resource;
            AddValidNames(d, valid, resource);
            return d;
        }
    }
    // Reached with no resource given, or with an existing sender or receiver that no message
    // complained about.
    return MakeDiagnostic("error", "controller", "callback_refused",
                          op + ": the plug-in's callback returned false" +
                              (resource.empty() ? std::string() : " for " + resource));
}

// Turns the plug-in's lookup errors among the step's messages into diagnostics, at most one per
// message, with equal ones merged at the end. An empty asked means that the step named no
// resource; then the resources left out of the listing serve as possible causes.
std::vector<Json> DiagnoseLookups(const std::string& op, const std::string& asked,
                                  const std::vector<std::string>& stepMessages,
                                  const std::vector<LeftOutResource>& leftOut)
{
    // The plug-in's lookup messages: which family, and whether the node
    // name follows the text.
    struct Lookup {
        // Compared with the start of a message, so it must match the plug-in's wording exactly,
        // numbers and trailing space included.
        const char* text;
        const char* family;
        // Set where the message itself says that the node is not running; such a message is
        // reported without asking for the node's state.
        bool notRunning;
    };
    // No text here is the start of another, so a message matches one entry at most. An entry that
    // broke this would yield two diagnostics for one message.
    static const Lookup kLookups[] = {
        {"Error finding device ", "device", false},
        {"Error finding sender ", "sender", false},
        {"Error finding receiver ", "receiver", false},
        {"The target sender does not exist", "sender", false},
        {"The target receiver does not exist", "receiver", false},
        {"FindDevice()886: Cannot find device when node is not running", "device", true},
        {"FindSender()907: Cannot find sender when node is not running", "sender", true},
        {"FindReceiver()2967: Cannot find receiver when node is not running", "receiver", true},
    };
    std::vector<Json> diagnostics;
    for (const std::string& message : stepMessages) {
        for (const Lookup& lookup : kLookups) {
            const std::string start = lookup.text;
            if (message.compare(0, start.size(), start) != 0)
                continue;
            const std::string family = lookup.family;
            // Reads "sender cam1" when the step named cam1, and "a sender" when it named nothing.
            const std::string what = asked.empty() ? "a " + family : family + " " + asked;
            if (lookup.notRunning) {
                diagnostics.push_back(MakeDiagnostic(
                    "error", "controller", "node_not_running",
                    op + ": the plug-in looked up " + what + " but no node is running" +
                        (op == "start" ? " (the node did not start; see the reasons before)"
                                       : "; start it first (start or re_register)")));
                // There are no names to suggest without a running node, so the rest is skipped.
                continue;
            }
            const bool named = message.rfind("Error finding ", 0) == 0;
            // Only the "Error finding" texts carry a name: "Error finding sender X" leaves "X".
            // For the others it stays empty.
            const std::string nodeName = named ? message.substr(start.size()) : std::string();
            const nlohmann::json state = sim::state();
            std::vector<std::string> kinds;
            for (const char* kind : {"device", "video_sender", "audio_sender", "anc_sender", "video_receiver",
                                     "audio_receiver", "anc_receiver"}) {
                // A family covers each kind whose name contains it: "sender" picks the video,
                // audio and anc senders, "device" only itself. The list is never empty for the
                // families in the table, which matters because NodeNames would take an empty one
                // as no filter.
                if (std::string(kind).find(family) != std::string::npos)
                    kinds.push_back(kind);
            }
            // The host names the plug-in can find: the node's names without
            // their prefix.
            std::vector<std::string> valid;
            for (const std::string& name : state.is_null() ? std::vector<std::string>() : NodeNames(state, kinds))
                valid.push_back(name.substr(NodeNamePrefix(KindOfNodeName(name)).size()));
            // NodeNames sorted the names with their prefixes. With those removed, names of
            // different kinds can be out of order, so they are sorted again.
            std::sort(valid.begin(), valid.end());
            // A lookup that names nothing looked for what the listing left out.
            std::string candidates;
            const LeftOutResource* only = nullptr;
            std::size_t count = 0;
            // When the step did name a resource, no candidates are gathered and the message speaks
            // of that name instead.
            for (const LeftOutResource& resource : leftOut) {
                if (!asked.empty() || resource.kind.find(family) == std::string::npos)
                    continue;
                candidates += (candidates.empty() ? "" : ", ") + resource.kind + " " + resource.name;
                only = &resource;
                ++count;
            }
            // A node name in the message means that the node itself lacks the resource. Without
            // one, the plug-in has no mapping, and the text gives the best hint at hand: the name
            // asked for, else the left-out candidates, else a general reason.
            Json d = named && !nodeName.empty()
                         ? MakeDiagnostic("error", "controller", "no_such_resource",
                                          op + ": the node has no " + family + " " + nodeName)
                         : MakeDiagnostic("error", "controller", "naming_failed",
                                          !asked.empty()
                                              ? op + ": the plug-in has no node " + family + " for " + asked +
                                                    " (not listed at the start: left out, or added after it)"
                                          : !candidates.empty()
                                              ? op + ": the plug-in looked up a " + family +
                                                    " that it did not list at the start; the listing left out " +
                                                    candidates
                                              : op + ": the plug-in looked up a " + family +
                                                    " that it did not list at the start (left out, or added "
                                                    "after it)");
            // Only "device" is both a family and a kind. "sender" alone does not tell video, audio
            // or anc, so no kind is set for it here.
            if (family == "device")
                d["kind"] = family;
            if (!asked.empty())
                d["name"] = asked;
            // Exactly one left-out resource fits, so it is named as the cause, and only is not
            // null. With two or more, the text lists them but no field picks one.
            if (asked.empty() && count == 1) {
                d["kind"] = only->kind;
                d["name"] = only->name;
            }
            if (!nodeName.empty())
                d["node_name"] = nodeName;
            AddValidNames(d, valid, asked);
            diagnostics.push_back(d);
        }
    }
    // One lookup repeated (a push per sender) is told once.
    std::vector<Json> unique;
    // Compares whole diagnostics, so two that differ in any field are both kept. The first of
    // equal ones stays, in the order of the messages.
    for (Json& d : diagnostics) {
        if (std::find(unique.begin(), unique.end(), d) == unique.end())
            unique.push_back(std::move(d));
    }
    return unique;
}

} // namespace nmoshost
