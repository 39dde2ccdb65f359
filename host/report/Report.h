#pragma once

// nmos-host, report: the run as one self-contained HTML page (--report).

// The run as one self-contained HTML page (--report): the device as the node
// sees it, a timeline of the steps and the configuration files as written.
// Nothing on the page is fetched: it opens on an air-gapped workstation.

#include "records/JsonReader.h"

#include <cstdio>
#include <string>
#include <vector>

namespace nmoshost {

struct ReportFile {
    std::string name;    // "node.json", ...
    bool present = false;
    std::string content; // the bytes as written
};

struct ReportInput {
    std::string title;        // what ran: plug-in, device, scenario
    std::vector<Json> events; // every event of the run, in the order written
    std::vector<ReportFile> files;
};

std::string RenderReport(const ReportInput& input);

// The page's parts, each a block of HTML.
// product.json's resources grouped by device, legs per interface, and the
// resources the listing left out (from "left_out" diagnostics).
std::string RenderDeviceView(const ReportFile* product, const std::vector<Json>& events);
// Each step on a time axis, then each step with its events and file diffs.
std::string RenderTimeline(const std::vector<Json>& events);
// What every colour and mark of the page means, each beside its swatch.
std::string RenderLegend();

// The thirteen configuration files, in the order the plug-in writes them,
// read from a configuration directory.
std::vector<ReportFile> ReadConfigFiles(const std::string& configDir);

// Writes the page beside path and renames it into place; false with the
// reason when it cannot.
bool WriteReport(const std::string& path, const std::string& html, std::string& error);
// The page of a run: its kept events and the files now in configDir, written
// to path; "report written to" on err (may be null). False with the reason
// on stderr when it cannot be written.
bool FinishReport(const std::string& path, const std::string& title, std::vector<Json> events,
                  const std::string& configDir, std::FILE* err);

// Whether WriteReport could write there, leaving nothing behind.
bool CanWriteReport(const std::string& path, std::string& error);

} // namespace nmoshost
