#pragma once

#include <string>

namespace Nmos {

// A name as the node spells it after reading it from our configuration
// files: each byte that is not valid UTF-8 became U+FFFD there, so every
// name the plug-in looks up in the node is spelled the same way.
std::string NodeSpelling(const std::string& name);

// Whether name can be written into the configuration files: a NUL byte
// cannot, because the node's reader keys its objects by C strings and cuts
// the name there. Otherwise npos; else the offset of the first such byte.
std::string::size_type UnreadableByteAt(const std::string& name);

// name for a message: each byte that is not valid UTF-8, and each control
// character, as \xHH, so that names differing only in such bytes can be
// told apart wherever the message is shown.
std::string PrintableName(const std::string& name);

} // namespace Nmos
