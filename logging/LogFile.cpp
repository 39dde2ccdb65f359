#include "logging/LogFile.h"

#include "logging/LogLine.h"
#include "logging/SpinningMutex.h"
#include "XP/Printf.h"
#include "vantoro/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace Nmos {
namespace {

constexpr long kMinSizeLimit = 4194304;  // 4 MiB
constexpr long kMaxSizeLimit = 16777216; // 16 MiB

// The modes of fopen's "a+" and of "w+" in append mode: after a rollover
// another process may append to the new file too, and each line of ours
// must go after its lines rather than over them.
constexpr int kAppendFlags = O_RDWR | O_CREAT | O_APPEND;
constexpr int kTruncateFlags = O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

// The open log file and what the rollover check needs of it. The position is
// what ftell reports: the file offset after the last write, which in append
// mode also covers what other processes appended before that write. Reading
// it costs a system call (a third of the write itself), so for a regular file
// it is counted and read back from the file once a second and before every
// rollover; for anything else it is read before every line.
struct OpenLog {
    int fd = -1;
    long position = 0;
    bool counted = false;
    // The second in which the position was last read from the file; valid
    // only while fresh is set.
    std::time_t readAt = 0;
    bool fresh = false;
};

SpinningMutex g_logMutex;
// The three below are guarded by g_logMutex.
OpenLog g_log;
std::string g_logPath;
long g_sizeLimit = kMinSizeLimit;

// g_logMutex held.
void CloseLogFile()
{
    if (g_log.fd < 0)
        return;
    close(g_log.fd);
    g_log = OpenLog();
}

// Opens the log path as fopen would with the mode the flags stand for. False
// when it cannot be opened. g_logMutex held, no file open.
bool OpenLogFile(int flags)
{
    int fd;
    do
        fd = open(g_logPath.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat info;
    g_log.fd = fd;
    g_log.counted = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    return true;
}

// g_logMutex held, a file open.
void ReadPosition(std::time_t now)
{
    const off_t at = lseek(g_log.fd, 0, SEEK_CUR);
    g_log.position = at >= 0 ? static_cast<long>(at) : -1;
    g_log.readAt = now;
    g_log.fresh = true;
}

// The current position as ftell would give it. g_logMutex held, a file open.
long Position(std::time_t now)
{
    if (!g_log.counted || !g_log.fresh || g_log.readAt != now)
        ReadPosition(now);
    else if (g_log.position >= g_sizeLimit)
        ReadPosition(now); // decide a rollover on the file's own word
    return g_log.position;
}

// Moves a full file to the ".1" backup and starts a new one. Messages for the
// host are collected in failures and printed once the log mutex is released.
// g_logMutex held, a file open.
void RollOver(const char* failures[], int& failureCount)
{
    CloseLogFile();
    const std::string backup = g_logPath + ".1";
    if (std::rename(g_logPath.c_str(), backup.c_str()) != 0)
        failures[failureCount++] = "Rollback log file failed";
    if (!OpenLogFile(kTruncateFlags))
        failures[failureCount++] = "Open log file failed";
}

// One write(2) for the whole line in the usual case, so that it reaches the
// file complete before the next one can start and survives the process dying
// right after. What a failed write leaves out is lost; the position is then
// read from the file again. g_logMutex held, a file open.
void WriteLine(const LogLine& line)
{
    const char* data = line.Data();
    std::size_t left = line.Size();
    while (left > 0) {
        const ssize_t written = write(g_log.fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            g_log.fresh = false;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
        if (g_log.position >= 0)
            g_log.position += static_cast<long>(written);
    }
}

} // namespace

void EnableLogFile(const std::string& path, long sizeLimit)
{
    std::unique_lock<SpinningMutex> lock(g_logMutex);
    if (path.empty())
        return;
    CloseLogFile();
    g_logPath = path;
    if (!OpenLogFile(kAppendFlags)) {
        lock.unlock();
        XP::MyPrintf("Open log file failed.");
        return;
    }
    // A new append-mode stream reports 0; the rollover check needs the
    // file's size.
    lseek(g_log.fd, 0, SEEK_END);
    if (sizeLimit >= kMinSizeLimit && sizeLimit <= kMaxSizeLimit)
        g_sizeLimit = sizeLimit;
    vantoro::logger::set_print_function(&LibNmosPrint);
}

void DisableLogFile()
{
    std::lock_guard<SpinningMutex> lock(g_logMutex);
    CloseLogFile();
    vantoro::logger::set_print_function_type(0);
}

void LibNmosPrint(int level, const char* format, ...)
{
    // Everything but the write itself happens before the lock is taken, so
    // threads that log at once wait only for each other's writes.
    const std::time_t now = std::time(nullptr);
    va_list args;
    va_start(args, format);
    const LogLine line(level, now, format, args);
    va_end(args);

    const char* failures[2];
    int failureCount = 0;
    {
        std::lock_guard<SpinningMutex> lock(g_logMutex);
        if (g_log.fd >= 0 && Position(now) >= g_sizeLimit)
            RollOver(failures, failureCount);
        if (g_log.fd >= 0)
            WriteLine(line);
    }
    for (int i = 0; i < failureCount; ++i)
        XP::MyPrintf("%s", failures[i]);
}

} // namespace Nmos
