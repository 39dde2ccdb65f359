// nmos-host, replay: a recording run again against the simulated node, and compared (--replay).

#include "host/replay/ReplayCompare.h"

namespace nmoshost {

namespace {

// Turns a replay's recording into ordered lists of calls, statuses and messages and reports where
// they part from the plan. CompareReplay has Collect build the lists, pairs the calls by position
// and hands each pair to CompareCall, then runs CompareLists over the statuses and over the
// messages. The differences go into one vector in that order, so they are not sorted by step. The
// plan's callSteps must be as long as its calls, since both are read with the same index.
struct Replayed {
    std::vector<Json> calls;
    std::vector<Json> statuses;
    std::vector<std::string> messages;
};

// Filters the replay's recording by the rules PlanReplay uses for the expected side, so that equal
// positions mean the same event. Messages are kept whichever broadcaster was at work; calls and
// statuses count for the first broadcaster alone.
Replayed Collect(const RecordingLines& recording)
{
    Replayed replayed;
    // The folders come from the replay's own lines, so its messages and the recorded ones end up
    // with the same marker even when the two runs wrote to different places.
    const std::vector<std::string> dirs = ConfigDirsOf(recording);
    unsigned first = 0;
    for (const Json& line : recording.lines) {
        const std::string event = line.value("event", "");
        if (event == "message") {
            replayed.messages.push_back(NormalizedMessage(line.value("text", ""), dirs));
            continue;
        }
        if (event != "call" && event != "status")
            continue;
        const unsigned broadcaster = line.value("broadcaster", 1u);
        // Zero stands for "none seen yet"; the first call or status line settles the number.
        if (!first)
            first = broadcaster;
        if (broadcaster != first)
            continue;
        // A status is cut down to the two members PlanReplay stores, so nothing else on the line
        // can make equal statuses differ.
        if (event == "status")
            replayed.statuses.push_back(Json::object({{"list", line["list"]}, {"status", line["status"]}}));
        else if (line.value("op", "") != "destroy")
            replayed.calls.push_back(line);
    }
    return replayed;
}

// A missing member and a null one compare as equal through this.
Json Member(const Json& line, const char* name) { return line.contains(name) ? line[name] : Json(nullptr); }

std::string Short(const Json& value)
{
    const std::string text = value.dump();
    // The limit counts bytes of the dumped JSON: 200 stay whole, while 201 become 197 and three
    // dots, 200 again.
    return text.size() > 200 ? text.substr(0, 197) + "..." : text;
}

// The hashes by file name, for a readable difference.
Json Hashes(const Json& call)
{
    // Keyed by name, the files may be listed in another order without counting as a difference. A
    // file without a hash is held as null.
    Json hashes = Json::object();
    for (const Json& file : call.value("files", Json::array()))
        hashes[file.value("name", "")] = file.contains("sha256") ? file["sha256"] : Json(nullptr);
    return hashes;
}

void CompareCall(std::size_t number, std::size_t step, const Json& want, const Json& got,
                 std::vector<ReplayDifference>& out)
{
    const std::string op = want.value("op", "");
    const std::string where = "call " + std::to_string(number) + " (" + op + ")";
    // Once the operations differ, comparing arguments and results would pile up noise, so one
    // difference is reported and the rest of this pair is skipped.
    if (op != got.value("op", "")) {
        out.push_back({step, "result", want["op"], got["op"],
                       where + " was replayed as " + got.value("op", "") + ": the replay lost its place"});
        return;
    }
    // One call can yield several differences, one for each member that is not equal.
    for (const char* member : {"args", "result", "out", "exception"}) {
        const Json w = Member(want, member);
        const Json g = Member(got, member);
        if (w == g)
            continue;
        const std::string name = std::string(member) == "args" ? "its arguments"
                                 : std::string(member) == "out" ? "what it handed back"
                                 : std::string(member) == "exception" ? "its exception"
                                                                       : "its result";
        out.push_back({step, "result", w, g,
                       where + ": " + name + (std::string(member) == "args" ? " differ" : " differs") +
                           ": recorded " + Short(w) + ", replayed " + Short(g)});
    }
    const Json w = Hashes(want);
    const Json g = Hashes(got);
    // Goes by the recorded names: a file the replay did not write shows up with a null hash, and
    // one that only the replay wrote is not reported.
    for (auto it = w.begin(); it != w.end(); ++it) {
        const Json other = g.contains(it.key()) ? g[it.key()] : Json(nullptr);
        if (it.value() == other)
            continue;
        out.push_back({step, "files", Json::object({{"name", it.key()}, {"sha256", it.value()}}),
                       Json::object({{"name", it.key()}, {"sha256", other}}),
                       where + ": " + it.key() + " differs from the recorded file (SHA-256 " + Short(it.value()) +
                           ", replayed " + Short(other) + ")"});
    }
}

// Compares two lists by position. With 3 recorded and 5 replayed entries, an open end compares 3,
// while a closed one compares 5 and reports the fourth and fifth as not recorded.
template <class T>
void CompareLists(const char* what, const std::vector<T>& want, const std::vector<std::size_t>& steps,
                  const std::vector<T>& got, bool openEnd, std::vector<ReplayDifference>& out)
{
    // Past the end of a recording that stops short, the replay goes on
    // where the recording cannot follow.
    const std::size_t n = openEnd ? want.size() : std::max(want.size(), got.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Json w = i < want.size() ? Json(want[i]) : Json(nullptr);
        const Json g = i < got.size() ? Json(got[i]) : Json(nullptr);
        if (w == g)
            continue;
        // An entry past the recorded ones has no step of its own and is put down to the last known
        // step, or to 0 when there is none.
        const std::size_t step = i < steps.size() ? steps[i] : (steps.empty() ? 0 : steps.back());
        const std::string number = std::string(what) + " " + std::to_string(i + 1);
        std::string text;
        if (w.is_null())
            text = number + " was not recorded: the replay gave " + Short(g);
        else if (g.is_null())
            text = number + " did not come in the replay: recorded " + Short(w);
        else
            text = number + " differs: recorded " + Short(w) + ", replayed " + Short(g);
        out.push_back({step, what, w, g, text});
    }
}

} // namespace

std::vector<ReplayDifference> CompareReplay(const ReplayPlan& expected, const RecordingLines& replayed)
{
    const Replayed got = Collect(replayed);
    std::vector<ReplayDifference> out;
    // The longer list sets the count even when the recording has an open end; openEnd is passed on
    // for statuses and messages alone.
    const std::size_t n = std::max(expected.calls.size(), got.calls.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= got.calls.size()) {
            out.push_back({expected.callSteps[i], "result", expected.calls[i]["op"], nullptr,
                           "call " + std::to_string(i + 1) + " (" + expected.calls[i].value("op", "") +
                               ") was not made in the replay"});
            continue;
        }
        if (i >= expected.calls.size()) {
            // An extra call has no planned step, so it is reported at the last one.
            out.push_back({expected.callSteps.empty() ? 0 : expected.callSteps.back(), "result", nullptr,
                           got.calls[i]["op"],
                           "the replay made call " + std::to_string(i + 1) + " (" + got.calls[i].value("op", "") +
                               "), which was not recorded"});
            continue;
        }
        CompareCall(i + 1, expected.callSteps[i], expected.calls[i], got.calls[i], out);
    }
    CompareLists("status", expected.statuses, expected.statusSteps, got.statuses, expected.openEnd, out);
    CompareLists("message", expected.messages, expected.messageSteps, got.messages, expected.openEnd, out);
    return out;
}

} // namespace nmoshost
