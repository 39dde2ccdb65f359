#pragma once

#include "Nmos/Export.h"

#include <string>

namespace Nmos {

// Creates missing parent directories and the file itself if needed. True
// only when the path can now be opened for writing.
NMOS_API bool CreateFile(std::string path);

} // namespace Nmos
