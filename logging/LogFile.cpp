#include "logging/LogFile.h"

#include "XP/Printf.h"
#include "vantoro/logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace Nmos {
namespace {

constexpr long kMinSizeLimit = 4194304;  // 4 MiB
constexpr long kMaxSizeLimit = 16777216; // 16 MiB

const char* const kLevelNames[] = {"DEBUG", "INFO", "WARNING", "ERROR", "NONE"};
constexpr int kLevelCount = sizeof kLevelNames / sizeof kLevelNames[0];

std::mutex g_logMutex;
// The three below are guarded by g_logMutex.
FILE* g_logFile = nullptr;
std::string g_logPath;
long g_sizeLimit = kMinSizeLimit;

void CloseLogFile()
{
    if (!g_logFile)
        return;
    std::fclose(g_logFile);
    g_logFile = nullptr;
}

// Moves a full file to the ".1" backup and starts a new one. Messages for the
// host are collected in failures and printed once the log mutex is released.
// g_logMutex held.
void RollOver(std::vector<const char*>& failures)
{
    CloseLogFile();
    const std::string backup = g_logPath + ".1";
    if (std::rename(g_logPath.c_str(), backup.c_str()) != 0)
        failures.push_back("Rollback log file failed");
    g_logFile = std::fopen(g_logPath.c_str(), "w+");
    if (!g_logFile)
        failures.push_back("Open log file failed");
}

// "<level> <local time> " and the message. g_logMutex held, a file open.
void WriteMessage(int level, const char* format, va_list args)
{
    char now[64];
    const std::time_t seconds = std::time(nullptr);
    std::tm local;
    if (!localtime_r(&seconds, &local) || std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local) == 0)
        now[0] = '\0';
    if (level >= 0 && level < kLevelCount)
        std::fprintf(g_logFile, "%s %s ", kLevelNames[level], now);
    else
        std::fprintf(g_logFile, "%d %s ", level, now);
    std::vfprintf(g_logFile, format, args);
    // The whole message reaches the file before the next one can start, and
    // survives the process dying right after.
    std::fflush(g_logFile);
}

} // namespace

void EnableLogFile(const std::string& path, long sizeLimit)
{
    std::unique_lock<std::mutex> lock(g_logMutex);
    if (path.empty())
        return;
    CloseLogFile();
    g_logPath = path;
    g_logFile = std::fopen(g_logPath.c_str(), "a+");
    if (!g_logFile) {
        lock.unlock();
        XP::MyPrintf("Open log file failed.");
        return;
    }
    // "a+" starts at offset 0; the rollover check needs the file's size.
    std::fseek(g_logFile, 0, SEEK_END);
    if (sizeLimit >= kMinSizeLimit && sizeLimit <= kMaxSizeLimit)
        g_sizeLimit = sizeLimit;
    vantoro::logger::set_print_function(&LibNmosPrint);
}

void DisableLogFile()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    CloseLogFile();
    vantoro::logger::set_print_function_type(0);
}

void LibNmosPrint(int level, const char* format, ...)
{
    std::vector<const char*> failures;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (g_logFile && std::ftell(g_logFile) >= g_sizeLimit)
            RollOver(failures);
        if (g_logFile) {
            va_list args;
            va_start(args, format);
            WriteMessage(level, format, args);
            va_end(args);
        }
    }
    for (const char* failure : failures)
        XP::MyPrintf("%s", failure);
}

} // namespace Nmos
