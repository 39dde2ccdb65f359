#pragma once

// SHA-256 of files and byte strings, as lower-case hex: how nmos-host and
// the recorder name a configuration file's content.

#include <optional>
#include <string>

namespace vantoro {

std::string Sha256Hex(const std::string& bytes);

// Empty when the file cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

} // namespace vantoro
