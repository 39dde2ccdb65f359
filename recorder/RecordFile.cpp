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

// mkdir -p of the folders above path. The first folder that could not be
// created, with its errno, or an empty string.
std::string CreateParents(const std::string& path, int* error)
{
    std::string failed;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST || !failed.empty())
            continue;
        failed = folder;
        *error = errno;
    }
    return failed;
}

} // namespace

RecordFile::~RecordFile()
{
    Close();
}

bool RecordFile::Open(const std::string& path, int64_t sizeLimit, std::string* error)
{
    Close();
    m_path = path;
    m_limit = sizeLimit;
    m_endLine = false;
    int folderError = 0;
    const std::string folder = CreateParents(path, &folderError);
    if (Reopen(false))
        return true;
    const int openError = errno;
    if (!error)
        return false;
    // Without its folder the open can only say "No such file or directory".
    if (openError == ENOENT && !folder.empty())
        *error = "cannot create the folder " + folder + ": " + std::strerror(folderError);
    else
        *error = std::strerror(openError);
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
    if (m_fd < 0) {
        m_lastError = errno;
        return false;
    }
    struct stat st;
    m_size = fstat(m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    return true;
}

bool RecordFile::Append(const std::string& line, const std::function<std::string()>& headerOnNewFile)
{
    if (m_fd >= 0 && m_size > 0 && m_size + static_cast<int64_t>(line.size()) > m_limit) {
        Close();
        // A failed rename still starts afresh: the file must stay bounded.
        std::rename(m_path.c_str(), (m_path + ".1").c_str());
        if (!Reopen(true))
            return false;
        m_endLine = false;
        if (headerOnNewFile && !WriteWhole(headerOnNewFile()))
            return false;
    }
    if (m_fd < 0 && !Reopen(false))
        return false;
    if (!m_endLine)
        return WriteWhole(line);
    if (!WriteWhole("\n" + line))
        return false;
    m_endLine = false;
    return true;
}

bool RecordFile::WriteWhole(const std::string& bytes)
{
    const int64_t before = m_size;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_lastError = n < 0 ? errno : ENOSPC;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
        m_size += n;
    }
    if (left == 0)
        return true;
    if (m_size == before)
        return false;
    // Shortening a file needs no space, so this works on a full disk too.
    if (::ftruncate(m_fd, before) == 0) {
        m_size = before;
        return false;
    }
    m_endLine = true;
    return false;
}

} // namespace recorder
} // namespace vantoro
