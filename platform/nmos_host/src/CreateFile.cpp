#include "Nmos/CreateFile.h"

#include "nmos_host/simulation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

namespace Nmos {
namespace {

bool MakeParents(const std::string& path)
{
    // Usually the directory is there already: one call instead of one per level.
    const std::size_t last = path.rfind('/');
    struct stat st;
    if (last != std::string::npos && last > 0 && stat(path.substr(0, last).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::mutex& RefusalsMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::multiset<std::string>& Refusals()
{
    static std::multiset<std::string> refusals;
    return refusals;
}

// Uses up a refusal of path's file name, if there is one.
bool Refused(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::lock_guard<std::mutex> lock(RefusalsMutex());
    const auto found = Refusals().find(name);
    if (found == Refusals().end())
        return false;
    Refusals().erase(found);
    return true;
}

} // namespace

namespace sim {

void refuseNextCreateFile(const std::string& fileName)
{
    std::lock_guard<std::mutex> lock(RefusalsMutex());
    Refusals().insert(fileName);
}

void clearCreateFileRefusals()
{
    std::lock_guard<std::mutex> lock(RefusalsMutex());
    Refusals().clear();
}

} // namespace sim

// A missing file is not created: an empty file standing where a document
// belongs would be read as a broken configuration if the writer then died.
// Its directory is probed instead.
bool CreateFile(std::string path)
{
    if (path.empty() || path.back() == '/' || Refused(path))
        return false;
    if (!MakeParents(path))
        return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    if (errno != ENOENT)
        return false;
    const std::size_t slash = path.rfind('/');
    std::string probe = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".probe.XXXXXX";
    const int probeFd = mkstemp(&probe[0]);
    if (probeFd < 0)
        return false;
    close(probeFd);
    unlink(probe.c_str());
    return true;
}

} // namespace Nmos
