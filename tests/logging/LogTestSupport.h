#pragma once

#include "logging/LogFile.h"
#include "tests/support/TempDir.h"
#include "vantoro/logger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace logtest {

constexpr long kMiB = 1048576;
// "ERROR " + "YYYY-MM-DD HH:MM:SS" + " "
constexpr std::uintmax_t kErrorPrefix = 26;

// The log state is process-wide: every case starts from the load-time limit
// (4 MiB) with nothing routed, and leaves nothing routed.
class LogStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLimit(4 * kMiB);
        vantoro::logger::set_log_level(3);
    }
    void TearDown() override
    {
        Nmos::DisableLogFile();
        vantoro::logger::set_log_level(3);
    }

    // Leaves limit as the size limit, with nothing routed.
    void SetLimit(long limit)
    {
        Nmos::EnableLogFile(m_dir.File("limit.log"), limit);
        Nmos::DisableLogFile();
    }

    testsupport::TempDir m_dir;
    const std::string m_path = m_dir.File("nmos.log");
    const std::string m_backup = m_path + ".1";
};

inline std::uintmax_t FileSize(const std::string& path)
{
    return std::filesystem::file_size(path);
}

// One level-3 message that makes the log file exactly target bytes long.
inline void FillTo(const std::string& path, std::uintmax_t target)
{
    const std::uintmax_t size = FileSize(path);
    ASSERT_GT(target, size + kErrorPrefix) << "cannot fill " << path;
    const std::string body(static_cast<size_t>(target - size - kErrorPrefix - 1), 'x');
    Nmos::LibNmosPrint(3, "%s\n", body.c_str());
    ASSERT_EQ(target, FileSize(path));
}

inline std::vector<std::string> Lines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start)); // an unterminated tail
            break;
        }
        lines.push_back(content.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

// True when line is "<level> <date> <time> <text>".
inline bool IsLine(const std::string& line, const std::string& level, const std::string& text)
{
    static const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    const std::string head = level + " ";
    if (line.size() != head.size() + 20 + text.size())
        return false;
    return line.compare(0, head.size(), head) == 0 && std::regex_match(line.substr(head.size(), 19), time) &&
           line[head.size() + 19] == ' ' && line.compare(head.size() + 20, std::string::npos, text) == 0;
}

} // namespace logtest
