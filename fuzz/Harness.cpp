/*
 * Gives the fuzz targets their common ground: a private directory, a count of host messages, the
 * tally of the current input and the checks on what was written to disk. The first
 * Environment::Get call makes the directory and installs the message counter, so it has to come
 * before a broadcaster is built on that directory. CheckConfigFiles later reads the files back and
 * ends the process through Fail at the first broken rule. The counter, the tally and the
 * environment are shared by the whole process.
 */
#include "fuzz/Harness.h"

#include "XP/Printf.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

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

} // namespace

void CheckConfigFiles(const std::string& dir, CheckedFiles* checked)
{
    static_assert(sizeof(kConfigFiles) / sizeof(kConfigFiles[0]) ==
                      sizeof(CheckedFiles::files) / sizeof(CheckedFiles::files[0]),
                  "one entry per configuration file");
    for (size_t i = 0; i < sizeof(kConfigFiles) / sizeof(kConfigFiles[0]); ++i) {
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
        // Equal bytes under a new inode or time are not parsed again, but the stored version still
        // moves on, so the next call can stop after the stat.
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
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr)
        Fail("can not list " + dir);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name[0] == '.') {
            ::closedir(listing);
            Fail("temporary file left behind: " + dir + name);
        }
    }
    ::closedir(listing);
}

const Tally& LastTally()
{
    return CurrentTally();
}

} // namespace fuzz
