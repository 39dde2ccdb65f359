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

// Class names tie this style to the HTML built in C++ and to the script. The script sets hit,
// filtering, filter-empty, hidden, dim and match-current, so a rename has to be made on both
// sides. While a list has the class filtering, its children without hit are hidden; the !important
// lets that win over display rules such as the block display of a leg. The text goes into the page
// unescaped and must not contain a closing style tag.
const char kStyle[] = R"css(
body{font:14px/1.4 system-ui,sans-serif;margin:0 2em 4em;color:#1d2330}
h1{font-size:1.4em}h2{margin-top:1.6em;border-bottom:1px solid #ccd}h3{font-size:1.05em}
nav{position:sticky;top:0;background:#fff;padding:.3em 0;z-index:1;border-bottom:1px solid #eef}
nav a{margin-right:1em}.counts{color:#667;font-size:.9em}#filter-count{margin:0 .5em;color:#335}
table{border-collapse:collapse;margin:.4em 0 .8em}td,th{border:1px solid #dde;padding:2px 6px;text-align:left;vertical-align:top}
th{background:#f2f4f8}.node-name{font-family:ui-monospace,monospace}.host-name{color:#356}.label{color:#553}
.leg{display:block;font-family:ui-monospace,monospace}li.leg{display:list-item}
details{margin:.3em 0}summary{cursor:pointer}details.device{border:1px solid #ccd;border-radius:4px;padding:.3em .6em}
svg.diagram rect{fill:#eef3fb;stroke:#7b93b8}svg.diagram .flow rect{fill:#e3f3f5;stroke:#4f98a5}
svg.diagram .sender rect{fill:#e8f6ec;stroke:#5f9b70}
svg.diagram .receiver rect{fill:#fbf1e4;stroke:#b8905a}svg.diagram .input rect,svg.diagram .output rect{fill:#f2ecfa;stroke:#8a72b0}
svg.diagram text{font:11px ui-monospace,monospace}svg.diagram line{stroke:#99a;stroke-width:1}
svg.axis .time{stroke:#889}svg.axis text{font:10px sans-serif}svg.axis .span.ok{fill:#6a9}
svg.axis .span.false{fill:#da4}svg.axis .span.exception,svg.axis .span.difference{fill:#d44}
svg.axis .mark.error,svg.axis .mark.exception{fill:#d44}svg.axis .mark.warning{fill:#da4}svg.axis .mark.info{fill:#79b}
svg.axis .span.dim{opacity:.25}
tr.left-out td,.swatch-row.left-out{background:#fdecec}.problem,.error-banner{color:#a11;font-weight:bold}
tr.ev-diagnostic.warning td,.swatch-row.warning{background:#fff6df}
tr.ev-diagnostic.error td,tr.ev-exception td,.swatch-row.error{background:#fdecec}
tr.difference td,details.step.difference>summary,.swatch-row.difference{background:#fbd5d5}td.t{color:#667;text-align:right}
pre{background:#f6f7f9;padding:.5em;overflow:auto;max-height:40em}pre .add{color:#176b2c}pre .del{color:#a11}
pre .hunk{color:#557}pre .head{font-weight:bold}.hidden,.filtering>:not(.hit),.filter-empty{display:none!important}
ul.changes{margin:.2em 0 .4em;font-family:ui-monospace,monospace;font-size:.92em}div.changes{margin:.3em 0}
.legend{font-size:.9em;color:#334}.legend .item{display:inline-block;margin:0 1.1em .2em 0;white-space:nowrap}
.legend svg{vertical-align:middle;margin-right:.3em}.swatch-row{display:inline-block;width:26px;height:12px;
 border:1px solid #dde;vertical-align:middle;margin-right:.3em}.legend .add{color:#176b2c}.legend .del{color:#a11}.legend .hunk{color:#557}
.match-current,.legend .match-current{outline:2px solid #2a6ad4;outline-offset:-1px;background:#e6efff}
.filter-more{color:#667;font-size:.9em;margin:.2em 0 .6em}summary .filter-more{margin:0}
)css";

// Folding, and a filter over every list of the page: resources, legs,
// events, node changes. A match in a folded section opens it (and the
// filter closes it again). Laying out rows is what a broad filter costs, not
// the search: each list (a table, the legs of one fold) shows its first
// kPerList matches and the page its first kShown, the others are reached by
// stepping. The page's text is read
// in slices once the page has loaded, so the first key does not wait for it.
// A script error shows on the page.
const char kScript[] = R"js(
window.addEventListener('error',function(e){var b=document.getElementById('script-error');
 b.textContent='script error: '+e.message;b.classList.remove('hidden');});
function setAll(open){document.querySelectorAll('details').forEach(function(d){d.open=open;});}
document.getElementById('open-all').addEventListener('click',function(){setAll(true);});
document.getElementById('close-all').addEventListener('click',function(){setAll(false);});
(function(){
 var SEL='tr.resource,li.leg,tr.event,li.change,tr.left-out,li.difference,details.device>summary,details.step>summary';
 var CONTAINERS='details.device,details.interface,details.step';
 var kPerList=100,kShown=300,kSlice=5000;
 var input=document.getElementById('filter'),count=document.getElementById('filter-count');
 var nodes=document.querySelectorAll(SEL),items=[],lists=new Set(),opened=[],matches=[],current=-1,notes=[],hiddenContainers=[],dimmed=[],emptyLists=[];
 function read(end){
  for(var i=items.length;i<end;++i){var el=nodes[i],summary=el.tagName==='SUMMARY';
   items.push({el:el,summary:summary,text:el.textContent.toLowerCase(),list:el.parentNode,
    group:summary?null:el.tagName==='TR'?el.closest('table'):el.parentNode.parentNode,folds:null,
    container:el.closest(CONTAINERS),hit:false});
   if(!summary)lists.add(el.parentNode);}
  if(items.length===nodes.length)document.body.dataset.filterReady='1';
 }
 function readSlice(){if(items.length<nodes.length){read(Math.min(nodes.length,items.length+kSlice));setTimeout(readSlice,0);}}
 setTimeout(readSlice,0);
 function folds(it){
  if(!it.folds){it.folds=[];
   for(var p=it.summary?it.el.parentNode.parentNode:it.el.parentNode;p&&p!==document.body;p=p.parentNode)
    if(p.tagName==='DETAILS')it.folds.push(p);}
  return it.folds;
 }
 // While a filter is set its lists show only their rows marked "hit", so
 // a key touches the rows that change, not every row of the page.
 function show(item,on){if(item.summary||item.hit===on)return;item.hit=on;item.el.classList.toggle('hit',on);}
 function filtering(on){lists.forEach(function(l){l.classList.toggle('filtering',on);});}
 var containers=Array.prototype.slice.call(document.querySelectorAll(CONTAINERS));
 var spans=Array.prototype.map.call(document.querySelectorAll('svg.axis a'),function(a){
  return {step:document.getElementById(a.getAttribute('href').slice(1)),rect:a.querySelector('rect')};});
 // The class on the elements of now and on none of before; returns now.
 function swap(before,now,cls){var set=new Set(now);
  before.forEach(function(el){if(!set.has(el))el.classList.remove(cls);});
  var was=new Set(before);now.forEach(function(el){if(!was.has(el))el.classList.add(cls);});return now;}
 function setCurrent(i){
  if(current>=0&&matches[current])matches[current].el.classList.remove('match-current');
  current=i;if(i<0||!matches[i])return;var m=matches[i];show(m,true);
  if(m.list.classList.contains('filter-empty')){m.list.classList.remove('filter-empty');
   emptyLists=emptyLists.filter(function(l){return l!==m.list;});}
  folds(m).forEach(function(d){if(!d.open){d.open=true;opened.push(d);}});
  m.el.classList.add('match-current');m.el.scrollIntoView({block:'center'});
  count.textContent=(i+1)+' of '+matches.length+(matches.length===1?' match':' matches');
 }
 function apply(){
  read(nodes.length);
  var q=input.value.trim().toLowerCase();
  notes.forEach(function(n){n.remove();});notes=[];
  if(current>=0&&matches[current])matches[current].el.classList.remove('match-current');
  matches=[];current=-1;
  var keep=new Set(),perList=new Map(),capped=new Map(),withMatch=new Set(),shownIn=new Set(),total=0;
  items.forEach(function(it){
   var hit=q===''||it.text.indexOf(q)>=0;
   if(q!==''&&hit){matches.push(it);if(it.container)withMatch.add(it.container);}
   if(q===''||it.summary)return;
   if(!hit){show(it,false);return;}
   var n=(perList.get(it.group)||0)+1;perList.set(it.group,n);
   if(n>kPerList||total>=kShown){show(it,false);
    if(!capped.has(it.group))capped.set(it.group,{n:0,shown:n-1,folds:folds(it)});
    var c=capped.get(it.group);c.n++;c.last=it.list;return;}
   ++total;shownIn.add(it.list);show(it,true);folds(it).forEach(function(d){keep.add(d);});
  });
  opened=opened.filter(function(d){if(keep.has(d))return true;d.open=false;return false;});
  keep.forEach(function(d){if(!d.open){d.open=true;opened.push(d);}});
  // Only what changes is touched: a class set and taken back still costs a
  // style pass over the section.
  var hide=[],dim=[],empty=[];
  if(q!==''){
   lists.forEach(function(l){if(!shownIn.has(l))empty.push(l);});
   containers.forEach(function(c){if(!withMatch.has(c))hide.push(c);});
   spans.forEach(function(s){if(s.step&&!withMatch.has(s.step))dim.push(s.rect);});
  }
  hiddenContainers=swap(hiddenContainers,hide,'hidden');dimmed=swap(dimmed,dim,'dim');
  emptyLists=swap(emptyLists,empty,'filter-empty');
  if(q!==''){
   // A list that shows none of its matches says so in the heading of the
   // fold that hides it, which stays folded.
   var inFolds=new Map();
   var say=function(n,more){return n+(more?' more':'')+(n===1?' match':' matches')+
    ' here; type more to narrow, or step to them';};
   capped.forEach(function(c,group){var fold=null;
    for(var i=0;i<c.folds.length&&!keep.has(c.folds[i]);++i)fold=c.folds[i];
    if(fold){inFolds.set(fold,(inFolds.get(fold)||0)+c.n);return;}
    var note=document.createElement('p');note.className='filter-more';note.textContent=say(c.n,c.shown>0);
    (group.tagName==='TABLE'?group:c.last).after(note);notes.push(note);});
   inFolds.forEach(function(n,fold){var note=document.createElement('span');note.className='filter-more';
    note.textContent=' '+say(n,false);fold.querySelector('summary').appendChild(note);notes.push(note);});
  }
  filtering(q!=='');
  count.textContent=q===''?'':matches.length===0?'no match':matches.length+(matches.length===1?' match':' matches');
  document.body.dataset.filtered=q;
 }
 function step(by){if(!matches.length)return;setCurrent(current<0?(by>0?0:matches.length-1):(current+by+matches.length)%matches.length);}
 input.addEventListener('input',apply);
 input.addEventListener('keydown',function(e){if(e.key==='Enter'){e.preventDefault();step(e.shiftKey?-1:1);}});
 document.getElementById('filter-next').addEventListener('click',function(){step(1);});
 document.getElementById('filter-prev').addEventListener('click',function(){step(-1);});
})();
document.body.dataset.ready='1';
)js";

// Number of events whose "event" field equals kind; an event without that field matches no kind.
// Each call walks the whole list again.
std::size_t Count(const std::vector<Json>& events, const char* kind)
{
    std::size_t n = 0;
    for (const Json& event : events)
        if (event.value("event", "") == kind)
            ++n;
    return n;
}

// With --serve, as the summary line says it: the "http" events and how
// many the node accepted.
std::string HttpCounts(const std::vector<Json>& events)
{
    // Whether the run was serving is read from a "serving" event and not from the requests, so a
    // server that got no requests still shows its zero, while a run without a server shows
    // nothing.
    if (!Count(events, "serving"))
        return "";
    std::size_t requests = 0, accepted = 0;
    for (const Json& event : events) {
        if (event.value("event", "") != "http")
            continue;
        ++requests;
        // A missing status reads as 0 and counts as a request that was not accepted. 200 and 204
        // are accepted; 304 and 404 are not.
        const int status = event.value("status", 0);
        accepted += status >= 200 && status < 300 ? 1 : 0;
    }
    // Begins with a comma because RenderReport appends it straight after the last of its own
    // counts.
    return ", " + HttpRequestsText(requests, accepted);
}

// Gathers the replay_difference diagnostics near the top of the page, each with a link to the
// anchor of its step. Without any there is no section at all, so an ordinary run does not show an
// empty heading.
std::string Differences(const std::vector<Json>& events)
{
    std::string items;
    std::size_t count = 0;
    for (const Json& event : events) {
        if (event.value("event", "") != "diagnostic" || event.value("code", "") != "replay_difference")
            continue;
        ++count;
        // A numeric step 7 becomes "7" and the link "#step-7"; an event without a step shows "?"
        // and is still listed and counted.
        const std::string step = event.contains("step") ? event["step"].dump() : "?";
        items += "<li class=\"difference\"><a href=\"#step-" + Html(step) + "\">step " + Html(step) + "</a> " +
                 Html(event.value("code", "")) + ": " + Html(event.value("text", "")) + "</li>";
    }
    if (count == 0)
        return "";
    return "<section id=\"differences\"><h2>Differences from the recording (" + std::to_string(count) +
           ")</h2><ul>" + items + "</ul></section>";
}

// One closed fold per file, in the order given. A file that is not present keeps its line with
// "not written", which sets it apart from an empty file, shown with 0 bytes and its hash.
std::string Files(const std::vector<ReportFile>& files)
{
    std::string html = "<section id=\"files\"><h2>Configuration files as written</h2>";
    for (const ReportFile& file : files) {
        html += "<details class=\"file\" id=\"file-" + Html(file.name) + "\"><summary>" + Html(file.name);
        if (!file.present) {
            html += ": not written</summary></details>";
            continue;
        }
        // Size and hash are taken from the full content, before the cut below, so they can be
        // compared with the file on disk even when the page shows only part of it.
        html += " <span class=\"counts\">" + std::to_string(file.content.size()) + " bytes, sha256 " +
                vantoro::Sha256Hex(file.content) + "</span></summary><pre>";
        // The cut comes before the escaping, so it cannot split an entity such as &amp;. It may
        // split a UTF-8 character, and Html then shows U+FFFD for each byte left over at the end.
        html += Html(file.content.substr(0, kFileShown));
        html += "</pre>";
        // A file of exactly 262144 bytes is shown whole and gets no note; one of 300000 bytes is
        // said to show the first 262144 of 300000.
        if (file.content.size() > kFileShown)
            html += "<p class=\"cut\">Shown: the first " + std::to_string(kFileShown) + " of " +
                    std::to_string(file.content.size()) + " bytes.</p>";
        html += "</details>";
    }
    return html + "</section>";
}

} // namespace

// Puts the page together in reading order: head, counts, navigation, legend, differences, device,
// timeline, files and last the script. Each part returns finished HTML with its own escaping, so
// the parts are joined as they are; escaping them again here would show their tags as text. The
// function only builds a string, and writing it is left to WriteReport.
std::string RenderReport(const ReportInput& input)
{
    // Points into input.files, so it is valid only while input is. It stays null when there is no
    // product.json entry, which RenderDeviceView accepts and reports as not written.
    const ReportFile* product = nullptr;
    for (const ReportFile& file : input.files)
        if (file.name == "product.json")
            product = &file;
    // The charset holds because Html lets only valid UTF-8 through from the run's own text. The
    // policy starts from "none" and then allows inline style, inline script and data: images, so a
    // script or style moved to a separate file would not load. The title is escaped here and again
    // in the heading, while the style goes in raw, since its quotes and child selectors would not
    // survive escaping.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">"
                       "<title>" + Html(input.title) + "</title><style>" + kStyle + "</style></head><body>";
    // The banner starts hidden. The first thing the script does is register an error handler that
    // fills it and makes it visible, so that later script errors appear on the page itself.
    html += "<h1>" + Html(input.title) + "</h1><p id=\"script-error\" class=\"error-banner hidden\"></p>";
    // The counts cover the whole run, whatever the filter later hides. HttpCounts adds its own
    // comma or nothing at all, so no separator is written before it.
    html += "<p class=\"counts\">" + Counted(Count(input.events, "call"), "call", "calls") + ", " +
            Counted(Count(input.events, "status"), "status", "statuses") + ", " +
            Counted(Count(input.events, "message"), "message", "messages") + ", " +
            Counted(Count(input.events, "diagnostic"), "diagnostic", "diagnostics") + ", " +
            Counted(Count(input.events, "exception"), "exception", "exceptions") + HttpCounts(input.events) + "</p>";
    // The script finds these controls by id and attaches to the buttons and the input without
    // checking for null. If one of those ids changes here alone, the script stops at that line,
    // and the filter may not work at all. Enter and the arrow buttons step through the matches and
    // wrap around: from the first of 5 matches, going back gives (0 - 1 + 5) % 5 = 4, the last
    // one.
    html += "<nav><a href=\"#device\">device</a><a href=\"#timeline\">timeline</a><a href=\"#files\">files</a>"
            "<button id=\"open-all\" type=\"button\">open all</button><button id=\"close-all\" type=\"button\">"
            "close all</button> <input id=\"filter\" type=\"search\" placeholder=\"filter: a name, an address, an "
            "event\" size=\"36\"><button id=\"filter-prev\" type=\"button\" title=\"previous match (Shift+Enter)\">"
            "&#9650;</button><button id=\"filter-next\" type=\"button\" title=\"next match (Enter)\">&#9660;</button>"
            "<span id=\"filter-count\" aria-live=\"polite\"></span></nav>";
    html += RenderLegend();
    html += Differences(input.events);
    // Takes the events as well as the file, because what the listing left out is known only from
    // the diagnostics.
    html += RenderDeviceView(product, input.events);
    html += RenderTimeline(input.events);
    html += Files(input.files);
    // Placed at the end of the body because the script looks up its elements as soon as it runs.
    // It reads the text of the rows in slices: 12000 rows take three, ending at 5000, 10000 and
    // 12000, and a key pressed earlier reads the remainder at once. A filter then shows at most
    // 100 matches per list and 300 per page; the others still count and are reached by stepping.
    // The script goes in raw, so it must not contain a closing script tag.
    html += std::string("<script>") + kScript + "</script></body></html>\n";
    return html;
}

} // namespace nmoshost
