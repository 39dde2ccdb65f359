#include "logging/LogLine.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string Line(int level, std::time_t now, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const Nmos::LogLine line(level, now, format, args);
    va_end(args);
    return std::string(line.Data(), line.Size());
}

// What a stdio stream writes for the same arguments, the prefix as the
// print function has always written it.
std::string Streamed(int level, std::time_t now, const char* format, ...)
{
    static const char* const names[] = {"DEBUG", "INFO", "WARNING", "ERROR", "NONE"};
    FILE* file = std::tmpfile();
    if (!file)
        return "no temporary file";
    std::tm local;
    char time[64] = "";
    if (localtime_r(&now, &local))
        std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
    if (level >= 0 && level < 5)
        std::fprintf(file, "%s %s ", names[level], time);
    else
        std::fprintf(file, "%d %s ", level, time);
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::string text(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    const size_t got = std::fread(&text[0], 1, text.size(), file);
    std::fclose(file);
    text.resize(got);
    return text;
}

constexpr std::time_t kNow = 1798200000; // 2026-12-25 in UTC

TEST(LogLine, TimeAndLevelAsStrftimeAndPrintfWriteThem)
{
    // Years of other widths than four digits, levels without a name.
    const std::time_t times[] = {kNow, 0, 951782400 /* 2000-02-29 */, 253402300800 /* year 10000 */,
                                 -30610224000 /* year 999 */, -62167219200 /* year 0 */};
    const int levels[] = {0, 1, 2, 3, 4, 5, -1, -2147483647 - 1};
    for (std::time_t now : times)
        for (int level : levels)
            EXPECT_EQ(Streamed(level, now, "m\n"), Line(level, now, "m\n")) << "time " << now << " level " << level;
}

TEST(LogLine, MessagesOfEveryLengthAreWrittenWhole)
{
    // Around the end of the room kept in the object, and far beyond it.
    std::vector<size_t> lengths = {0, 1, 10000, 100000};
    for (size_t length = 2000; length < 2060; ++length)
        lengths.push_back(length);
    for (size_t length : lengths) {
        const std::string body(length, 'x');
        EXPECT_EQ(Streamed(3, kNow, "%s\n", body.c_str()), Line(3, kNow, "%s\n", body.c_str())) << length;
    }
    EXPECT_EQ(Streamed(1, kNow, "%d %5.2f %x %c %% %s", -42, 3.14159, 255u, 'q', "end"),
              Line(1, kNow, "%d %5.2f %x %c %% %s", -42, 3.14159, 255u, 'q', "end"));
}

TEST(LogLine, FailedConversionKeepsWhatAStreamKeeps)
{
    // A wide character the C locale cannot encode makes the conversion fail.
    const wchar_t unencodable[] = {L'a', static_cast<wchar_t>(0x20AC), 0};
    const std::string streamed = Streamed(2, kNow, "before %ls after\n", unencodable);
    EXPECT_EQ(streamed, Line(2, kNow, "before %ls after\n", unencodable));
    EXPECT_EQ(0u, streamed.find("WARNING ")) << streamed;
}

} // namespace
