#include "config/ConfigFileSet.h"

#include "Nmos/CreateFile.h"
#include "XP/Printf.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

// The device has no orderly shutdown: the node library must find either the
// previous set of configuration files or the new one, never part of a file
// and never files of two passes. Every document is written to a temporary
// file and synced before the first target is replaced.

namespace Nmos {
namespace {

const std::size_t kUniqueLength = 6; // the XXXXXX of mkstemp
// Between the file's name and the unique part: no name a person gives a
// backup or a copy ends like this, so the sweep never takes one.
const char kMarker[] = "vantoro-tmp-";
const std::size_t kMarkerLength = sizeof kMarker - 1;
const char kUniqueChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

int SyncDirectory(const char* dir)
{
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
}

const FileOps kSystemFileOps = {Nmos::CreateFile, ::mkstemp, ::fchmod, ::write,        ::fsync,
                                ::close,           ::rename,  ::link,   SyncDirectory};

// Temporary files of sets being written in this process, by path. The
// leftover sweep skips them, so one broadcaster's start never removes
// another's files in the making. The mutex is held only around the name
// bookkeeping and the syscalls that create or sweep names, never while
// printing or syncing.
std::mutex& LiveMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::set<std::string>& LiveTemporaries()
{
    static std::set<std::string> live;
    return live;
}

void Forget(const std::string& temporary)
{
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveTemporaries().erase(temporary);
}

void RemoveTemporary(const std::string& temporary)
{
    ::unlink(temporary.c_str());
    Forget(temporary);
}

// mkstemp under the bookkeeping lock, so the sweep never sees the name
// before it is known. The name is in temporary on success.
int MakeTemporary(const FileOps& ops, const std::string& path, std::string& temporary)
{
    std::string pattern = TemporaryPatternOf(path);
    std::lock_guard<std::mutex> lock(LiveMutex());
    const int fd = ops.makeTemporary(&pattern[0]);
    if (fd >= 0) {
        temporary = pattern;
        LiveTemporaries().insert(temporary);
    }
    return fd;
}

// A second name for path's current file, so it can be put back. Empty with
// errno set when the file system cannot link it.
std::string LinkAside(const FileOps& ops, const std::string& path)
{
    static std::mt19937 random{std::random_device{}()};
    const std::string pattern = TemporaryPatternOf(path);
    std::lock_guard<std::mutex> lock(LiveMutex());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string aside = pattern;
        for (std::size_t at = aside.size() - kUniqueLength; at < aside.size(); ++at)
            aside[at] = kUniqueChars[random() % (sizeof kUniqueChars - 1)];
        if (ops.link(path.c_str(), aside.c_str()) == 0) {
            LiveTemporaries().insert(aside);
            return aside;
        }
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

// Removes path if it is still the empty file Nmos::CreateFile made.
void RemoveIfEmpty(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        ::unlink(path.c_str());
}

bool WriteAll(const FileOps& ops, int fd, const char* at, std::size_t left)
{
    while (left > 0) {
        const ssize_t written = ops.write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Small parts (a listing's entries) go out gathered, large ones as they are.
bool WriteAll(const FileOps& ops, int fd, const std::vector<std::string_view>& parts)
{
    const std::size_t block = 1 << 20;
    std::string gathered;
    for (const std::string_view part : parts) {
        if (gathered.size() + part.size() > block && !gathered.empty()) {
            if (!WriteAll(ops, fd, gathered.data(), gathered.size()))
                return false;
            gathered.clear();
        }
        if (part.size() >= block) {
            if (!WriteAll(ops, fd, part.data(), part.size()))
                return false;
            continue;
        }
        gathered.append(part.data(), part.size());
    }
    return WriteAll(ops, fd, gathered.data(), gathered.size());
}

std::string Reason(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

const FileOps& SystemFileOps()
{
    return kSystemFileOps;
}

std::string DirectoryOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string TemporaryPatternOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type nameAt = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameAt) + "." + path.substr(nameAt) + "." + kMarker + std::string(kUniqueLength, 'X');
}

bool IsTemporaryName(const std::string& entry, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const std::size_t markerAt = name.size() + 2;
        if (entry.size() != markerAt + kMarkerLength + kUniqueLength || entry[0] != '.' ||
            entry.compare(1, name.size(), name) != 0 || entry[name.size() + 1] != '.' ||
            entry.compare(markerAt, kMarkerLength, kMarker) != 0)
            continue;
        for (std::size_t at = markerAt + kMarkerLength; at < entry.size(); ++at) {
            const char c = entry[at];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                return false;
        }
        return true;
    }
    return false;
}

void RemoveLeftoverTemporaryFiles(const std::string& dir, const std::vector<std::string>& names)
{
    std::lock_guard<std::mutex> lock(LiveMutex());
    DIR* stream = ::opendir(dir.c_str());
    if (!stream)
        return;
    const int fd = ::dirfd(stream);
    const uid_t owner = ::geteuid();
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name, names) || LiveTemporaries().count(dir + name) != 0)
            continue;
        // Ours only if this user made it, as the plug-in's own files are.
        struct stat info {};
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == owner)
            ::unlinkat(fd, name.c_str(), 0);
    }
    ::closedir(stream);
}

ConfigFileSet::~ConfigFileSet()
{
    if (!m_done)
        Discard();
}

void ConfigFileSet::Fail(const std::string& path, const char* step, int error)
{
    ++m_failed;
    XP::MyPrintf("Can not write configuration file %s: %s failed: %s", path.c_str(), step, Reason(error).c_str());
}

bool ConfigFileSet::Stage(const std::string& path, const std::vector<std::string_view>& text)
{
    ++m_tried;
    struct stat info {};
    const bool existed = ::lstat(path.c_str(), &info) == 0;
    if (!m_ops.createFile(path)) {
        ++m_failed;
        XP::MyPrintf("Can not write configuration file %s: Nmos::CreateFile refused it", path.c_str());
        return false;
    }
    const bool createdEmpty =
        !existed && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
    const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;

    std::string temporary;
    const int fd = MakeTemporary(m_ops, path, temporary);
    if (fd < 0) {
        Fail(path, "create temporary file", errno);
        if (createdEmpty)
            RemoveIfEmpty(path);
        return false;
    }
    const char* step = nullptr;
    if (m_ops.setMode(fd, mode) != 0)
        step = "set permissions";
    else if (!WriteAll(m_ops, fd, text))
        step = "write";
    if (step != nullptr) {
        const int error = errno;
        m_ops.close(fd);
        RemoveTemporary(temporary);
        Fail(path, step, error);
        if (createdEmpty)
            RemoveIfEmpty(path);
        return false;
    }
    // The device writes this file while the next ones are built; Commit
    // waits for all of them at once instead of for each in turn.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    m_staged.push_back(Staged{path, temporary, existed, createdEmpty, fd});
    for (const std::string_view part : text)
        m_stagedBytes += part.size();
    return true;
}

// Each staged file reaches the disk and its descriptor is closed; one that
// does not is reported and counts as not staged.
void ConfigFileSet::Flush()
{
    for (size_t at = 0; at < m_staged.size();) {
        Staged& file = m_staged[at];
        const char* step = nullptr;
        int error = 0;
        if (m_ops.sync(file.fd) != 0) {
            step = "flush";
            error = errno;
        }
        // The descriptor is gone after close whatever it returns.
        if (m_ops.close(file.fd) != 0 && step == nullptr) {
            step = "close";
            error = errno;
        }
        file.fd = -1;
        if (step == nullptr) {
            ++at;
            continue;
        }
        RemoveTemporary(file.temporary);
        Fail(file.path, step, error);
        if (file.createdEmpty)
            RemoveIfEmpty(file.path);
        m_staged.erase(m_staged.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void ConfigFileSet::Discard()
{
    for (const Staged& file : m_staged) {
        if (file.fd >= 0)
            m_ops.close(file.fd);
        RemoveTemporary(file.temporary);
        if (file.createdEmpty)
            RemoveIfEmpty(file.path);
    }
    m_staged.clear();
}

// Puts back the targets of the first renamed files.
void ConfigFileSet::RollBack(size_t renamed, const std::vector<std::string>& asides)
{
    for (size_t at = 0; at < renamed; ++at) {
        const Staged& file = m_staged[at];
        if (!asides[at].empty()) {
            // A copy that cannot be put back stays for the next start's sweep.
            if (m_ops.rename(asides[at].c_str(), file.path.c_str()) != 0)
                XP::MyPrintf("Can not restore configuration file %s: %s", file.path.c_str(), Reason(errno).c_str());
            Forget(asides[at]);
        } else if (!file.existed) {
            ::unlink(file.path.c_str());
        } else {
            XP::MyPrintf("Can not restore configuration file %s: its previous version could not be kept",
                         file.path.c_str());
        }
    }
}

// One file on its own needs no word about the others.
void ConfigFileSet::ReportKept() const
{
    if (m_tried > 1)
        XP::MyPrintf("Configuration files not replaced: %zu of %zu could not be written, the previous files stay",
                     m_failed, m_tried);
}

bool ConfigFileSet::Commit()
{
    m_done = true;
    Flush();
    if (m_failed > 0) {
        Discard();
        ReportKept();
        return false;
    }

    std::set<std::string> dirs;
    for (const Staged& file : m_staged)
        dirs.insert(DirectoryOf(file.path));

    // The current files stay reachable under temporary names until every
    // rename has succeeded, so a failure part-way can put them back.
    std::vector<std::string> asides(m_staged.size());
    for (size_t at = 0; at < m_staged.size(); ++at) {
        if (m_staged[at].existed && !m_staged[at].createdEmpty)
            asides[at] = LinkAside(m_ops, m_staged[at].path);
    }

    size_t renamed = 0;
    for (; renamed < m_staged.size(); ++renamed) {
        const Staged& file = m_staged[renamed];
        if (m_ops.rename(file.temporary.c_str(), file.path.c_str()) != 0)
            break;
        Forget(file.temporary);
    }
    const bool replaced = renamed == m_staged.size();
    m_replaced = replaced;
    if (!replaced) {
        Fail(m_staged[renamed].path, "rename", errno);
        RollBack(renamed, asides);
    }
    for (size_t at = replaced ? 0 : renamed; at < asides.size(); ++at) {
        if (!asides[at].empty())
            RemoveTemporary(asides[at]);
    }
    m_staged.erase(m_staged.begin(), m_staged.begin() + static_cast<std::ptrdiff_t>(renamed));
    Discard();

    // Without this the renames themselves may not survive a power loss.
    bool synced = true;
    for (const std::string& dir : dirs) {
        if (m_ops.syncDirectory(dir.c_str()) != 0) {
            XP::MyPrintf("Can not write configuration files in %s: flush directory failed: %s", dir.c_str(),
                         Reason(errno).c_str());
            synced = false;
        }
    }
    if (!replaced)
        ReportKept();
    return replaced && synced;
}

} // namespace Nmos
