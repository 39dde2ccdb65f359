// nmos-host, report: the run as one self-contained HTML page (--report).

#include "host/report/Report.h"

#include "host/steps/Diagnostics.h"
#include "host/report/Html.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// The device as the node sees it: what product.json lists, not what the
// host meant, so a resource the listing dropped is visibly missing.

namespace nmoshost {
namespace {

// Listing prefixes, longest first where one starts another.
const char* const kPrefixes[] = {"device_",        "video_source_",   "video_flow_",    "video_sender_",
                                 "audio_source_",  "audio_flow_",     "audio_sender_",  "anc_source_",
                                 "anc_flow_",      "anc_sender_",     "video_receiver_", "audio_receiver_",
                                 "anc_receiver_",  "input_",          "output_"};

// Strips the first prefix that matches, so "video_sender_vs1" gives "vs1". A name without a known
// prefix comes back unchanged, and a name that is just a prefix gives an empty string.
std::string HostNameOf(const std::string& nodeName)
{
    for (const char* prefix : kPrefixes) {
        const std::string p(prefix);
        if (nodeName.compare(0, p.size(), p) == 0)
            return nodeName.substr(p.size());
    }
    return nodeName;
}

// A JSON value as the words to show: a string without its quotes, null as nothing, the rest as
// compact JSON, so the number 5004 gives "5004". The result is not yet HTML; callers pass it
// through Html before it reaches the page.
std::string Text(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "";
    // The replace handler puts U+FFFD for invalid UTF-8 inside nested strings; the default handler
    // would throw and lose the whole page over one value.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Per-leg values sit in parallel arrays, one array per key, with the leg as the index. A missing
// key, a value that is not an array or an array too short for the leg gives an empty string, so
// uneven arrays leave gaps in the text and nothing is read out of range.
std::string At(const Json& entry, const char* key, std::size_t leg)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_array() || leg >= it->size())
        return "";
    return Text((*it)[leg]);
}

// The first of the two keys that holds an array decides, even when that array is empty. Without
// interface_bindings the ports still give the number of legs; with neither key the resource has
// none.
std::size_t LegCount(const Json& entry)
{
    for (const char* key : {"interface_bindings", "destination_port"}) {
        const auto it = entry.find(key);
        if (it != entry.end() && it->is_array())
            return it->size();
    }
    return 0;
}

// One listed resource. The entry points into the JSON document parsed in RenderDeviceView and is
// not owned, so copies are cheap but must not outlive that document. Type and Parent need an entry
// that is a JSON object; a missing field reads as an empty string.
struct Resource {
    std::string name;
    const Json* entry = nullptr;
    std::string Type() const { return Text(entry->value("type", Json())); }
    std::string Parent() const { return Text(entry->value("parent", Json())); }
};

// Two cells, the node's name and the host's, so each table that uses it must begin its header with
// two matching columns. The id is "res-" plus the node name.
std::string NameCell(const std::string& nodeName)
{
    return "<td class=\"node-name\" id=\"res-" + Html(nodeName) + "\">" + Html(nodeName) +
           "</td><td class=\"host-name\">" + Html(HostNameOf(nodeName)) + "</td>";
}

// One span per leg, numbered from 0. A sender shows its destination address and port and the port
// it sends from; a receiver shows the multicast address and port it listens to. Values that are
// missing leave their place empty while the leg itself stays visible.
std::string Legs(const Json& entry, bool sender)
{
    std::string html;
    const std::size_t legs = LegCount(entry);
    for (std::size_t leg = 0; leg < legs; ++leg) {
        html += "<span class=\"leg\">" + std::to_string(leg) + ": " + Html(At(entry, "interface_bindings", leg)) + " ";
        if (sender)
            html += Html(At(entry, "destination_ip", leg)) + ":" + Html(At(entry, "destination_port", leg)) +
                    " from port " + Html(At(entry, "source_port", leg));
        else
            html += Html(At(entry, "multicast_ip", leg)) + ":" + Html(At(entry, "destination_port", leg));
        html += "</span>";
    }
    return html;
}

// What DeviceSection draws for one device. The lists hold copies of Resource, whose entries still
// point into the parsed document. The device's own entry is in none of the lists, so Size counts
// what belongs to the device without the device itself.
struct DeviceGroup {
    std::string name;
    std::string label; // the device entry's, as the node shows it
    std::vector<Resource> sources, flows, senders, receivers, inputs, outputs;
    std::size_t Size() const
    {
        return sources.size() + flows.size() + senders.size() + receivers.size() + inputs.size() + outputs.size();
    }
};

// A box per resource in columns source, flow, sender | receiver | input,
// output; lines follow the parents. Only for devices small enough to read.
std::string Diagram(const DeviceGroup& group)
{
    const int boxWidth = 210, boxHeight = 20, rowHeight = 26, columnGap = 20;
    // Column order gives the x position: sources at 0, flows at 230, senders at 460, receivers at
    // 690, inputs at 920. Outputs have no column here because they are added below the inputs.
    const std::vector<const std::vector<Resource>*> columns = {&group.sources, &group.flows, &group.senders,
                                                               &group.receivers, &group.inputs};
    std::map<std::string, std::pair<int, int>> at; // node name -> box centre-left, centre-right y
    // Inputs and outputs share the last column, so their sum is the first candidate for the
    // tallest one. With 2 inputs, 3 outputs and 4 senders the diagram gets 5 rows.
    std::size_t rows = group.outputs.size() + group.inputs.size();
    for (const auto* column : columns)
        rows = std::max(rows, column->size());
    // The 8 extra pixels are split above and below: three rows give 3 * 26 + 8 = 86, with the last
    // box from y 56 to 76.
    const int height = static_cast<int>(rows) * rowHeight + 8;
    const int width = static_cast<int>(columns.size()) * (boxWidth + columnGap);
    std::string boxes, lines;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // A copy, since the outputs are appended to the fifth column and the group itself must
        // stay as it is for the tables.
        std::vector<Resource> column = *columns[c];
        if (c == 4)
            column.insert(column.end(), group.outputs.begin(), group.outputs.end());
        for (std::size_t r = 0; r < column.size(); ++r) {
            const int x = static_cast<int>(c) * (boxWidth + columnGap);
            const int y = 4 + static_cast<int>(r) * rowHeight;
            // Keeps the left edge and the vertical middle of the box; the right edge is found
            // later by adding boxWidth. All boxes must be placed before the lines are drawn, as a
            // line needs both of its ends.
            at[column[r].name] = {x, y + boxHeight / 2};
            boxes += "<g class=\"box " + Html(column[r].Type()) + "\"><rect x=\"" + std::to_string(x) + "\" y=\"" +
                     std::to_string(y) + "\" width=\"" + std::to_string(boxWidth) + "\" height=\"" +
                     std::to_string(boxHeight) + "\" rx=\"3\"/><text x=\"" + std::to_string(x + 4) + "\" y=\"" +
                     std::to_string(y + 14) + "\">" + Html(column[r].name) + "</text></g>";
        }
    }
    // Only flows and senders get a line, since their parents, a source and a flow, have boxes of
    // their own. The parents of the other resources are devices, which are not drawn.
    for (const auto* column : {&group.flows, &group.senders}) {
        for (const Resource& child : *column) {
            const auto parent = at.find(child.Parent());
            const auto self = at.find(child.name);
            // A parent missing from the listing, or one without a box in this group, leaves the
            // child's box without a line.
            if (parent == at.end() || self == at.end())
                continue;
            // From the right edge of the parent to the left edge of the child: a source at x 0 and
            // its flow at x 230 are joined from 210 to 230, across the column gap.
            lines += "<line x1=\"" + std::to_string(parent->second.first + boxWidth) + "\" y1=\"" +
                     std::to_string(parent->second.second) + "\" x2=\"" + std::to_string(self->second.first) +
                     "\" y2=\"" + std::to_string(self->second.second) + "\"/>";
        }
    }
    // SVG paints in document order, so the lines come first and the boxes lie over them.
    return "<svg class=\"diagram\" role=\"img\" aria-label=\"resources of " + Html(group.name) + "\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(height) + "\">" + lines + boxes + "</svg>";
}

// Each sender with the chain behind it. The sender names its flow and the flow's entry, looked up
// in byName, names the source. A flow that is not listed still shows by name, but its source cell
// stays empty.
std::string SenderRows(const DeviceGroup& group, const std::map<std::string, const Json*>& byName)
{
    std::string html;
    std::size_t row = 0;
    for (const Resource& sender : group.senders) {
        // Row is already incremented when it is compared with 1, so the first sender does not
        // close the tbody that DeviceSection has just opened. The next block starts before the
        // 251st sender, then before the 501st. The script's limit on matches goes by table, so the
        // blocks do not multiply it.
        if (row++ % kRowsPerBlock == 0 && row != 1)
            html += "</tbody><tbody>";
        const std::string flow = sender.Parent();
        const auto flowEntry = byName.find(flow);
        const std::string source = flowEntry == byName.end() ? "" : Text(flowEntry->second->value("parent", Json()));
        html += "<tr class=\"resource sender\">" + NameCell(sender.name) + "<td class=\"chain\" id=\"res-" +
                Html(flow) + "\">" + Html(flow) + "</td><td class=\"chain\" id=\"res-" + Html(source) + "\">" +
                Html(source) + "</td><td>" + Legs(*sender.entry, true) + "</td></tr>";
    }
    return html;
}

// Receivers have no flow or source to follow, so a row is only names and legs. The blocks are cut
// as in SenderRows, and the caller supplies the first and last tbody tags.
std::string ReceiverRows(const DeviceGroup& group)
{
    std::string html;
    std::size_t row = 0;
    for (const Resource& receiver : group.receivers) {
        if (row++ % kRowsPerBlock == 0 && row != 1)
            html += "</tbody><tbody>";
        html += "<tr class=\"resource receiver\">" + NameCell(receiver.name) + "<td>" + Legs(*receiver.entry, false) +
                "</td></tr>";
    }
    return html;
}

// Inputs and outputs in one table, inputs first; the type column tells them apart. An entry
// without a status gets an empty cell.
std::string PortRows(const DeviceGroup& group)
{
    std::string html;
    for (const auto* list : {&group.inputs, &group.outputs})
        for (const Resource& port : *list)
            html += "<tr class=\"resource " + Html(port.Type()) + "\">" + NameCell(port.name) + "<td>" +
                    Html(port.Type()) + "</td><td>" + Html(Text(port.entry->value("status", Json()))) + "</td></tr>";
    return html;
}

// One fold per device: names and counts in the summary, then the diagram and the tables that have
// rows. Sources and flows have no table of their own; they show in the diagram and in the flow and
// source columns of the senders. The class "resource" on the rows is what the page's script looks
// for when it filters.
std::string DeviceSection(const DeviceGroup& group, const std::map<std::string, const Json*>& byName)
{
    // Large devices start folded; their rows are still on the page for a search.
    const bool open = group.Size() <= 200;
    std::string html = "<details class=\"device\" id=\"dev-" + Html(group.name) + "\"" + (open ? " open" : "") +
                       "><summary><span class=\"node-name\" id=\"res-" + Html(group.name) + "\">" + Html(group.name) +
                       "</span> host name <span class=\"host-name\">" + Html(HostNameOf(group.name)) + "</span>" +
                       (group.label.empty() ? std::string()
                                            : " label <span class=\"label\">" + Html(group.label) + "</span>") +
                       " <span class=\"counts\">" +
                       Counted(group.senders.size(), "sender", "senders") + ", " +
                       Counted(group.receivers.size(), "receiver", "receivers") + ", " +
                       Counted(group.inputs.size(), "input", "inputs") + ", " +
                       Counted(group.outputs.size(), "output", "outputs") + "</span></summary>";
    // From 1 to 40 resources get a diagram. An empty group would give a drawing without boxes, and
    // a large one only the tables.
    if (group.Size() <= 40 && group.Size() > 0)
        html += Diagram(group);
    if (!group.senders.empty())
        html += "<table class=\"senders\"><thead><tr><th>sender</th><th>host name</th><th>flow</th><th>source</th>"
                "<th>legs</th></tr></thead><tbody>" +
                SenderRows(group, byName) + "</tbody></table>";
    if (!group.receivers.empty())
        html += "<table class=\"receivers\"><thead><tr><th>receiver</th><th>host name</th><th>legs</th></tr></thead>"
                "<tbody>" +
                ReceiverRows(group) + "</tbody></table>";
    if (!group.inputs.empty() || !group.outputs.empty())
        html += "<table class=\"ports\"><thead><tr><th>IS-11</th><th>host name</th><th>type</th><th>status</th></tr>"
                "</thead><tbody>" +
                PortRows(group) + "</tbody></table>";
    return html + "</details>";
}

// Every leg by the interface it is bound to.
std::string Interfaces(const std::vector<Resource>& all)
{
    // Keyed by interface name, so the interfaces come out sorted and the legs of one interface
    // stay in listing order. Legs without a binding gather under the empty key, which sorts first
    // and is shown as "(no interface)".
    std::map<std::string, std::vector<std::string>> legs;
    for (const Resource& resource : all) {
        const std::string type = resource.Type();
        if (type != "sender" && type != "receiver")
            continue;
        const bool sender = type == "sender";
        for (std::size_t leg = 0; leg < LegCount(*resource.entry); ++leg) {
            const std::string address = sender ? At(*resource.entry, "destination_ip", leg)
                                               : At(*resource.entry, "multicast_ip", leg);
            legs[At(*resource.entry, "interface_bindings", leg)].push_back(
                "<li class=\"leg\">" + Html(resource.name) + " leg " + std::to_string(leg) + ": " + Html(address) + ":" +
                Html(At(*resource.entry, "destination_port", leg)) + "</li>");
        }
    }
    if (legs.empty())
        return "";
    std::string html = "<h3>Legs by interface</h3>";
    for (const auto& interface : legs) {
        // Up to 50 legs the interface starts open. That is separate from the limit of 100 below:
        // with 70 legs the fold starts closed but needs no inner fold.
        html += "<details class=\"interface\"" + std::string(interface.second.size() <= 50 ? " open" : "") +
                "><summary>" + Html(interface.first.empty() ? "(no interface)" : interface.first) + ": " +
                Counted(interface.second.size(), "leg", "legs") + "</summary><ul>";
        // The first hundred open with the interface, the rest in a fold
        // of their own (the filter opens it for a match).
        const std::size_t shown = std::min<std::size_t>(interface.second.size(), 100);
        for (std::size_t i = 0; i < shown; ++i)
            html += interface.second[i];
        html += "</ul>";
        if (shown < interface.second.size()) {
            html += "<details class=\"more\"><summary>" +
                    Counted(interface.second.size() - shown, "more leg", "more legs") + "</summary><ul>";
            // Blocks are counted from the start of the inner fold: with 400 legs, 100 are shown
            // above and a new list starts at index 350. The test against shown stops an empty list
            // at the start.
            for (std::size_t i = shown; i < interface.second.size(); ++i)
                html += ((i - shown) % kRowsPerBlock == 0 && i != shown ? "</ul><ul>" : "") + interface.second[i];
            html += "</ul></details>";
        }
        html += "</details>";
    }
    return html;
}

// Resources the host asked for that the listing lacks, taken from the run's events and not from
// product.json. RenderDeviceView can therefore show them even when that file is missing or
// unreadable.
std::string LeftOut(const std::vector<Json>& events)
{
    std::string rows;
    std::size_t count = 0;
    for (const Json& event : events) {
        if (event.value("event", "") != "diagnostic" || event.value("code", "") != "left_out")
            continue;
        ++count;
        // The text stands in only when the event has no "reason" key at all; a reason that is
        // present but null gives an empty cell.
        rows += "<tr class=\"left-out\"><td>" + Html(Text(event.value("kind", Json()))) + "</td><td class=\"host-name\">" +
                Html(Text(event.value("name", Json()))) + "</td><td class=\"reason\">" +
                Html(Text(event.value("reason", event.value("text", Json())))) + "</td></tr>";
    }
    // Says outright that nothing was left out, so a reader can tell that from a table that failed
    // to appear.
    if (count == 0)
        return "<p class=\"none-left-out\">The listing left out no resource of the host's.</p>";
    return "<h3 class=\"left-out-title\">Left out of the listing (" + std::to_string(count) +
           ")</h3><table class=\"left-out\"><thead><tr><th>kind</th><th>host name</th><th>reason</th></tr></thead>"
           "<tbody>" +
           rows + "</tbody></table>";
}

} // namespace

// Builds the device section in stages: find node.resources in product.json, index the entries by
// name, open a group per device, sort every other resource into its group, then render. A failure
// in the first stage becomes a message in the section, still followed by what was left out, so the
// rest of the page is not affected. A null product counts as a file that was not written.
std::string RenderDeviceView(const ReportFile* product, const std::vector<Json>& events)
{
    std::string html = "<section id=\"device\"><h2>The device as the node sees it</h2>";
    Json document;
    std::string problem;
    if (product == nullptr || !product->present) {
        problem = "product.json was not written.";
    } else {
        // With exceptions turned off, a syntax error gives a discarded value, which the next line
        // turns into a problem text.
        document = Json::parse(product->content, nullptr, false);
        if (document.is_discarded() || !document.is_object())
            problem = "product.json is not a JSON object.";
    }
    // Points into document, as do the entries in all, byName and the groups; document must stay
    // alive and unchanged until the section is complete.
    const Json* resources = nullptr;
    if (problem.empty()) {
        const auto node = document.find("node");
        if (node != document.end() && node->is_object()) {
            const auto it = node->find("resources");
            if (it != node->end() && it->is_object())
                resources = &*it;
        }
        if (resources == nullptr)
            problem = "product.json has no node.resources.";
    }
    if (!problem.empty())
        return html + "<p class=\"problem\">" + Html(problem) + "</p>" + LeftOut(events) + "</section>";

    std::vector<Resource> all;
    std::map<std::string, const Json*> byName;
    for (auto it = resources->begin(); it != resources->end(); ++it) {
        // Resource::Type and Parent call value(), which throws on anything but an object, so other
        // entries are dropped here and are not counted.
        if (!it->is_object())
            continue;
        all.push_back({it.key(), &*it});
        byName[it.key()] = &*it;
    }
    // All devices get their group before any other resource is placed, so a resource may come
    // before its device in the listing.
    std::map<std::string, DeviceGroup> groups;
    for (const Resource& r : all)
        if (r.Type() == "device") {
            groups[r.name].name = r.name;
            groups[r.name].label = Text(r.entry->value("label", Json()));
        }
    DeviceGroup orphans;
    orphans.name = "(no listed device)";
    // Sources and ports name their device; flows their source; senders their flow.
    auto deviceOf = [&](const Resource& r) -> DeviceGroup& {
        std::string parent = r.Parent();
        // Three looks are enough for the longest chain: a sender's parent is a flow, then a
        // source, then the device. The bound also ends the walk when parents refer to each other
        // in a circle; such resources go to the orphans.
        for (int hops = 0; hops < 3; ++hops) {
            const auto group = groups.find(parent);
            if (group != groups.end())
                return group->second;
            const auto up = byName.find(parent);
            if (up == byName.end())
                break;
            parent = Text(up->second->value("parent", Json()));
        }
        return orphans;
    };
    // A resource of another type joins no group, but it is still part of the total given below.
    for (const Resource& r : all) {
        const std::string type = r.Type();
        if (type == "device")
            continue;
        DeviceGroup& group = deviceOf(r);
        if (type == "source")
            group.sources.push_back(r);
        else if (type == "flow")
            group.flows.push_back(r);
        else if (type == "sender")
            group.senders.push_back(r);
        else if (type == "receiver")
            group.receivers.push_back(r);
        else if (type == "input")
            group.inputs.push_back(r);
        else if (type == "output")
            group.outputs.push_back(r);
    }
    html += "<p class=\"counts\">" + Counted(groups.size(), "device", "devices") + ", " +
            Counted(all.size(), "node resource", "node resources") + " listed in product.json.</p>";
    html += LeftOut(events);
    for (const auto& group : groups)
        html += DeviceSection(group.second, byName);
    // Resources whose chain reaches no listed device come after the real devices, so a device
    // missing from the listing does not hide what hangs from it.
    if (orphans.Size() > 0)
        html += DeviceSection(orphans, byName);
    // Works on the whole list and not on the groups, so legs of resources without a device are
    // included.
    html += Interfaces(all);
    return html + "</section>";
}

} // namespace nmoshost
