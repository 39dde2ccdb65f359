// nmos-host, report: the run as one self-contained HTML page (--report).

#include "host/report/Report.h"

#include "host/steps/Diagnostics.h"
#include "host/report/Html.h"
#include "recorder/Sha256.h"

#include <nlohmann/json.hpp>

#include <string>

namespace nmoshost {
namespace {

// A file beyond this is shown cut on the page (its size and hash stay whole):
// a large device's product.json would otherwise make the page tens of MB.
const std::size_t kFileShown = 256 * 1024;

const char kStyle[] = R"css(
body{font:14px/1.4 system-ui,sans-serif;margin:0 2em 4em;color:#1d2330}
h1{font-size:1.4em}h2{margin-top:1.6em;border-bottom:1px solid #ccd}h3{font-size:1.05em}
nav a{margin-right:1em}.counts{color:#667;font-size:.9em}
table{border-collapse:collapse;margin:.4em 0 .8em}td,th{border:1px solid #dde;padding:2px 6px;text-align:left;vertical-align:top}
th{background:#f2f4f8}.node-name{font-family:ui-monospace,monospace}.host-name{color:#356}
.leg{display:block;font-family:ui-monospace,monospace}
details{margin:.3em 0}summary{cursor:pointer}details.device{border:1px solid #ccd;border-radius:4px;padding:.3em .6em}
svg.diagram rect{fill:#eef3fb;stroke:#7b93b8}svg.diagram .sender rect{fill:#e8f6ec;stroke:#5f9b70}
svg.diagram .receiver rect{fill:#fbf1e4;stroke:#b8905a}svg.diagram .input rect,svg.diagram .output rect{fill:#f2ecfa;stroke:#8a72b0}
svg.diagram text{font:11px ui-monospace,monospace}svg.diagram line{stroke:#99a;stroke-width:1}
svg.axis .time{stroke:#889}svg.axis text{font:10px sans-serif}svg.axis .span.ok{fill:#6a9}
svg.axis .span.false{fill:#da4}svg.axis .span.exception,svg.axis .span.difference{fill:#d44}
svg.axis .mark.error,svg.axis .mark.exception{fill:#d44}svg.axis .mark.warning{fill:#da4}svg.axis .mark.info{fill:#79b}
tr.left-out td{background:#fdecec}.problem,.error-banner{color:#a11;font-weight:bold}
tr.ev-diagnostic.warning td{background:#fff6df}tr.ev-diagnostic.error td,tr.ev-exception td{background:#fdecec}
tr.difference td,details.step.difference>summary{background:#fbd5d5}td.t{color:#667;text-align:right}
pre{background:#f6f7f9;padding:.5em;overflow:auto;max-height:40em}pre .add{color:#176b2c}pre .del{color:#a11}
pre .hunk{color:#557}pre .head{font-weight:bold}.hidden{display:none}
)css";

// Folding and a name filter; a script error shows on the page.
const char kScript[] = R"js(
window.addEventListener('error',function(e){var b=document.getElementById('script-error');
 b.textContent='script error: '+e.message;b.classList.remove('hidden');});
function setAll(open){document.querySelectorAll('details').forEach(function(d){d.open=open;});}
document.getElementById('open-all').addEventListener('click',function(){setAll(true);});
document.getElementById('close-all').addEventListener('click',function(){setAll(false);});
document.getElementById('filter').addEventListener('input',function(e){var q=e.target.value.toLowerCase();
 document.querySelectorAll('tr.resource').forEach(function(r){
  r.classList.toggle('hidden',q!==''&&r.textContent.toLowerCase().indexOf(q)<0);});});
document.body.dataset.ready='1';
)js";

std::size_t Count(const std::vector<Json>& events, const char* kind)
{
    std::size_t n = 0;
    for (const Json& event : events)
        if (event.value("event", "") == kind)
            ++n;
    return n;
}

std::string Differences(const std::vector<Json>& events)
{
    std::string items;
    std::size_t count = 0;
    for (const Json& event : events) {
        if (event.value("event", "") != "diagnostic" || event.value("code", "") != "replay_difference")
            continue;
        ++count;
        const std::string step = event.contains("step") ? event["step"].dump() : "?";
        items += "<li class=\"difference\"><a href=\"#step-" + Html(step) + "\">step " + Html(step) + "</a> " +
                 Html(event.value("code", "")) + ": " + Html(event.value("text", "")) + "</li>";
    }
    if (count == 0)
        return "";
    return "<section id=\"differences\"><h2>Differences from the recording (" + std::to_string(count) +
           ")</h2><ul>" + items + "</ul></section>";
}

std::string Files(const std::vector<ReportFile>& files)
{
    std::string html = "<section id=\"files\"><h2>Configuration files as written</h2>";
    for (const ReportFile& file : files) {
        html += "<details class=\"file\" id=\"file-" + Html(file.name) + "\"><summary>" + Html(file.name);
        if (!file.present) {
            html += ": not written</summary></details>";
            continue;
        }
        html += " <span class=\"counts\">" + std::to_string(file.content.size()) + " bytes, sha256 " +
                vantoro::Sha256Hex(file.content) + "</span></summary><pre>";
        html += Html(file.content.substr(0, kFileShown));
        html += "</pre>";
        if (file.content.size() > kFileShown)
            html += "<p class=\"cut\">Shown: the first " + std::to_string(kFileShown) + " of " +
                    std::to_string(file.content.size()) + " bytes.</p>";
        html += "</details>";
    }
    return html + "</section>";
}

} // namespace

std::string RenderReport(const ReportInput& input)
{
    const ReportFile* product = nullptr;
    for (const ReportFile& file : input.files)
        if (file.name == "product.json")
            product = &file;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">"
                       "<title>" + Html(input.title) + "</title><style>" + kStyle + "</style></head><body>";
    html += "<h1>" + Html(input.title) + "</h1><p id=\"script-error\" class=\"error-banner hidden\"></p>";
    html += "<p class=\"counts\">" + Counted(Count(input.events, "call"), "call", "calls") + ", " +
            Counted(Count(input.events, "status"), "status", "statuses") + ", " +
            Counted(Count(input.events, "message"), "message", "messages") + ", " +
            Counted(Count(input.events, "diagnostic"), "diagnostic", "diagnostics") + ", " +
            Counted(Count(input.events, "exception"), "exception", "exceptions") + "</p>";
    html += "<nav><a href=\"#device\">device</a><a href=\"#timeline\">timeline</a><a href=\"#files\">files</a>"
            "<button id=\"open-all\" type=\"button\">open all</button><button id=\"close-all\" type=\"button\">"
            "close all</button><input id=\"filter\" type=\"search\" placeholder=\"filter resources\"></nav>";
    html += Differences(input.events);
    html += RenderDeviceView(product, input.events);
    html += RenderTimeline(input.events);
    html += Files(input.files);
    html += std::string("<script>") + kScript + "</script></body></html>\n";
    return html;
}

} // namespace nmoshost
