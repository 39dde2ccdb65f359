#pragma once

#include "config/ConfigFileSet.h"

#include "Nmos/CreateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// The system's file calls, except that one step fails with a chosen errno
// for the files whose path contains a chosen text, and writes may be cut
// short. Records the renames and the directory syncs. Process-wide; one test
// at a time.
class InjectedFileOps {
public:
    // step: "create temporary file", "set permissions", "write", "flush",
    // "close", "rename", "link" or "flush directory"; empty: nothing fails.
    // call: only that matching call fails (1 the first), the others succeed;
    // 0: every matching call fails. Starts afresh: whole writes, nothing
    // recorded.
    static void Fail(const std::string& step, const std::string& match, int error, int call = 0)
    {
        State& s = Get();
        s = State();
        s.step = step;
        s.match = match;
        s.error = error;
        s.call = call;
    }
    // From now on each write(2) writes at most size bytes and reports how
    // many, as a pipe or a full disk may; 0: writes are whole again.
    static void ShortWrites(size_t size) { Get().shortWrite = size; }
    static const Nmos::FileOps& Ops()
    {
        static const Nmos::FileOps ops = {CreateFile, MakeTemporary, SetMode, Write,
                                          Sync,       Close,         Rename,  Link, SyncDirectory};
        return ops;
    }
    // Nmos::CreateFile then also creates a missing file, empty.
    static void CreateEmptyFiles() { Get().createEmpty = true; }
    // Target paths renamed to, in order; directories synced.
    static const std::vector<std::string>& Renamed() { return Get().renamed; }
    static const std::vector<std::string>& SyncedDirectories() { return Get().synced; }
    // Names starting with "." in the directory when the first rename came.
    static const std::set<std::string>& HiddenAtFirstRename() { return Get().hiddenAtFirstRename; }

private:
    struct State {
        std::string step;
        std::string match;
        int error = 0;
        int call = 0;
        int calls = 0; // matching calls so far
        size_t shortWrite = 0;
        std::map<int, std::string> names; // descriptor to temporary path
        std::vector<std::string> renamed;
        std::vector<std::string> synced;
        std::set<std::string> hiddenAtFirstRename;
        bool renameSeen = false;
        bool createEmpty = false;
    };
    static State& Get()
    {
        static State state;
        return state;
    }
    static bool Fails(const char* step, const std::string& path)
    {
        State& s = Get();
        if (s.step != step || path.find(s.match) == std::string::npos)
            return false;
        if (++s.calls != s.call && s.call != 0)
            return false;
        errno = s.error;
        return true;
    }
    static std::string NameOf(int fd)
    {
        auto it = Get().names.find(fd);
        return it == Get().names.end() ? std::string() : it->second;
    }

    // Like a host library that creates the file it is asked about, empty.
    static bool CreateFile(std::string path)
    {
        if (!Nmos::CreateFile(path))
            return false;
        if (Get().createEmpty) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        return true;
    }
    static int MakeTemporary(char* pattern)
    {
        if (Fails("create temporary file", pattern))
            return -1;
        const int fd = ::mkstemp(pattern);
        if (fd >= 0)
            Get().names[fd] = pattern;
        return fd;
    }
    static int SetMode(int fd, mode_t mode)
    {
        return Fails("set permissions", NameOf(fd)) ? -1 : ::fchmod(fd, mode);
    }
    static ssize_t Write(int fd, const void* data, size_t size)
    {
        if (Fails("write", NameOf(fd)))
            return -1;
        const size_t most = Get().shortWrite;
        return ::write(fd, data, most != 0 && size > most ? most : size);
    }
    static int Sync(int fd) { return Fails("flush", NameOf(fd)) ? -1 : ::fsync(fd); }
    // Like Linux: the descriptor is released even when close reports an error.
    static int Close(int fd)
    {
        const std::string name = NameOf(fd);
        Get().names.erase(fd);
        const int result = ::close(fd);
        return Fails("close", name) ? -1 : result;
    }
    static int Rename(const char* from, const char* to)
    {
        State& s = Get();
        if (!s.renameSeen) {
            s.renameSeen = true;
            for (const auto& entry : std::filesystem::directory_iterator(Nmos::DirectoryOf(from))) {
                const std::string name = entry.path().filename().string();
                if (name[0] == '.')
                    s.hiddenAtFirstRename.insert(name);
            }
        }
        if (Fails("rename", to))
            return -1;
        const int result = ::rename(from, to);
        if (result == 0)
            Get().renamed.push_back(to);
        return result;
    }
    static int Link(const char* from, const char* to) { return Fails("link", from) ? -1 : ::link(from, to); }
    static int SyncDirectory(const char* dir)
    {
        Get().synced.push_back(dir);
        if (Fails("flush directory", dir))
            return -1;
        const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        const int result = ::fsync(fd);
        ::close(fd);
        return result;
    }
};

// The process's open descriptors.
inline std::set<std::string> OpenDescriptors()
{
    std::set<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        fds.insert(entry.path().filename().string());
    return fds;
}

} // namespace testsupport
