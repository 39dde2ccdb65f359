#pragma once

// Reading a manual page the way its tests compare it with --help.

#include <string>
#include <vector>

namespace testsupport {

// The page's OPTIONS section: the first long option of each .TP tag line,
// "\-\-device" read as "--device"; empty without such a section.
std::vector<std::string> ManPageOptions(const std::string& page);

} // namespace testsupport
