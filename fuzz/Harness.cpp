#include "fuzz/Harness.h"

#include "XP/Printf.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fuzz {
namespace {

std::atomic<unsigned long> g_messages{0};

const char* const kConfigFiles[] = {
    "node.json", "device.json", "source.json", "flow.json", "sender.json", "receiver.json", "input.json",
    "output.json", "sender_staged.json", "receiver_staged.json", "config.json", "product.json", "system.json",
};

std::string TempRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantoro-fuzz-XXXXXX";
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

void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void CheckConfigFiles(const std::string& dir)
{
    for (const char* name : kConfigFiles) {
        const std::string path = dir + name;
        std::ifstream file(path, std::ios::binary);
        if (!file)
            continue; // not written (yet)
        std::stringstream text;
        text << file.rdbuf();
        if (!nlohmann::json::accept(text.str()))
            Fail(path + " is not valid JSON (" + std::to_string(text.str().size()) + " bytes)");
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

} // namespace fuzz
