#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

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

// Aborts (a fuzzer finding) with the reason on standard error.
[[noreturn]] void Fail(const std::string& what);

// Every configuration file the plug-in has written in dir parses as JSON,
// and no temporary file of a finished write is left behind.
void CheckConfigFiles(const std::string& dir);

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
    } catch (const std::system_error&) {
    } catch (const std::exception& e) {
        Fail(std::string(operation) + ": undocumented exception: " + e.what());
    } catch (...) {
        Fail(std::string(operation) + ": exception of unknown type");
    }
    return false;
}

} // namespace fuzz
