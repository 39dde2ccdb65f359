/*
 * Builds a synthetic broadcaster of a chosen size, gives it a temporary directory to write into
 * and measures the bytes that land there. A benchmark makes a ScratchDir, gives up if HaveDir
 * returns false, passes the path to Model, calls WriteFilesAfresh in its loop and FileBytes after
 * it. The path carries its own trailing slash, because file names are appended to it directly. The
 * ScratchDir must outlive the last write, since its destructor deletes the files and the
 * directory.
 */
#pragma once

// The resource model and scratch directory shared by the benchmarks that
// write configuration files: one device per ten senders and receivers.

#include "tests/support/BroadcasterTestPeer.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace bench {
// Selects the TestAccess specialization below; a named type, so that every source file including
// this header shares the same one.
struct ModelTag {};
} // namespace bench

namespace Nmos {
template <>
class TestAccess<bench::ModelTag> {
public:
    // What StopNmos empties, so that a pass lists afresh.
    static void ForgetListing(VantoroNmosBroadcaster& b)
    {
        b.m_resourceNames.clear();
        b.ClearSenderReceiverResourceNames();
    }
};
} // namespace Nmos

namespace bench {

// The names FileBytes adds up; a file written under a name not listed here is left out of the
// total.
inline const char* const kFiles[] = {"node.json",          "device.json",          "source.json", "flow.json",
                              "sender.json",        "receiver.json",        "input.json",  "output.json",
                              "sender_staged.json", "receiver_staged.json", "config.json", "product.json",
                              "system.json"};

class ScratchDir {
public:
    ScratchDir()
    {
        // An empty TMPDIR counts as unset; otherwise the pattern would start at the root
        // directory.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/config-bench-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated
        // copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr)
            m_path = std::string(name.data()) + "/";
    }
    ~ScratchDir()
    {
        if (m_path.empty())
            return;
        // Removes one level only: unlink fails on a subdirectory, and rmdir then leaves the
        // directory behind.
        if (DIR* dir = opendir(m_path.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string file = entry->d_name;
                if (file != "." && file != "..")
                    unlink((m_path + file).c_str());
            }
            closedir(dir);
        }
        rmdir(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    // Empty when mkdtemp failed, otherwise the directory with a trailing slash.
    std::string m_path;
};

// Ten resources per device: three video, two audio and one ancillary
// sender, two video, one audio and one ancillary receiver.
inline std::unique_ptr<Nmos::VantoroNmosBroadcaster> Model(const std::string& dir, long resources)
{
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = Nmos::BroadcasterTestPeer::Make(dir);
    Nmos::GeneralConfig_t config;
    config.label = "bench";
    config.clocks = {{"clk0", Nmos::CLOCK_PTP}};
    for (int i = 0; i < 2; ++i) {
        Nmos::GeneralConfig_t::EthNic_t nic;
        nic.name = "eth" + std::to_string(i);
        nic.ip_address = XP::CIpAddress("192.168." + std::to_string(i + 1) + ".10");
        config.interfaces.push_back(nic);
    }
    b->SetGeneralConfig(config);
    // Integer division drops a remainder: 100 resources give 10 devices, 15 give one, and fewer
    // than 10 give none.
    for (long d = 0; d < resources / 10; ++d) {
        Nmos::Device_t device;
        device.name = "dev" + std::to_string(d);
        device.type = "generic";
        device.tags = {{"room", {"studio"}}};
        b->UpdateDevice(Nmos::UPDATE_ADD, device, false);
        // Takes the record by value and returns it, so one lambda fills all six sender and
        // receiver types. Device 0, kind "vs" and index 1 give the label "dev0-vs1"; the kind
        // keeps labels distinct within a device. Both legs are bound to an interface, but only the
        // first gets a destination.
        const auto named = [&](auto record, const char* kind, int i) {
            record.device = device.name;
            record.label = device.name + "-" + kind + std::to_string(i);
            record.interface_bindings[0] = "eth0";
            record.interface_bindings[1] = "eth1";
            record.legs[0].destination_ip = XP::CIpAddress("239.0.0.1");
            record.legs[0].destination_port = 5004;
            return record;
        };
        for (int i = 0; i < 3; ++i)
            b->UpdateVideoSender(Nmos::UPDATE_ADD, named(Nmos::VideoSender_t(), "vs", i), false, false);
        for (int i = 0; i < 2; ++i)
            b->UpdateAudioSender(Nmos::UPDATE_ADD, named(Nmos::AudioSender_t(), "as", i), false, false);
        b->UpdateAncSender(Nmos::UPDATE_ADD, named(Nmos::AncSender_t(), "cs", 0), false);
        for (int i = 0; i < 2; ++i)
            b->UpdateVideoReceiver(Nmos::UPDATE_ADD, named(Nmos::VideoReceiver_t(), "vr", i), false, false);
        b->UpdateAudioReceiver(Nmos::UPDATE_ADD, named(Nmos::AudioReceiver_t(), "ar", 0), false, false);
        b->UpdateAncReceiver(Nmos::UPDATE_ADD, named(Nmos::AncReceiver_t(), "cr", 0), false);
    }
    return b;
}

inline double FileBytes(const std::string& dir)
{
    double bytes = 0;
    for (const char* file : kFiles) {
        struct stat info {};
        // A file that does not exist adds nothing.
        if (stat((dir + file).c_str(), &info) == 0)
            bytes += static_cast<double>(info.st_size);
    }
    return bytes;
}

// False, with the benchmark skipped, when there is no scratch directory.
inline bool HaveDir(benchmark::State& state, const ScratchDir& dir)
{
    if (dir.Path().empty())
        state.SkipWithError("no scratch directory");
    return !dir.Path().empty();
}

// What StartNmos writes, listed afresh as after a StopNmos.
inline void WriteFilesAfresh(Nmos::VantoroNmosBroadcaster& b)
{
    Nmos::TestAccess<ModelTag>::ForgetListing(b);
    Nmos::BroadcasterTestPeer::WriteAllFiles(b);
}

} // namespace bench
