/*
 * Appends lines to one size-limited log file. Append decides on rotation from m_size, which Reopen
 * seeds from the file on disk and WriteAll advances, so no line costs an extra fstat.
 */
#include "recorder/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantoro {
namespace recorder {

namespace {

// mkdir -p of the folders above path.
void CreateParents(const std::string& path)
{
    // Starting at index 1 skips a leading slash: "/a/b/c.log" creates "/a", then "/a/b". Results
    // are ignored, since existing folders fail too; a real failure surfaces in open.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

} // namespace

RecordFile::~RecordFile() { Close(); }

bool RecordFile::Open(const std::string& path, int64_t sizeLimit, std::string* error)
{
    Close();
    m_path = path;
    m_limit = sizeLimit;
    CreateParents(path);
    if (Reopen(false))
        return true;
    if (error)
        *error = std::strerror(errno);
    return false;
}

void RecordFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RecordFile::Reopen(bool truncate)
{
    Close();
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
    if (m_fd < 0)
        return false;
    struct stat st;
    m_size = fstat(m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    return true;
}

bool RecordFile::Append(const std::string& line, const std::function<std::string()>& headerOnNewFile)
{
    // With limit 100 and size 90, a 10-byte line still fits and 11 bytes rotate. An empty file
    // never rotates, so an oversized line is written whole.
    if (m_fd >= 0 && m_size > 0 && m_size + static_cast<int64_t>(line.size()) > m_limit) {
        Close();
        // A failed rename still starts afresh: the file must stay bounded.
        std::rename(m_path.c_str(), (m_path + ".1").c_str());
        if (!Reopen(true))
            return false;
        if (headerOnNewFile && !WriteAll(headerOnNewFile()))
            return false;
    }
    // Retries after an earlier failed open, using the path Open stored; no header is written here.
    if (m_fd < 0 && !Reopen(false))
        return false;
    return WriteAll(line);
}

bool RecordFile::WriteAll(const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<std::size_t>(n);
        // Counted per write, so a partly written line still counts towards the limit.
        m_size += n;
    }
    return true;
}

} // namespace recorder
} // namespace vantoro
