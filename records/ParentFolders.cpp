#include "records/ParentFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace nmoshost {

std::string CreateParentFolders(const std::string& path)
{
    std::string failure;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST || !failure.empty())
            continue;
        failure = "cannot create the folder " + folder + ": " + std::strerror(errno);
    }
    return failure;
}

std::string OpenFailure(int openError, const std::string& folderFailure)
{
    if (openError == ENOENT && !folderFailure.empty())
        return folderFailure;
    return std::strerror(openError);
}

} // namespace nmoshost
