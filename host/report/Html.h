#pragma once

// nmos-host, report: the run as one self-contained HTML page (--report).

// Text into HTML: the report's only way of putting a host's or the node's
// words on the page.

#include <string>

namespace nmoshost {

// Escapes &, <, >, " and '; bytes that are not UTF-8 become U+FFFD so the
// page stays valid whatever a message carried.
std::string Html(const std::string& text);

} // namespace nmoshost
