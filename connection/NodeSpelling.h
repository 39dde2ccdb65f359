#pragma once

#include <string>

namespace Nmos {

// A name as the node spells it after reading it from our configuration
// files: each byte that is not valid UTF-8 became U+FFFD there, so every
// name the plug-in looks up in the node is spelled the same way.
std::string NodeSpelling(const std::string& name);

} // namespace Nmos
