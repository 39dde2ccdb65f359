#pragma once

// The recording's file: whole lines appended with write(2), so every line
// is in the kernel as soon as it is written and a killed process leaves
// complete lines behind. A line that would take the file past its size
// limit first moves the file to "<path>.1" (replacing an older backup) and
// starts a new one, as the node library's log does. A line the disk takes
// only in part is cut off again, so the file holds whole lines only.

#include <cstdint>
#include <functional>
#include <string>

namespace vantoro {
namespace recorder {

class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Creates missing parent folders. False with *error set when the file
    // cannot be opened: the error of the open, or of the folder that could
    // not be created when that is why the open failed.
    bool Open(const std::string& path, int64_t sizeLimit, std::string* error);
    void Close();

    // Not thread-safe: one writer thread owns the file. When the line starts
    // a new file, headerOnNewFile (if any) is written before it. False when
    // the line could not be written completely; then none of it stays in
    // the file and LastError() says why.
    bool Append(const std::string& line, const std::function<std::string()>& headerOnNewFile = {});

    const std::string& Path() const { return m_path; }
    int64_t Size() const { return m_size; }
    // The errno of the last failed Append.
    int LastError() const { return m_lastError; }

private:
    bool Reopen(bool truncate);
    // All of bytes, or nothing: a partial write is cut off again (before
    // nmos-host's simulation notes, appended to the same file, can follow).
    bool WriteWhole(const std::string& bytes);

    std::string m_path;
    int64_t m_limit = 0;
    int64_t m_size = 0;
    int m_fd = -1;
    int m_lastError = 0;
    // A partial line could not be cut off: the next line starts with a
    // newline so that it stays a line of its own.
    bool m_endLine = false;
    // The file was begun at the size limit and its header is not in yet.
    bool m_headerDue = false;
};

} // namespace recorder
} // namespace vantoro
