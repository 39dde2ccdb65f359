#pragma once

// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

// "diagnostic" events: why something went wrong, with what would be right.
// Each is a JSON object with "severity" (error, warning, info), "source"
// (check, controller, node, options, replay), "code", "text" and, where they
// apply, "file", "member", "place", "kind", "name", "node_name", "valid"
// and "suggestion".

#include "records/JsonReader.h"

#include <cstdio>
#include <string>
#include <vector>

namespace nmoshost {

class EventWriter;

Json MakeDiagnostic(const char* severity, const char* source, const std::string& code, const std::string& text);

// Adds "valid" and, when one is near enough, "suggestion"; the text gains
// "; did you mean X?".
void AddValidNames(Json& diagnostic, const std::vector<std::string>& valid, const std::string& asked);

// (NearestName, the rule of every suggestion, is the file reader's.)

// The resource kind of a node resource name by its prefix
// ("video_receiver_vr1" gives "video_receiver"); empty when none fits.
std::string KindOfNodeName(const std::string& nodeName);
// The prefix of a kind, "video_receiver" gives "video_receiver_".
std::string NodeNamePrefix(const std::string& kind);

// One line for standard error: "nmos-host: warning: <file>: <place>: text"
// (file and place for the check's diagnostics only); a step's (step from
// 1) says "step N: " first, as the account numbers it.
std::string DiagnosticLine(const Json& diagnostic, std::size_t step = 0);

// The event, and its line on err (null for none). Any thread.
void Report(EventWriter& writer, std::FILE* err, const Json& diagnostic, std::size_t step = 0);

// "1 message", "2 messages".
std::string Counted(std::size_t count, const char* singular, const char* plural);
// "http: 2 requests to change something, 1 accepted": the "http" events of
// --serve and how many were answered 2xx.
std::string HttpRequestsText(std::size_t requests, std::size_t accepted);

} // namespace nmoshost
