// nmos-host, report: the run as one self-contained HTML page (--report).

#include "host/report/Report.h"

#include <string>

// The legend draws each swatch with the very classes the page uses, so a
// colour changed in the style changes in the legend too.

namespace nmoshost {
namespace {

// Joins its parts without escaping: swatch is markup, and the callers here pass only fixed text.
// An entry whose sample already contains its words leaves text empty, and one without a sample
// leaves swatch empty.
std::string Item(const std::string& key, const std::string& swatch, const std::string& text)
{
    return "<span class=\"item\" data-key=\"" + key + "\">" + swatch + text + "</span>";
}

// The style selects boxes by "svg.diagram" and the type class on the group around the rect, so
// both levels are repeated here. The rect is 24 by 12 inside 26 by 14, which leaves room for its
// stroke.
std::string Box(const char* type)
{
    return std::string("<svg class=\"diagram\" width=\"26\" height=\"14\" viewBox=\"0 0 26 14\"><g class=\"box ") +
           type + "\"><rect x=\"1\" y=\"1\" width=\"24\" height=\"12\" rx=\"3\"/></g></svg>";
}

// Colours come from "svg.axis .span" plus the state, so the state must be a class the style knows;
// otherwise the swatch falls back to the SVG default, black.
std::string Span(const char* state)
{
    return std::string("<svg class=\"axis\" width=\"26\" height=\"14\" viewBox=\"0 0 26 14\"><rect class=\"span ") +
           state + "\" x=\"1\" y=\"1\" width=\"24\" height=\"12\"/></svg>";
}

// The same scheme for the round marks: "svg.axis .mark" plus the severity.
std::string Mark(const char* severity)
{
    return std::string("<svg class=\"axis\" width=\"14\" height=\"14\" viewBox=\"0 0 14 14\"><circle class=\"mark ") +
           severity + "\" cx=\"7\" cy=\"7\" r=\"4\"/></svg>";
}

// An empty element; the swatch-row class gives it size and border, and cls the background of the
// matching table row.
std::string Row(const char* cls) { return std::string("<span class=\"swatch-row ") + cls + "\"></span>"; }

} // namespace

std::string RenderLegend()
{
    std::string html = "<details class=\"legend\" id=\"legend\" open><summary>Legend</summary><p>Diagram: ";
    // One entry covers inputs and outputs, as the style gives both the same colours.
    html += Item("box-source", Box("source"), "source") + Item("box-flow", Box("flow"), "flow") +
            Item("box-sender", Box("sender"), "sender") + Item("box-receiver", Box("receiver"), "receiver") +
            Item("box-input", Box("input"), "IS-11 input or output") +
            Item("box-line", "", "a line joins each flow to its source and each sender to its flow");
    // The last swatch carries ok and dim together because the filter adds dim to a span and leaves
    // its state class in place.
    html += "</p><p>Timeline, steps: " + Item("span-ok", Span("ok"), "ran") +
            Item("span-false", Span("false"), "returned false") +
            Item("span-exception", Span("exception"), "exception, or differs from the recording") +
            Item("span-dim", "<svg class=\"axis\" width=\"26\" height=\"14\" viewBox=\"0 0 26 14\"><rect class=\"span "
                             "ok dim\" x=\"1\" y=\"1\" width=\"24\" height=\"12\"/></svg>",
                 "no match of the filter");
    html += "</p><p>Timeline, marks: " + Item("mark-error", Mark("error"), "error or exception") +
            Item("mark-warning", Mark("warning"), "warning") + Item("mark-info", Mark("info"), "info");
    html += "</p><p>Rows: " + Item("row-left-out", Row("left-out"), "left out of the listing") +
            Item("row-warning", Row("warning"), "warning") + Item("row-error", Row("error"), "error or exception") +
            Item("row-difference", Row("difference"), "differs from the recording") +
            Item("row-match", Row("match-current"), "the filter's current match");
    // The colour of a diff is in its letters, so here the sample text is the swatch itself.
    html += "</p><p>Diffs: " + Item("diff-add", "<span class=\"add\">+ added</span>", "") +
            Item("diff-del", "<span class=\"del\">- removed</span>", "") +
            Item("diff-hunk", "<span class=\"hunk\">@@ -1,3 +1,3 @@</span>", " where a change starts") +
            "</p><p class=\"counts\">Names: the node's name (video_sender_vs1) first, the host's (vs1) beside it; "
            "step numbers are those nmos-host prints in its account.</p></details>";
    return html;
}

} // namespace nmoshost
