#pragma once

#include <string>
#include <vector>

namespace Nmos {

// The thirteen configuration files, in the order a start writes them. The
// plug-in, the recorder and nmos-host all name the same set.
const std::vector<std::string>& ConfigFileNames();

} // namespace Nmos
