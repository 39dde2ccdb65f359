#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Nmos {

// The file system calls behind the configuration files. The broadcaster
// uses SystemFileOps(); only tests replace them (to make a step fail).
// Each returns what the system call returns and sets errno the same way.
struct FileOps {
    bool (*createFile)(std::string path); // Nmos::CreateFile
    int (*makeTemporary)(char* pattern);  // mkstemp
    int (*setMode)(int fd, mode_t mode);  // fchmod
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*sync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    int (*syncDirectory)(const char* dir);
};

const FileOps& SystemFileOps();

// The directory that holds path, as its entry is synced: "/" for a file
// directly under the root, "." for a bare name.
std::string DirectoryOf(const std::string& path);

// ".<name>.vantoro-tmp-XXXXXX" beside path: the mkstemp pattern of path's
// temporary files.
std::string TemporaryPatternOf(const std::string& path);

// True for a name of the form ".<name>.vantoro-tmp-XXXXXX" (six letters or
// digits, as mkstemp makes them), name being one of names.
bool IsTemporaryName(const std::string& entry, const std::vector<std::string>& names);

// Removes the regular files in dir (ending in "/") named like temporary
// files of names and owned by this process's effective user, left by a
// writer that died. Symbolic links, directories, other users' files and
// every other name are left alone, as are the temporaries of a set that is
// being written in this process. Does not throw beyond bad_alloc.
void RemoveLeftoverTemporaryFiles(const std::string& dir, const std::vector<std::string>& names);

// Configuration files replaced as one set: each Stage writes a temporary
// file beside its target; Commit syncs them all, then renames them over
// their targets in staging order and syncs the directory. If any file could not
// be staged, or a rename fails, no target changes (the ones already renamed
// are put back), so the directory keeps its previous complete set. A set
// that is destroyed uncommitted (an exception while the documents are
// built) removes its temporary files and leaves every target as it was.
//
// Every file that fails gets one XP::MyPrintf message naming it, the step
// and the reason; a set of several files that is not replaced says so once
// more. One thread at a time (the broadcaster's m_mutex).
class ConfigFileSet {
public:
    explicit ConfigFileSet(const FileOps& ops) : m_ops(ops) {}
    ~ConfigFileSet();

    ConfigFileSet(const ConfigFileSet&) = delete;
    ConfigFileSet& operator=(const ConfigFileSet&) = delete;

    // Calls Nmos::CreateFile for path, then writes text to a temporary file,
    // synced by Commit. False (with a message) when the file cannot be
    // staged; a failed sync is reported by Commit.
    bool Stage(const std::string& path, const std::vector<std::string_view>& text);
    bool Stage(const std::string& path, const std::string& text)
    {
        return Stage(path, std::vector<std::string_view>{text});
    }

    // True when every staged file replaced its target. Otherwise, and when
    // any Stage failed, the targets are as before and the temporaries gone.
    // A failed directory sync after the renames is reported and gives false
    // although the new files are in place.
    bool Commit();
    // After Commit: whether every target now holds its new file (also when
    // the directory sync failed).
    bool Replaced() const { return m_replaced; }
    // Bytes of the files staged so far.
    std::size_t StagedBytes() const { return m_stagedBytes; }

private:
    struct Staged {
        std::string path;
        std::string temporary;
        bool existed = false;      // path existed before Nmos::CreateFile
        bool createdEmpty = false; // Nmos::CreateFile made an empty file there
        int fd = -1;               // the temporary file, open until Flush
    };

    void Flush();
    void Discard();
    void RollBack(size_t renamed, const std::vector<std::string>& asides);
    void Fail(const std::string& path, const char* step, int error);
    void ReportKept() const;

    const FileOps& m_ops;
    std::vector<Staged> m_staged;
    size_t m_failed = 0;
    size_t m_tried = 0;
    std::size_t m_stagedBytes = 0;
    bool m_done = false;
    bool m_replaced = false;
};

} // namespace Nmos
