#pragma once

#include "fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Nmos {
struct FileOps;
}

namespace fuzz {

// Process-wide set-up shared by the fuzz targets: a private configuration
// directory, host messages counted instead of printed, and a short node
// heartbeat. Created on first use, removed when the process exits.
class Environment {
public:
    static Environment& Get();

    // Ends in "/".
    const std::string& ConfigDir() const { return m_configDir; }
    const std::string& LogPath() const { return m_logPath; }
    unsigned long Messages() const;

private:
    Environment();
    std::string m_root;
    std::string m_configDir;
    std::string m_logPath;
};

// The tally of the input being run (see FuzzTargets.h).
Tally& CurrentTally();

// Aborts (a fuzzer finding) with the reason on standard error.
[[noreturn]] void Fail(const std::string& what);

// The configuration files as last checked: each one's inode and
// modification time (an atomic replace changes both) and its bytes.
struct CheckedFiles {
    struct File {
        unsigned long inode = 0;
        long long nanoseconds = -1; // -1: not seen
        std::string bytes;
    };
    File files[13];
};

// One bit per configuration file, in the order a start writes them.
constexpr unsigned kAllConfigFiles = (1u << 13) - 1;

// Every configuration file in dir parses as JSON, and no temporary file of
// a finished write is left behind. With checked, a file whose version or
// bytes are those checked last time is not parsed again. Only the files of
// which (kAllConfigFiles: all) are looked at; the temporaries always are.
void CheckConfigFiles(const std::string& dir, CheckedFiles* checked = nullptr, unsigned which = kAllConfigFiles);

// The file system calls the fuzz targets give the plug-in's writers: the
// system's, except that nothing is synced (scratch files, removed at exit:
// a sync protects nothing there and costs the fuzzer time), and each configuration
// file that a writer creates or renames into place is noted, so that a check
// after one writer needs to look at its file only. Any thread.
const Nmos::FileOps& ScratchFileOps();
// The configuration files noted since the last call (bits as above).
unsigned TakeWrittenConfigFiles();

// Runs one host operation. Only the documented exceptions may reach the
// host: a text map lookup's std::out_of_range("map::at") and a failed
// lock's std::system_error. Anything else is a finding. True when the
// operation returned normally.
template <class F>
bool HostCall(const char* operation, F&& call)
{
    try {
        call();
        return true;
    } catch (const std::out_of_range& e) {
        if (std::string(e.what()) != "map::at")
            Fail(std::string(operation) + ": undocumented std::out_of_range: " + e.what());
        ++CurrentTally().raised;
    } catch (const std::system_error&) {
        ++CurrentTally().raised;
    } catch (const std::exception& e) {
        Fail(std::string(operation) + ": undocumented exception: " + e.what());
    } catch (...) {
        Fail(std::string(operation) + ": exception of unknown type");
    }
    return false;
}

} // namespace fuzz
