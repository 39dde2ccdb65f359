#include "plugin/VantoroNmosBroadcaster.h"

#include "Nmos/CreateFile.h"
#include "XP/Printf.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The device has no orderly shutdown, so a configuration file is replaced
// atomically: the node library sees the old document or the new one, never
// part of one.

namespace Nmos {
namespace {

std::string DirectoryOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string TempPatternFor(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type nameAt = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameAt) + "." + path.substr(nameAt) + ".XXXXXX";
}

// Failure of one step: which step and errno.
struct WriteError {
    const char* step = nullptr;
    int error = 0;
    bool replaced = false; // the new document is already in place
};

// The parts one after another, as few calls as the kernel allows.
bool WriteAll(int fd, const std::vector<std::string_view>& parts)
{
    std::vector<iovec> pending;
    pending.reserve(parts.size());
    for (const std::string_view part : parts)
        if (!part.empty())
            pending.push_back({const_cast<char*>(part.data()), part.size()});
    std::size_t next = 0;
    while (next < pending.size()) {
        const std::size_t count = std::min<std::size_t>(pending.size() - next, IOV_MAX);
        const ssize_t written = ::writev(fd, &pending[next], static_cast<int>(count));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        for (std::size_t done = static_cast<std::size_t>(written); done > 0;) {
            iovec& part = pending[next];
            if (done < part.iov_len) {
                part.iov_base = static_cast<char*>(part.iov_base) + done;
                part.iov_len -= done;
                break;
            }
            done -= part.iov_len;
            ++next;
        }
    }
    return true;
}

bool SyncDirectory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Writes text to a fresh file beside path and renames it over path. The
// temporary file never outlives a failure.
bool ReplaceFile(const std::string& path, const std::vector<std::string_view>& text, mode_t mode,
                 WriteError& failure)
{
    std::string temp = TempPatternFor(path);
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        failure = {"create temporary file", errno};
        return false;
    }
    temp = name.data();

    const char* step = nullptr;
    if (::fchmod(fd, mode) != 0)
        step = "set permissions";
    else if (!WriteAll(fd, text))
        step = "write";
    else if (::fsync(fd) != 0)
        step = "flush";
    if (step != nullptr) {
        failure = {step, errno};
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        failure = {"close", errno};
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        failure = {"rename", errno};
        ::unlink(temp.c_str());
        return false;
    }
    // The new document is in place; without this the rename itself may not
    // survive a power loss.
    if (!SyncDirectory(DirectoryOf(path))) {
        failure = {"flush directory", errno, true};
        return false;
    }
    return true;
}

} // namespace

// m_mutex held (StartNmos). Throws only std::bad_alloc.
bool VantoroNmosBroadcaster::WriteJsonFile(const std::string& fileName, const nlohmann::json& document)
{
    if (m_configDir.empty())
        return false;
    // Host strings are bytes: invalid UTF-8 becomes U+FFFD instead of making
    // the document unwritable. Valid text is unchanged.
    const std::string text = document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    return WriteJsonText(fileName, {text});
}

// m_mutex held (StartNmos). text is a document as WriteJsonFile dumps it,
// in parts written one after another. Throws only std::bad_alloc.
bool VantoroNmosBroadcaster::WriteJsonText(const std::string& fileName, const std::vector<std::string_view>& text)
{
    const std::string path = m_configDir + fileName;
    if (m_configDir.empty())
        return false;

    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    if (!Nmos::CreateFile(path))
        return false;

    struct stat created {};
    const mode_t mode = ::stat(path.c_str(), &created) == 0 ? (created.st_mode & 07777) : 0644;
    WriteError failure;
    if (ReplaceFile(path, text, mode, failure))
        return true;

    // A file that only CreateFile made is empty: not a document to leave.
    if (!existed && !failure.replaced)
        ::unlink(path.c_str());
    const std::string reason = std::error_code(failure.error, std::generic_category()).message();
    XP::MyPrintf("Can not write configuration file %s: %s failed: %s", path.c_str(), failure.step, reason.c_str());
    return false;
}

} // namespace Nmos
