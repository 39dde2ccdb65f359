// nmos-host, report: the run as one self-contained HTML page (--report).

#include "host/report/Report.h"

#include "host/steps/Diagnostics.h"
#include "host/report/Html.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What happened when: each step on a time axis, then each step opened to its
// events, by the same names the JSON Lines use.

namespace nmoshost {
namespace {

// Gives a field of an event as plain text: a string without its quotes, other values as compact
// JSON, so 5 becomes "5" and a boolean false becomes "false". A missing or null field gives an
// empty text, so callers cannot tell it from an empty string. The text is not yet escaped; it must
// go through Html before it enters the page.
std::string Str(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end() || it->is_null())
        return "";
    if (it->is_string())
        return it->get<std::string>();
    // The replace handler keeps bytes that are not valid UTF-8 from throwing here, so one odd
    // value cannot stop the whole report.
    return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The limit counts bytes of the kept text; the note with the full size comes on top, so the result
// is longer than the limit. Callers cut first and escape afterwards, so that the cut cannot fall
// inside an HTML entity.
std::string Cut(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    return text.substr(0, limit) + "… (" + std::to_string(text.size()) + " bytes)";
}

// One step's events gathered with the facts its title, bar and section need. Steps fills it event
// by event, and the rendering functions only read it.
struct StepEvents {
    std::size_t index = 0;
    std::string op;
    std::string result;
    bool controller = false;
    bool http = false; // a request to the node's APIs (--serve)
    bool exception = false;
    bool difference = false;
    // These count events of each kind as they are added. The calls count is shown only in the
    // title of step 0.
    std::size_t calls = 0, statuses = 0, messages = 0, diagnostics = 0;
    // In ms, from t_ms. The -1 means that no event has been taken yet, so a first event at 0 ms is
    // still recorded.
    int64_t first = -1, last = 0;
    // Points into the vector given to RenderTimeline, which must neither change nor go away while
    // the steps are in use.
    std::vector<const Json*> events;
};

bool IsReplayDifference(const Json& event)
{
    return Str(event, "event") == "diagnostic" && Str(event, "code") == "replay_difference";
}

// Events without "step" (statuses and messages arrive while a step runs)
// belong to the step whose call follows them.
std::vector<StepEvents> Steps(const std::vector<Json>& events)
{
    // The map keeps the steps in ascending order by index, whatever order their events came in,
    // and joins events of one step that are not adjacent.
    std::map<std::size_t, StepEvents> steps;
    std::vector<const Json*> pending;
    std::size_t lastStep = 0;
    // Adds one event to its step, creating the step on first use. Where a step has several calls,
    // the op and result of the last one stand, because each call overwrites them.
    auto take = [&](std::size_t index, const Json* event) {
        StepEvents& step = steps[index];
        step.index = index;
        step.events.push_back(event);
        const int64_t t = event->value("t_ms", static_cast<int64_t>(0));
        if (step.first < 0 || t < step.first)
            step.first = t;
        step.last = std::max(step.last, t);
        const std::string kind = Str(*event, "event");
        if (kind == "call") {
            ++step.calls;
            step.op = Str(*event, "op");
            step.result = Str(*event, "result");
            step.controller = Str(*event, "by") == "controller";
        } else if (kind == "exception") {
            // The result is left as it was: StepTitle and Axis both test the exception flag before
            // they look at it.
            step.exception = true;
            step.op = Str(*event, "op");
        } else if (kind == "http") {
            step.http = true;
            step.op = Str(*event, "method") + " " + Str(*event, "path");
            step.result = Str(*event, "status");
        } else if (kind == "status") {
            ++step.statuses;
        } else if (kind == "message") {
            ++step.messages;
        } else if (kind == "diagnostic") {
            ++step.diagnostics;
            // Once set, the flag stays set, so a later ordinary diagnostic does not clear it.
            step.difference = step.difference || IsReplayDifference(*event);
        }
    };
    for (const Json& event : events) {
        const auto it = event.find("step");
        // A step that is negative, or not a number at all, is treated like a missing one.
        if (it == event.end() || !it->is_number_unsigned()) {
            pending.push_back(&event);
            continue;
        }
        lastStep = it->get<std::size_t>();
        // The waiting events go in before the numbered event, which keeps their order. For a
        // status without step, then a call with step 3, both land in step 3, status first.
        for (const Json* early : pending)
            take(lastStep, early);
        pending.clear();
        take(lastStep, &event);
    }
    // Nothing numbered follows these, so they join the last step seen, or step 0 if no event had a
    // number.
    for (const Json* late : pending)
        take(lastStep, late);
    std::vector<StepEvents> list;
    for (auto& step : steps)
        list.push_back(std::move(step.second));
    return list;
}

// Plain text for both the bar's tooltip and the section's summary; the callers escape it. Examples
// are "start: true" and "HTTP GET /path: 200".
std::string StepTitle(const StepEvents& step)
{
    if (step.index == 0)
        return "set-up: " + Counted(step.calls, "call", "calls");
    std::string title = step.op.empty() ? std::string("(no call)") : step.op;
    if (step.controller)
        title += " (controller)";
    if (step.http)
        title = "HTTP " + title;
    if (step.exception)
        return title + ": exception";
    return title + (step.result.empty() ? std::string() : ": " + step.result);
}

// Steps in order, each as wide as its share of the run's time but never too
// narrow to see or click: a start that takes seconds does not hide the
// controller events that follow it in the same millisecond.
std::string Axis(const std::vector<StepEvents>& steps, const std::vector<Json>& events)
{
    const int width = 1000, left = 20, span = 960;
    const double n = static_cast<double>(steps.size());
    // Half of an even share, but at most 24. With 10 steps it is 24, with 100 steps 4.8, so the
    // minimum widths together take up no more than 480 of the 960 and the rest can follow the
    // time. The division needs at least one step, which RenderTimeline checks.
    const double minimum = std::min(24.0, span / n * 0.5);
    double total = 0;
    // A step counts as at least 1 ms, so the total cannot be zero even if all events share one
    // time.
    for (const StepEvents& step : steps)
        total += static_cast<double>(std::max<int64_t>(1, step.last - step.first));
    std::vector<double> starts;
    double at = left;
    for (const StepEvents& step : steps) {
        starts.push_back(at);
        // For two steps of 1000 ms and 0 ms the minimum is 24 and 912 is left to share: the first
        // gets 24 + 912 * 1000 / 1001, about 935, and the second about 25, together 960.
        at += minimum + (span - n * minimum) * static_cast<double>(std::max<int64_t>(1, step.last - step.first)) / total;
    }
    // One more entry than there are steps, so that starts[i + 1] is also valid for the last step.
    starts.push_back(left + span);
    // Where a time falls: inside the slot of the step that contains it.
    auto x = [&](int64_t t) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Takes the first step that ends at or after t. The last step is never skipped, so a
            // time beyond it is still placed there.
            if (t > steps[i].last && i + 1 < steps.size())
                continue;
            const double length = static_cast<double>(std::max<int64_t>(1, steps[i].last - steps[i].first));
            // A time in the gap before a step gives a negative share and is clamped to that step's
            // left edge.
            const double share = std::clamp(static_cast<double>(t - steps[i].first) / length, 0.0, 1.0);
            return static_cast<int>(starts[i] + share * (starts[i + 1] - starts[i] - 1));
        }
        return left + span;
    };
    std::string svg = "<svg class=\"axis\" role=\"img\" aria-label=\"steps on a time axis\" width=\"" +
                      std::to_string(width) + "\" height=\"74\" viewBox=\"0 0 " + std::to_string(width) + " 74\">" +
                      "<line class=\"time\" x1=\"" + std::to_string(left) + "\" y1=\"40\" x2=\"" +
                      std::to_string(left + span) + "\" y2=\"40\"/>";
    // Thins out the labels on long runs: up to 79 steps each is labelled, with 100 steps every
    // second one.
    const std::size_t labelEvery = std::max<std::size_t>(1, steps.size() / 40);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const StepEvents& step = steps[i];
        const int x1 = static_cast<int>(starts[i]);
        // One pixel is left as a gap to the next bar, but a bar is at least 2 wide, so that it can
        // still be seen when the slots get very narrow.
        const int x2 = std::max(static_cast<int>(starts[i + 1]) - 1, x1 + 2);
        // The most serious state wins: a step with both an exception and a difference is coloured
        // as an exception. The text "false" is what Str makes of a boolean false result.
        const std::string state = step.exception ? "exception"
                                  : step.difference ? "difference"
                                  : step.result == "false" ? "false" : "ok";
        // The link target must match the id that StepSection gives the step's details element.
        svg += "<a href=\"#step-" + std::to_string(step.index) + "\"><rect class=\"span " + state + "\" x=\"" +
               std::to_string(x1) + "\" y=\"30\" width=\"" + std::to_string(x2 - x1) +
               "\" height=\"20\"><title>step " + std::to_string(step.index) + " " + Html(StepTitle(step)) + " at " +
               std::to_string(step.first) + "–" + std::to_string(step.last) + " ms</title></rect>";
        if (i % labelEvery == 0)
            svg += "<text x=\"" + std::to_string(x1 + 1) + "\" y=\"24\">" + std::to_string(step.index) +
                   "</text><text class=\"scale\" x=\"" + std::to_string(x1 + 1) + "\" y=\"72\">" +
                   std::to_string(step.first) + "</text>";
        svg += "</a>";
    }
    // The marks come after the bars. They are placed by time and not by step number, so an event
    // at the very ms where one step ends and the next begins is drawn in the earlier slot.
    for (const Json& event : events) {
        const std::string kind = Str(event, "event");
        if (kind != "diagnostic" && kind != "exception")
            continue;
        svg += "<circle class=\"mark " + Html(kind == "exception" ? "exception" : Str(event, "severity")) +
               "\" cx=\"" + std::to_string(x(event.value("t_ms", static_cast<int64_t>(0)))) +
               "\" cy=\"58\" r=\"4\"><title>" +
               Html(kind + ": " + Cut(Str(event, kind == "exception" ? "what" : "text"), 200)) + "</title></circle>";
    }
    return svg + "</svg><p class=\"counts\">Step numbers above the axis, t_ms below; each step is as wide as its "
                 "share of the time, at least a few pixels.</p>";
}

// Wraps each line of a unified diff in a span whose class tells what kind of line it is.
std::string Diff(const std::string& text)
{
    std::string html;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the text.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // The three-character file headers must be tested before the single signs, or "+++ name"
        // would be classed as an added line.
        const char* cls = line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0 ? "head"
                          : line.rfind("@@", 0) == 0                             ? "hunk"
                          : !line.empty() && line[0] == '+'                      ? "add"
                          : !line.empty() && line[0] == '-'                      ? "del"
                                                                                 : "same";
        html += "<span class=\"" + std::string(cls) + "\">" + Html(line) + "</span>\n";
        // Skips the newline. With a text that ends in one, start now equals the size and the loop
        // stops without an empty last line.
        start = end + 1;
    }
    return html;
}

// Gives the last cell of an event's row as finished HTML. Row inserts it without escaping, so each
// value taken from the event must pass through Html here, also in a kind added later.
std::string Summary(const Json& event)
{
    const std::string kind = Str(event, "event");
    if (kind == "call") {
        std::string text = "<b>" + Html(Str(event, "op")) + "</b> ";
        if (!Str(event, "subject").empty())
            text += Html(Str(event, "subject")) + " ";
        text += "result " + Html(Str(event, "result"));
        if (Str(event, "by") == "controller")
            text += " by controller";
        if (event.contains("out"))
            text += " out " + Html(Cut(Str(event, "out"), 300));
        return text;
    }
    if (kind == "status") {
        // The status may be an object or something else; only an object with a name gets that name
        // in front of the raw value.
        const auto status = event.find("status");
        std::string name;
        if (status != event.end() && status->is_object() && status->contains("name"))
            name = Str(*status, "name") + " ";
        return "list <b>" + Html(Str(event, "list")) + "</b> " + Html(name) +
               "<code>" + Html(Cut(Str(event, "status"), 400)) + "</code>";
    }
    if (kind == "message")
        return Html(Str(event, "text"));
    if (kind == "diagnostic") {
        std::string text = "<b>" + Html(Str(event, "severity")) + "</b> " + Html(Str(event, "code")) + ": " +
                           Html(Str(event, "text"));
        if (IsReplayDifference(event))
            text += " expected <code>" + Html(Cut(Str(event, "expected"), 400)) + "</code> actual <code>" +
                    Html(Cut(Str(event, "actual"), 400)) + "</code>";
        return text;
    }
    if (kind == "exception")
        return "<b>" + Html(Str(event, "type")) + "</b> " + Html(Str(event, "what"));
    if (kind == "state") {
        // With a list of changes, only their number is given, since NodeState prints them above
        // the table in the same section. Otherwise the cut raw state is shown.
        const auto changes = event.find("changes");
        if (changes != event.end() && changes->is_array())
            return Html(Counted(changes->size(), "change", "changes")) + " in the node (listed above)";
        return "<code>" + Html(Cut(Str(event, "state"), 400)) + "</code>";
    }
    if (kind == "journal")
        return "<code>" + Html(Str(event, "entry")) + "</code>";
    if (kind == "http")
        return "<b>" + Html(Str(event, "method")) + "</b> <code>" + Html(Str(event, "path")) + "</code> answered " +
               Html(Str(event, "status"));
    if (kind == "serving")
        return "the node's APIs on <code>" + Html(Str(event, "url")) + "</code>";
    if (kind == "registry") {
        std::string text = "<b>" + Html(Str(event, "kind")) + "</b> " + Html(Str(event, "text"));
        if (!Str(event, "registry").empty())
            text += " <code>" + Html(Str(event, "registry")) + "</code>";
        return text;
    }
    if (kind == "files") {
        std::string text;
        const auto files = event.find("files");
        if (files != event.end() && files->is_array())
            for (const Json& file : *files)
                text += Html(Str(file, "name")) + " " + Html(Str(file, "change")) + " (" + Html(Str(file, "size")) +
                        " bytes) ";
        return text;
    }
    // Kinds not handled above still appear, as their raw JSON cut at 400 bytes.
    return "<code>" + Html(Cut(event.dump(-1, ' ', false, Json::error_handler_t::replace), 400)) + "</code>";
}

std::string Row(const Json& event)
{
    const std::string kind = Str(event, "event");
    // The kind and severity come from the event, so the finished class text is escaped before it
    // goes into the attribute.
    std::string cls = "event ev-" + kind;
    if (kind == "diagnostic")
        cls += " " + Str(event, "severity") + (IsReplayDifference(event) ? " difference" : "");
    return "<tr class=\"" + Html(cls) + "\"><td class=\"t\">" + Html(Str(event, "t_ms")) + "</td><td class=\"ev\">" +
           Html(kind) + "</td><td>" + Summary(event) + "</td></tr>";
}

// Collects the diffs from the step's "files" events, each folded in its own details element. Files
// without a "diff" are left out here; Summary still names them in the event's row.
std::string Diffs(const StepEvents& step)
{
    std::string html;
    for (const Json* event : step.events) {
        if (Str(*event, "event") != "files")
            continue;
        const auto files = event->find("files");
        if (files == event->end() || !files->is_array())
            continue;
        for (const Json& file : *files) {
            if (!file.contains("diff"))
                continue;
            html += "<details class=\"diff\"><summary>diff of " + Html(Str(file, "name")) + " (" +
                    Html(Str(file, "change")) + (file.value("diff_cut", false) ? ", cut" : "") + ")</summary><pre>" +
                    Diff(Str(file, "diff")) + "</pre></details>";
        }
    }
    return html;
}

// What the step changed in the node, and the state it left, as nmos-host
// told them ("state" events of a report run).
std::string NodeState(const StepEvents& step)
{
    std::string html;
    for (const Json* event : step.events) {
        if (Str(*event, "event") != "state")
            continue;
        const auto changes = event->find("changes");
        if (changes != event->end() && changes->is_array()) {
            html += "<div class=\"changes\"><b>In the node:</b> ";
            // An empty list says that the step changed nothing, whereas an event with no list gets
            // no such block at all.
            if (changes->empty())
                html += "<span class=\"counts\">no change</span>";
            html += "<ul class=\"changes\">";
            // A change that is a string is shown as it stands; dump would put it in quotes.
            for (const Json& change : *changes)
                html += "<li class=\"change\">" + Html(change.is_string() ? change.get<std::string>() : change.dump()) +
                        "</li>";
            html += "</ul></div>";
        }
        // Str gives an empty text for a missing or null state, which is then written out as "null"
        // so the block is not blank.
        const std::string text = Str(*event, "state");
        html += "<details class=\"state\"><summary>the node's state after step " + std::to_string(step.index) +
                " (raw)</summary><pre>" + Html(text.empty() ? std::string("null") : text) + "</pre></details>";
    }
    return html;
}

// Builds the foldable section of one step: title and counts in the summary, then node changes,
// file diffs and the event table.
std::string StepSection(const StepEvents& step)
{
    // Later events go into a second, closed table. A step with 500 events shows 200 rows and "300
    // more events".
    const std::size_t shown = 200;
    std::string cls = "step";
    if (step.exception)
        cls += " exception";
    if (step.difference)
        cls += " difference";
    // Steps with an exception or a replay difference start open, so the reader finds them without
    // unfolding the others.
    std::string html = "<details class=\"" + cls + "\" id=\"step-" + std::to_string(step.index) +
                       "\"" + (step.difference || step.exception ? " open" : "") + "><summary><span class=\"step-no\">step " +
                       std::to_string(step.index) + "</span> " + Html(StepTitle(step)) +
                       " <span class=\"counts\">" + Counted(step.statuses, "status", "statuses") + ", " +
                       Counted(step.messages, "message", "messages") + ", " +
                       Counted(step.diagnostics, "diagnostic", "diagnostics") + ", t_ms " + std::to_string(step.first) + "–" + std::to_string(step.last) +
                       "</span></summary>" + NodeState(step) + Diffs(step) + "<table class=\"events\"><tbody>";
    for (std::size_t i = 0; i < step.events.size() && i < shown; ++i)
        html += Row(*step.events[i]);
    html += "</tbody></table>";
    if (step.events.size() > shown) {
        html += "<details class=\"more\"><summary>" + Counted(step.events.size() - shown, "more event", "more events") +
                "</summary><table class=\"events\"><tbody>";
        // Starts a new tbody after each kRowsPerBlock rows. The test on i != shown avoids closing
        // the first tbody while it is still empty.
        for (std::size_t i = shown; i < step.events.size(); ++i)
            html += ((i - shown) % kRowsPerBlock == 0 && i != shown ? "</tbody><tbody>" : "") + Row(*step.events[i]);
        html += "</tbody></table></details>";
    }
    return html + "</details>";
}

} // namespace

// Groups the events first, then writes the axis and one section per step, both from the same list.
// The events must stay in place until this returns, because the steps hold pointers to them.
std::string RenderTimeline(const std::vector<Json>& events)
{
    const std::vector<StepEvents> steps = Steps(events);
    std::string html = "<section id=\"timeline\"><h2>Timeline</h2>";
    // Axis divides by the number of steps, so it must not be reached with none.
    if (steps.empty())
        return html + "<p>No events.</p></section>";
    html += Axis(steps, events);
    for (const StepEvents& step : steps)
        html += StepSection(step);
    return html + "</section>";
}

} // namespace nmoshost
