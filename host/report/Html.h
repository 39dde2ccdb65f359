#pragma once

// nmos-host, report: the run as one self-contained HTML page (--report).

// Text into HTML: the report's only way of putting a host's or the node's
// words on the page.

#include <cstddef>
#include <string>

namespace nmoshost {

// Escapes &, <, >, " and '; bytes that are not UTF-8 become U+FFFD so the
// page stays valid whatever a message carried.
std::string Html(const std::string& text);

// Long lists go on the page in blocks of this many rows (a tbody or ul
// each): the filter folds away a block without a match whole, so a key
// restyles the blocks it shows, not every row of the list.
const std::size_t kRowsPerBlock = 250;

} // namespace nmoshost
