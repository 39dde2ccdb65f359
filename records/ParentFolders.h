#pragma once

// The folders above a recording, created as the recorder creates them (and
// nmos-host --record checks them), with the error that really stopped it.

#include <string>

namespace nmoshost {

// mkdir -p (0755) of the folders above path. The first folder that could
// not be created, as "cannot create the folder F: <reason>", or an empty
// string. Does not throw beyond std::bad_alloc.
std::string CreateParentFolders(const std::string& path);

// Why the file below them could not be opened: without its folder the open
// can only say "No such file or directory", so the folder's own reason
// stands in for that.
std::string OpenFailure(int openError, const std::string& folderFailure);

} // namespace nmoshost
