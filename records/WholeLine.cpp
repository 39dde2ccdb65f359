#include "records/WholeLine.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace nmoshost {

namespace {

// Holds the file's lock while it lives; a file system without locks leaves
// the append unlocked, as it was before there were two writers.
class FileLock {
public:
    explicit FileLock(int fd)
        : m_fd(fd)
    {
        int result;
        do {
            result = ::flock(m_fd, LOCK_EX);
        } while (result < 0 && errno == EINTR);
        m_locked = result == 0;
    }
    ~FileLock()
    {
        if (m_locked)
            ::flock(m_fd, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
    bool m_locked = false;
};

} // namespace

AppendResult AppendWhole(int fd, const std::string& bytes)
{
    AppendResult result;
    const FileLock lock(fd);
    // Where this line starts: the other writer may have appended since our
    // last line.
    const off_t start = ::lseek(fd, 0, SEEK_END);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result.error = n < 0 ? errno : ENOSPC;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    const auto written = static_cast<int64_t>(bytes.size() - left);
    if (left == 0) {
        result.appended = Appended::Whole;
        result.size = start < 0 ? -1 : start + written;
        return result;
    }
    if (written == 0) {
        result.size = start < 0 ? -1 : static_cast<int64_t>(start);
        return result;
    }
    // Shortening a file needs no space, so this works on a full disk too.
    if (start >= 0 && ::ftruncate(fd, start) == 0) {
        result.size = start;
        return result;
    }
    result.appended = Appended::Torn;
    result.size = start < 0 ? -1 : start + written;
    return result;
}

} // namespace nmoshost
