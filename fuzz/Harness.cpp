#include "fuzz/Harness.h"

#include "Nmos/CreateFile.h"
#include "XP/Printf.h"
#include "config/ConfigFileSet.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <utility>

namespace fuzz {
namespace {

std::atomic<unsigned long> g_messages{0};
Tally g_tally;

// Entry i belongs to CheckedFiles::files[i], so a new name needs a larger array in the header as
// well.
const char* const kConfigFiles[] = {
    "node.json", "device.json", "source.json", "flow.json", "sender.json", "receiver.json", "input.json",
    "output.json", "sender_staged.json", "receiver_staged.json", "config.json", "product.json", "system.json",
};

constexpr size_t kConfigFileCount = sizeof(kConfigFiles) / sizeof(kConfigFiles[0]);
static_assert(kAllConfigFiles == (1u << kConfigFileCount) - 1, "one bit per configuration file");

std::atomic<unsigned> g_written{0};

// Notes path if it names a configuration file. Leaves errno alone.
void NoteWritten(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    for (size_t i = 0; i < kConfigFileCount; ++i) {
        if (std::strcmp(name, kConfigFiles[i]) == 0) {
            g_written.fetch_or(1u << i, std::memory_order_relaxed);
            return;
        }
    }
}

// CreateFile may leave an empty file behind, rename replaces one.
bool CreateFileNoted(std::string path)
{
    NoteWritten(path.c_str());
    return Nmos::CreateFile(std::move(path));
}

int RenameNoted(const char* from, const char* to)
{
    const int result = ::rename(from, to);
    NoteWritten(to);
    return result;
}

int NoSync(int)
{
    return 0;
}

int NoDirectorySync(const char*)
{
    return 0;
}

const Nmos::FileOps kScratchFileOps = {CreateFileNoted, ::mkstemp, ::fchmod, ::write,          NoSync,
                                       ::close,         RenameNoted, ::link,  NoDirectorySync};

std::string TempRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantoro-fuzz-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        Fail("can not create a temporary directory under " + pattern);
    return pattern;
}

} // namespace

Environment& Environment::Get()
{
    static Environment environment;
    return environment;
}

Environment::Environment() : m_root(TempRoot())
{
    m_configDir = m_root + "/config/";
    m_logPath = m_root + "/nmos.log";
    std::filesystem::create_directories(m_configDir);
    XP::SetPrintHandler([](const std::string&) { g_messages.fetch_add(1, std::memory_order_relaxed); });
    vantoro::nmos::sim::setHeartbeatInterval(10);
    // The exit handler can not capture, and m_root is already destroyed when it runs, because the
    // destructor is registered only after this constructor ends. The static copy is made before
    // the atexit call and so outlives the handler.
    static std::string root = m_root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
}

unsigned long Environment::Messages() const
{
    return g_messages.load(std::memory_order_relaxed);
}

Tally& CurrentTally()
{
    return g_tally;
}

void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    // abort runs no exit handlers, so the private directory stays on disk after a finding.
    std::abort();
}

namespace {

// The file's bytes, read with plain system calls: a stream costs more
// than the check itself under the sanitizers. False when it can not be
// opened or read.
bool ReadWhole(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    bytes.clear();
    if (ok)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file; a negative count is an error, and bytes may then hold
            // only a part.
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Fails on a name of dir's that starts with a dot (a temporary file), read
// with getdents64 into a buffer on the stack: opendir's buffer costs more
// than the listing under the sanitizers.
void CheckNoTemporaries(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail("can not list " + dir);
    alignas(struct dirent64) char buffer[8192];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            Fail("can not list " + dir);
        }
        if (n == 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
                ::close(fd);
                Fail("temporary file left behind: " + dir + name);
            }
        }
    }
    ::close(fd);
}

} // namespace

void CheckConfigFiles(const std::string& dir, CheckedFiles* checked, unsigned which)
{
    static_assert(kConfigFileCount == sizeof(CheckedFiles::files) / sizeof(CheckedFiles::files[0]),
                  "one entry per configuration file");
    for (size_t i = 0; i < kConfigFileCount; ++i) {
        if ((which & (1u << i)) == 0)
            continue;
        const std::string path = dir + kConfigFiles[i];
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            continue; // not written (yet)
        const long long nanoseconds = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        CheckedFiles::File* last = checked ? &checked->files[i] : nullptr;
        if (last && last->inode == static_cast<unsigned long>(st.st_ino) && last->nanoseconds == nanoseconds)
            continue;
        std::string bytes;
        if (!ReadWhole(path, bytes))
            continue;
        if (!last || bytes != last->bytes) {
            if (!nlohmann::json::accept(bytes))
                Fail(path + " is not valid JSON (" + std::to_string(bytes.size()) + " bytes)");
        }
        if (last) {
            last->inode = static_cast<unsigned long>(st.st_ino);
            last->nanoseconds = nanoseconds;
            last->bytes = std::move(bytes);
        }
    }
    CheckNoTemporaries(dir);
}

const Nmos::FileOps& ScratchFileOps()
{
    return kScratchFileOps;
}

unsigned TakeWrittenConfigFiles()
{
    return g_written.exchange(0, std::memory_order_relaxed);
}

const Tally& LastTally()
{
    return CurrentTally();
}

} // namespace fuzz
