/*
 * Appends lines to a size-bounded file through one descriptor, keeping the size and two pending
 * flags in step with what reached the disk. Append moves a full file aside, reopens a closed one,
 * then sends any due header and the line through WriteWhole. Open must come first, because later
 * reopens reuse its path and limit.
 */
#include "recorder/RecordFile.h"

#include "records/ParentFolders.h"
#include "records/WholeLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantoro {
namespace recorder {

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
    m_headerDue = false;
    const std::string folderFailure = nmoshost::CreateParentFolders(path);
    if (Reopen(false))
        return true;
    if (error)
        *error = nmoshost::OpenFailure(m_lastError, folderFailure);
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
    // If fstat fails, the size counts as 0, so no rollover happens until a write reports the real
    // size.
    m_size = fstat(m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    return true;
}

bool RecordFile::Append(const std::string& line, const std::function<std::string()>& headerOnNewFile)
{
    // With a limit of 100 and 90 bytes present, a 10-byte line still fits and an 11-byte one rolls
    // over. An empty file takes a line of any length.
    if (m_fd >= 0 && m_size > 0 && m_size + static_cast<int64_t>(line.size()) > m_limit) {
        Close();
        // A failed rename still starts afresh: the file must stay bounded.
        std::rename(m_path.c_str(), (m_path + ".1").c_str());
        m_endLine = false;
        // Set before reopening, so that if the open fails, a later Append still writes the header
        // first.
        m_headerDue = true;
        if (!Reopen(true))
            return false;
    }
    if (m_fd < 0 && !Reopen(false))
        return false;
    // A new file whose header the disk did not take still needs it first.
    if (m_headerDue && headerOnNewFile) {
        if (!WriteWhole(headerOnNewFile()))
            return false;
        m_headerDue = false;
    }
    return WriteWhole(line);
}

bool RecordFile::WriteWhole(const std::string& bytes)
{
    const nmoshost::AppendResult result = nmoshost::AppendWhole(m_fd, m_endLine ? "\n" + bytes : bytes);
    if (result.size >= 0)
        m_size = result.size;
    if (result.appended == nmoshost::Appended::Whole) {
        m_endLine = false;
        return true;
    }
    m_lastError = result.error;
    // Stays set after a failure that left nothing behind, since the earlier torn tail is still
    // there.
    m_endLine = m_endLine || result.appended == nmoshost::Appended::Torn;
    return false;
}

} // namespace recorder
} // namespace vantoro
