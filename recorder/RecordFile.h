#pragma once

// The recording's file: whole lines appended with write(2), so every line
// is in the kernel as soon as it is written and a killed process leaves
// complete lines behind. A line that would take the file past its size
// limit first moves the file to "<path>.1" (replacing an older backup) and
// starts a new one, as the node library's log does.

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
    // cannot be opened.
    bool Open(const std::string& path, int64_t sizeLimit, std::string* error);
    void Close();

    // Not thread-safe: one writer thread owns the file. When the line starts
    // a new file, headerOnNewFile (if any) is written before it. False when
    // the line could not be written completely.
    bool Append(const std::string& line, const std::function<std::string()>& headerOnNewFile = {});

    const std::string& Path() const { return m_path; }
    int64_t Size() const { return m_size; }

private:
    bool Reopen(bool truncate);
    bool WriteAll(const std::string& bytes);

    std::string m_path;
    int64_t m_limit = 0;
    int64_t m_size = 0;
    int m_fd = -1;
};

} // namespace recorder
} // namespace vantoro
