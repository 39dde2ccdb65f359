// nmos-host, replay: a recording run again against the simulated node, and compared (--replay).

#include "host/replay/ReplayPlan.h"

#include "host/cli/RecordLoader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace nmoshost {

namespace {

// The node resource name prefix of the records each update operation keeps.
const std::vector<std::pair<std::string, std::string>>& Families()
{
    // Built on the first call and shared afterwards. Names::Apply looks an operation up in the
    // first column and stores the second.
    static const std::vector<std::pair<std::string, std::string>> families = {
        {"update_video_sender", "video_sender_"},     {"update_audio_sender", "audio_sender_"},
        {"update_anc_sender", "anc_sender_"},         {"update_video_receiver", "video_receiver_"},
        {"update_audio_receiver", "audio_receiver_"}, {"update_anc_receiver", "anc_receiver_"}};
    return families;
}

// Tells the two sides apart by the prefix text: "audio_sender_" contains "_sender_", while
// "audio_receiver_" does not and so counts as a receiver.
bool IsSenderPrefix(const std::string& prefix) { return prefix.find("_sender_") != std::string::npos; }

// The sender and receiver names the device holds, as the recorded calls
// added and removed them (results included: a refused add adds nothing).
class Names {
public:
    // Must be called for the recorded calls in order, as NodeName answers from what has been
    // applied so far. An "add" of label "cam1" by update_video_sender puts "video_sender_" under
    // "cam1"; a "remove" takes that prefix away and leaves those of other families. Adding the
    // same one twice changes nothing, because the prefixes are a set.
    void Apply(const Json& call)
    {
        const std::string op = call.value("op", "");
        for (const auto& family : Families()) {
            if (op != family.first || !call.contains("args") || !call["args"].is_object())
                continue;
            const Json& args = call["args"];
            // A result other than true means the device did not take the change. Leaving the loop
            // loses nothing, since an operation matches one family.
            if (!args.contains("record") || !args["record"].is_object() || call.value("result", Json()) != true)
                return;
            const Json& record = args["record"];
            // A missing label or one that is not text is filed under the empty name.
            const std::string label =
                record.contains("label") && record["label"].is_string() ? record["label"].get<std::string>() : "";
            const Json update = args.value("op", Json());
            if (update == "add")
                m_prefixes[label].insert(family.second);
            else if (update == "remove")
                m_prefixes[label].erase(family.second);
        }
    }

    // The node resource name of a status's resource, or empty when the name
    // is held by no family or by several that the status cannot tell apart.
    std::string NodeName(const std::string& name, bool senders, bool receivers) const
    {
        // The flags tell which lists of the status had entries. With senders set, receiver
        // prefixes drop out, and the other way round; with both set, no prefix passes; with
        // neither, all prefixes of the name stay in the running.
        const auto it = m_prefixes.find(name);
        if (it == m_prefixes.end())
            return std::string();
        std::vector<std::string> candidates;
        for (const std::string& prefix : it->second) {
            if ((senders && !IsSenderPrefix(prefix)) || (receivers && IsSenderPrefix(prefix)))
                continue;
            candidates.push_back(prefix);
        }
        // If "cam1" is held as video sender and video receiver, a status with sender legs gives
        // "video_sender_cam1", but one with no legs leaves two candidates and gives an empty
        // string.
        return candidates.size() == 1 ? candidates.front() + name : std::string();
    }

private:
    // From a label to the prefixes of the families that hold it. The set may be empty after a
    // removal, which NodeName treats like an unknown name.
    std::map<std::string, std::set<std::string>> m_prefixes;
};

// Copies the listed members that are there. Absent ones stay absent instead of turning into null,
// so the scenario parser sees what the recording had.
Json Pick(const Json& from, const std::vector<const char*>& names)
{
    Json json = Json::object();
    for (const char* name : names) {
        if (from.contains(name))
            json[name] = from[name];
    }
    return json;
}

const std::vector<const char*>& PrivacyNames()
{
    static const std::vector<const char*> names = {
        "ext_privacy_protocol",       "ext_privacy_mode",
        "ext_privacy_iv",             "ext_privacy_key_generator",
        "ext_privacy_key_version",    "ext_privacy_key_id",
        "ext_privacy_ecdh_sender_public_key", "ext_privacy_ecdh_receiver_public_key",
        "ext_privacy_ecdh_curve"};
    return names;
}

// Takes its list by value so that the shared privacy names can be appended without changing the
// caller's.
std::vector<const char*> WithPrivacy(std::vector<const char*> names)
{
    names.insert(names.end(), PrivacyNames().begin(), PrivacyNames().end());
    return names;
}

// The controller event that delivers this info status, or null with *why.
Json InfoEvent(const Json& status, const Names& names, std::string* why)
{
    const std::string name = status.value("name", "");
    const Json senders = status.value("senders", Json::array());
    const Json receivers = status.value("receivers", Json::array());
    // An empty list says nothing about the side, so a status without legs can be resolved only if
    // a single family holds the name.
    const std::string node = names.NodeName(name, !senders.empty(), !receivers.empty());
    if (node.empty()) {
        *why = "the recording holds no single sender or receiver named \"" + name + "\" to rebuild its " +
               (status.value("active", false) ? "activation" : "deactivation") + " from";
        return nullptr;
    }
    // A deactivation needs no more than the resource; the legs and texts matter to an activation
    // alone.
    if (!status.value("active", false))
        return Json::object({{"deactivate", Json::object({{"resource", node}})}});
    // One of the two loops below adds nothing: had both lists held entries, NodeName would have
    // returned an empty string above. The legs therefore keep the order of the one list that was
    // filled.
    Json legs = Json::array();
    for (const Json& leg : receivers)
        legs.push_back(Pick(leg, WithPrivacy({"multicast_ip", "rtp_enabled", "destination_port", "source_ip"})));
    for (const Json& leg : senders)
        legs.push_back(Pick(leg, {"destination_ip", "destination_port", "source_port"}));
    Json args = Json::object();
    args["resource"] = node;
    args["transport_params"] = legs;
    args["first_text"] = status.value("first_text", "");
    args["second_text"] = status.value("second_text", "");
    return Json::object({{"activate", args}});
}

// Peer streams come back split into senders and receivers, without their
// keys; numbered keys keep each list's order.
Json P2pEvent(const Json& status)
{
    Json devices = Json::object();
    const Json recorded = status.value("devices", Json::object());
    for (auto it = recorded.begin(); it != recorded.end(); ++it) {
        const Json& info = it.value();
        // The streams are left out here because they are rebuilt below from the two lists.
        Json device = Pick(info, {"text_1", "text_2", "texts", "number_1", "text_3", "number_2", "number_3",
                                  "text_map"});
        Json streams = Json::object();
        for (const char* list : {"receivers", "senders"}) {
            // Counting starts afresh for each list, and the list's first letter keeps the keys
            // apart: the first receiver is "r000001", the first sender "s000001".
            std::size_t n = 0;
            for (const Json& stream : info.value(list, Json::array())) {
                Json s = Pick(stream, {"text_1", "text_2", "number"});
                s["is_sender"] = std::string(list) == "senders";
                // A stream whose media type is null or missing gets an empty text, so the member
                // is a string in every rebuilt stream.
                s["media_type"] = stream.value("media_type", Json()).is_string() ? stream["media_type"] : Json("");
                Json legs = Json::array();
                for (const Json& leg : stream.value("transport_params", Json::array())) {
                    Json l = leg;
                    l.erase("aux_number"); // the plug-in reports -1 whatever the node holds
                    legs.push_back(l);
                }
                s["transport_params"] = legs;
                char key[32];
                // The zeros in front make text order follow number order, with "r000002" before
                // "r000010"; without them "r10" would sort before "r2".
                std::snprintf(key, sizeof key, "%c%06zu", list[0], ++n);
                streams[key] = s;
            }
        }
        device["streams"] = streams;
        devices[it.key()] = device;
    }
    return Json::object({{"p2p", Json::object({{"devices", devices}})}});
}

// Beyond this many unreadable lines only their number is reported.
constexpr std::size_t kUnreadableShown = 100;

// The index of the first broadcaster's last call line, whether the
// recording holds that broadcaster's destruction, and the threads its calls
// came from (the host's).
struct End {
    std::size_t lastCall = 0;
    bool destroyed = false;
    // Tells a last call at index 0 from a recording with no call, as lastCall is 0 in both cases.
    bool any = false;
    std::set<uint64_t> hostThreads;
};

// Looks through the whole recording before planning starts, since whether a line lies past the
// last call cannot be known while reading forward.
End EndOf(const std::vector<Json>& lines)
{
    End end;
    unsigned first = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i]["event"] != "call" && lines[i]["event"] != "status")
            continue;
        const unsigned broadcaster = lines[i].value("broadcaster", 1u);
        // Status lines count here too, so that the first broadcaster is chosen as in PlanReplay
        // and Collect.
        if (!first)
            first = broadcaster;
        if (broadcaster != first || lines[i]["event"] != "call")
            continue;
        end.lastCall = i;
        end.any = true;
        // Once set it stays set, whatever calls follow.
        end.destroyed = end.destroyed || lines[i]["op"] == "destroy";
        if (lines[i].contains("thread"))
            end.hostThreads.insert(lines[i]["thread"].get<uint64_t>());
    }
    return end;
}

// A message or status a call in flight gave: on a host thread, after the
// last call line of a recording that stops short. A call's line is written
// when it returns, after what it printed and delivered on its own thread;
// what the node library's threads delivered meanwhile is the controllers'
// and is replayed as usual.
bool InsideCutCall(const End& end, std::size_t at, const Json& line)
{
    // Without a call there are no known host threads, and after a destruction no call was cut
    // short, so such lines are replayed as usual. If the last call is at index 10 and the host
    // used thread 7, a message at index 12 on thread 7 belongs to the cut call, while one on
    // thread 9 does not.
    if (end.destroyed || !end.any || at <= end.lastCall || !line.contains("thread"))
        return false;
    return end.hostThreads.count(line["thread"].get<uint64_t>()) != 0;
}

// The plug-in's message for activity on a resource it cannot name.
const std::string kUnnamedPrefix = "Fail to get status from ";

} // namespace

std::vector<std::string> ConfigDirsOf(const RecordingLines& recording)
{
    // Each folder is listed once, in the order first seen; lines without one are passed over.
    std::vector<std::string> dirs;
    for (const Json& line : recording.lines) {
        const std::string dir = line.value("config_dir", "");
        if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    }
    return dirs;
}

std::string NormalizedMessage(const std::string& text, const std::vector<std::string>& configDirs)
{
    // Folders are replaced before addresses: a folder name that itself holds something like "0x1f"
    // would no longer be found if the address scan had run first.
    std::string result = text;
    for (const std::string& dir : configDirs) {
        for (std::size_t at = result.find(dir); at != std::string::npos; at = result.find(dir, at))
            result.replace(at, dir.size(), "<config-dir>/");
    }
    // Addresses (the plug-in prints its node's) differ from run to run. A
    // plain scan: std::regex recurses once per character matched, and a
    // recorded message may hold any number of them.
    std::string normalized;
    normalized.reserve(result.size());
    for (std::size_t i = 0; i < result.size();) {
        // At least one hex digit must follow, so a bare "0x" or "0xyz" is copied as it stands.
        // "node at 0x7f3a, up" becomes "node at 0x?, up". The cast is needed because std::isxdigit
        // is undefined for negative char values.
        if (result.compare(i, 2, "0x") == 0 && i + 2 < result.size() &&
            std::isxdigit(static_cast<unsigned char>(result[i + 2]))) {
            normalized += "0x?";
            // Leaves i on the first character that is no hex digit, where the outer loop goes on.
            for (i += 2; i < result.size() && std::isxdigit(static_cast<unsigned char>(result[i])); ++i) {
            }
            continue;
        }
        normalized += result[i++];
    }
    return normalized;
}

ReplayPlan PlanReplay(const RecordingLines& recording, const std::string& fileName, const std::string& logDir)
{
    // Walks the recording once, in order, and grows the steps and the expected lists side by side.
    // The order inside the loop matters: names, call count and started flag must reflect the lines
    // already passed when the next one is handled.
    ReplayPlan plan;
    const std::vector<std::string> dirs = ConfigDirsOf(recording);
    if (recording.continued)
        plan.notes.push_back({0, "warning", "recording_continued",
                              "the recording was started afresh at its size limit: it repeats the device's set-up, "
                              "but what the host did between the set-up and this file is in " +
                                  recording.continues + ", so the replay may differ from here on"});
    // The full count is kept even when the notes are capped: 130 unreadable lines give 100 notes,
    // one more that speaks of the other 30, and a total of 130.
    plan.unreadable = recording.unreadable.size();
    for (std::size_t i = 0; i < recording.unreadable.size() && i < kUnreadableShown; ++i)
        plan.notes.push_back({0, "warning", "recording_line_unreadable",
                              "line " + std::to_string(recording.unreadable[i].number) + " of the recording is "
                              "skipped: " + recording.unreadable[i].why});
    if (recording.unreadable.size() > kUnreadableShown)
        plan.notes.push_back({0, "warning", "recording_line_unreadable",
                              std::to_string(recording.unreadable.size() - kUnreadableShown) +
                                  " more lines of the recording are skipped"});

    // Simulation notes go in after the number of calls they name.
    std::multimap<std::size_t, Json> simulation;
    // Gathered ahead of the main loop so that each can be placed by its call count, wherever its
    // line stands. Steps with the same count keep their recorded order, as a multimap keeps equal
    // keys in the order of insertion. A line without a count goes in before the first call.
    for (const Json& line : recording.lines) {
        if (line.value("event", "") == "simulation" && line.contains("step"))
            simulation.emplace(line.value("after_calls", std::size_t(0)), line["step"]);
    }

    Names names;
    unsigned first = 0;
    std::set<unsigned> others;
    std::size_t calls = 0;
    bool started = false;
    bool destroyed = false;
    std::size_t nextIndex = 1;
    std::vector<std::size_t> pendingMessages; // messages waiting for the step they belong to

    // Set-up steps share number 0. The first start is still one of them, because started is set
    // after it has been added; the step that follows gets 1.
    auto stepIndex = [&]() { return started ? nextIndex : std::size_t(0); };
    // Sends a step through the scenario parser as an array of one, so replayed steps obey the same
    // rules as written ones. If the parser refuses it, a note is left, no number is used up and
    // false tells the caller to expect nothing from it.
    auto add = [&](const Json& scenarioStep, bool isCall) -> bool {
        std::vector<Step> parsed;
        try {
            parsed = ParseScenarioText(Json::array({scenarioStep}).dump(), fileName);
        } catch (const FileError& e) {
            plan.notes.push_back({stepIndex(), "warning", "not_replayable", e.what()});
            return false;
        }
        Step step = parsed.front();
        step.index = stepIndex();
        if (started)
            ++nextIndex;
        else
            ++plan.setupSteps;
        // A call's line follows the messages it printed, so those still waiting belong to the step
        // being added now. Messages after the last step keep the number they were given when read.
        for (std::size_t m : pendingMessages)
            plan.messageSteps[m] = step.index;
        pendingMessages.clear();
        plan.steps.push_back(step);
        (void)isCall;
        return true;
    };
    // Adds the steps due at the present number of calls. It must run once for each value of calls,
    // or the same steps would be added again; a count that is not reached adds nothing.
    auto addSimulation = [&]() {
        const auto range = simulation.equal_range(calls);
        for (auto it = range.first; it != range.second; ++it)
            add(it->second, false);
    };
    // For the steps due before any call, ahead of the first line.
    addSimulation();

    const End end = EndOf(recording.lines);
    // Without a destruction the recording stopped at some arbitrary point, and CompareLists must
    // not hold later replay output against it.
    plan.openEnd = !end.destroyed;
    for (std::size_t at = 0; at < recording.lines.size(); ++at) {
        const Json& line = recording.lines[at];
        const std::string event = line.value("event", "");
        // Comes before everything else so that such a line neither becomes a step nor enters the
        // expected lists; it is merely counted.
        if ((event == "message" || event == "status") && InsideCutCall(end, at, line)) {
            ++(event == "message" ? plan.tailMessages : plan.tailStatuses);
            continue;
        }
        if (event == "message") {
            const std::string text = line.value("text", "");
            // Normalized as Collect does with the replay's messages; otherwise folders and
            // addresses would show as differences.
            plan.messages.push_back(NormalizedMessage(text, dirs));
            plan.messageSteps.push_back(stepIndex());
            pendingMessages.push_back(plan.messages.size() - 1);
            // Activity on a resource the plug-in cannot name shows only as
            // its message: a deactivation of that name gives the same one.
            if (text.compare(0, kUnnamedPrefix.size(), kUnnamedPrefix) == 0 && started && !destroyed) {
                // Applies between start and destruction alone. One trailing space is dropped, so
                // "Fail to get status from cam1 " gives the resource "cam1". The message itself is
                // already waiting and takes this step's number.
                std::string node = text.substr(kUnnamedPrefix.size());
                if (!node.empty() && node.back() == ' ')
                    node.pop_back();
                add(Json::object({{"deactivate", Json::object({{"resource", node}})}}), false);
            }
            continue;
        }
        if (event == "recording_gap") {
            const uint64_t lost = line["lost"];
            // A hostile count must not wrap the total round to a match.
            plan.lost = lost > UINT64_MAX - plan.lost ? UINT64_MAX : plan.lost + lost;
            plan.notes.push_back({stepIndex(), "warning", "recording_gap",
                                  "the recorder lost " + std::to_string(lost) + (lost == 1 ? " line" : " lines") +
                                      " here (its disk was full or its queue overflowed); the replay may differ "
                                      "from here on"});
            continue;
        }
        if (event != "call" && event != "status")
            continue;
        const unsigned broadcaster = line.value("broadcaster", 1u);
        if (!first)
            first = broadcaster;
        // After the destruction, the first broadcaster's lines are passed over without a note. Any
        // other broadcaster is noted at its first line alone, since the insertion into others
        // succeeds just once.
        if (broadcaster != first || destroyed) {
            if (broadcaster != first && others.insert(broadcaster).second)
                plan.notes.push_back({stepIndex(), "warning", "not_replayable",
                                      "the host created broadcaster " + std::to_string(broadcaster) +
                                          " besides the first; only the first one's calls are replayed"});
            continue;
        }
        if (event == "call") {
            const std::string op = line.value("op", "");
            // Neither planned nor expected, which matches Collect leaving it out of the replayed
            // calls.
            if (op == "destroy") {
                destroyed = true;
                continue;
            }
            // The expected call is a copy because its path may change below: the replay's recorder
            // will write the replaced path, and the arguments are compared.
            Json call = line;
            Json args = line.value("args", Json::object());
            if (op == "enable_lib_nmos_print_func" && args.value("path", Json()).is_string() &&
                !args["path"].get<std::string>().empty()) {
                const std::string path = args["path"];
                // With logDir "out", "/var/log/node.log" becomes "out/node.log". A path without a
                // slash is taken whole, because npos + 1 wraps to 0.
                args["path"] = logDir + "/" + path.substr(path.rfind('/') + 1);
                call["args"] = args;
            }
            // An unknown operation does not raise the call count, so the simulation steps do not
            // move on with it.
            if (!IsHostStep(op)) {
                plan.notes.push_back({stepIndex(), "warning", "not_replayable",
                                      "the recorded call \"" + op + "\" is no host operation nmos-host knows"});
                continue;
            }
            // Read before add, which moves the number on.
            const std::size_t index = stepIndex();
            // A refused step must leave no expected call behind, or each later call would be
            // compared with the wrong partner.
            if (!add(Json::object({{op, args}}), true))
                continue;
            plan.calls.push_back(call);
            plan.callSteps.push_back(index);
            // Uses the recorded result, so the names follow what the device accepted during the
            // recording.
            names.Apply(line);
            ++calls;
            // A later start changes nothing here: the numbering runs on, and that start is an
            // ordinary numbered step.
            if (op == "start" && !started) {
                started = true;
            }
            // Runs after the count and the started flag have been updated, so a simulation step
            // due right after the start is numbered 1 and not counted as set-up.
            addSimulation();
            continue;
        }
        // A status: the controller activity behind it, where it can be rebuilt.
        const std::string list = line.value("list", "");
        // The status is turned back into the controller action that would cause it; an action that
        // cannot be rebuilt leaves a note in its place.
        const Json status = line.value("status", Json::object());
        Json controller;
        std::string why;
        if (list == "info")
            controller = InfoEvent(status, names, &why);
        else if (list == "p2p")
            controller = P2pEvent(status);
        else if (list == "private_ctl")
            controller = Json::object({{"private_ctl", Pick(status, {"message"})}});
        else if (list == "is11_constraints")
            controller = Json::object({{"is11_constraints", Pick(status, {"first_text", "second_text", "third_text"})}});
        else
            why = "the status list \"" + list + "\" is unknown";
        // The branches that can end in null fill in why, so the note has its reason.
        if (controller.is_null()) {
            plan.notes.push_back({stepIndex(), "warning", "not_replayable", why});
            continue;
        }
        const std::size_t index = stepIndex();
        if (!add(controller, false))
            continue;
        // Stored once its step has been accepted, in the same form Collect gives the replayed
        // ones, with the number read before add.
        plan.statuses.push_back(Json::object({{"list", list}, {"status", status}}));
        plan.statusSteps.push_back(index);
    }
    return plan;
}

} // namespace nmoshost
