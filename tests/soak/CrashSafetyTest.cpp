#include "tests/soak/CrashVariants.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

const char* const kConfigFiles[] = {
    "node.json", "device.json", "source.json", "flow.json", "sender.json", "receiver.json", "input.json",
    "output.json", "sender_staged.json", "receiver_staged.json", "config.json", "product.json", "system.json",
};

// The files a start writes for one variant, written without a node.
std::map<std::string, std::string> ExpectedFiles(unsigned variant)
{
    TempDir dir;
    testsupport::PrintCapture quiet;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    EXPECT_TRUE(soak::CrashVariant(variant).AddTo(*b));
    Nmos::BroadcasterTestPeer::WriteAllFiles(*b);
    std::map<std::string, std::string> files;
    for (const char* name : kConfigFiles)
        files[name] = ReadFile(dir.File(name));
    return files;
}

// The crash host as a child process, with its standard output on a pipe.
class CrashHost {
public:
    CrashHost(const std::string& dir, int seconds) : m_child({VANTORO_CRASH_HOST, dir, std::to_string(seconds)}) {}

    // Waits for a line starting with prefix on the child's output.
    bool WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const std::string::size_type end = m_buffer.find('\n');
            if (end != std::string::npos) {
                const std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return true;
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p{m_child.Out(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[256];
            const ssize_t n = ::read(m_child.Out(), chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // SIGKILL and reap; the status the child ended with.
    int Kill() { return m_child.Kill(); }

private:
    testsupport::ChildProcess m_child;
    std::string m_buffer;
};

// Counts file events in a directory: creations, finished writes, renames.
class DirectoryEvents {
public:
    explicit DirectoryEvents(const std::string& dir) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd < 0 || ::inotify_add_watch(m_fd, dir.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
            throw std::runtime_error("inotify failed");
    }
    ~DirectoryEvents() { ::close(m_fd); }

    // Forgets the events queued so far.
    void Drain()
    {
        alignas(inotify_event) char buffer[4096];
        while (::read(m_fd, buffer, sizeof buffer) > 0) {
        }
    }

    // True once count more events arrived, false after the timeout.
    bool Wait(int count, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        alignas(inotify_event) char buffer[4096];
        while (count > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n && count > 0;) {
                const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
                --count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return true;
    }

private:
    int m_fd;
};

// The plug-in's temporary files: ".<name>.vantoro-tmp-XXXXXX" beside a
// configuration file (all thirteen names are lower case, "_" and ".json").
size_t TemporaryFiles(const TempDir& dir)
{
    static const std::regex temporary(R"(\.[a-z_]+\.json\.vantoro-tmp-[A-Za-z0-9]{6})");
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (std::regex_match(entry.path().filename().string(), temporary))
            ++count;
    return count;
}

// Where in the host's life the kills land.
struct KillCase {
    const char* name;
    // Killed inside its first start, into an empty directory: a file may
    // still be missing, but one that exists is the whole first document.
    // Otherwise killed inside the ReRegister loop that follows the start:
    // every file exists, the old document or the new one.
    bool firstStart;
    int kills;
};

void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.name;
}

const KillCase kKillCases[] = {
    {"ReRegisterLoop", false, 12},
    {"FirstStart", true, 22},
};

class CrashSafety : public ::testing::TestWithParam<KillCase> {};

// Kills the host once at the point the case asks for: in the loop a number
// of file events into a round or after a random pause; in the first start
// after a number of file events, spread over the whole start (five events a
// file).
void KillHost(const KillCase& c, int kill, std::mt19937& random, CrashHost& host, DirectoryEvents& events)
{
    if (c.firstStart) {
        events.Wait(1 + 3 * kill, std::chrono::seconds(10));
        host.Kill();
        return;
    }
    ASSERT_TRUE(host.WaitForLine("ready", std::chrono::seconds(60)));
    ASSERT_TRUE(host.WaitForLine("round", std::chrono::seconds(60)));
    events.Drain();
    if (kill % 4 != 3)
        events.Wait(1 + static_cast<int>(random() % 60), std::chrono::seconds(10));
    else
        ::usleep(random() % 300000);
    host.Kill();
}

// A host killed at any moment leaves every configuration file complete:
// the document of the round before or of the round it was writing, never a
// mixture within a file, never empty or cut short.
TEST_P(CrashSafety, SigkillLeavesEveryFileWhole)
{
    const KillCase& c = GetParam();
    const std::map<std::string, std::string> expected[2] = {ExpectedFiles(0), ExpectedFiles(1)};
    ASSERT_NE(expected[0].at("config.json"), expected[1].at("config.json"));
    for (const char* name : kConfigFiles)
        ASSERT_TRUE(nlohmann::json::accept(expected[0].at(name))) << name;

    std::mt19937 random(20261222);
    int midWrite = 0;
    int swept = 0;
    for (int kill = 0; kill < c.kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        TempDir dir;
        DirectoryEvents events(dir.Path());
        // In the first start the host exits once it is ready, so a late
        // kill finds the first documents rather than a later round's.
        CrashHost host(dir.Path(), c.firstStart ? 0 : 60);
        KillHost(c, kill, random, host, events);
        if (HasFatalFailure())
            return;

        std::set<std::string> variants;
        size_t missing = 0;
        for (const char* name : kConfigFiles) {
            if (!testsupport::FileExists(dir.File(name))) {
                EXPECT_TRUE(c.firstStart) << name << " is missing";
                ++missing;
                continue;
            }
            const std::string text = ReadFile(dir.File(name));
            EXPECT_TRUE(nlohmann::json::accept(text)) << name;
            if (text == expected[0].at(name))
                variants.insert("even");
            else if (text == expected[1].at(name) && !c.firstStart)
                variants.insert("odd");
            else
                ADD_FAILURE() << name << " is not a whole document (" << text.size() << " bytes): " << text;
        }
        const size_t leftovers = TemporaryFiles(dir);
        if (variants.size() > 1 || (missing > 0 && missing < std::size(kConfigFiles)) || leftovers > 0)
            ++midWrite;

        // One clean start over what the killed host left: the whole new set,
        // and none of the killed host's temporary files.
        if (kill % 3 != 2 && leftovers == 0)
            continue;
        if (leftovers > 0)
            ++swept;
        testsupport::PrintCapture quiet;
        std::unique_ptr<Nmos::VantoroNmosBroadcaster> next = Nmos::BroadcasterTestPeer::Make(dir.Path());
        ASSERT_TRUE(soak::CrashVariant(1).AddTo(*next));
        next->StartNmos();
        next->StopNmos();
        for (const char* name : kConfigFiles)
            EXPECT_EQ(expected[1].at(name), ReadFile(dir.File(name))) << name;
        EXPECT_EQ(TemporaryFiles(dir), 0u) << leftovers << " left by the kill";
    }
    // Most kills land inside the writes; the checks above mean nothing if
    // none did.
    EXPECT_GT(midWrite, 0);
    EXPECT_GT(swept, 0) << "no kill left a temporary file to remove";
    std::printf("%s: %d of %d kills landed while files were being written, %d left temporary files\n", c.name,
                midWrite, c.kills, swept);
}

INSTANTIATE_TEST_SUITE_P(Kill, CrashSafety, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

} // namespace
