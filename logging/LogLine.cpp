#include "logging/LogLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Nmos {
namespace {

const char* const kLevelNames[] = {"DEBUG", "INFO", "WARNING", "ERROR", "NONE"};
constexpr int kLevelCount = sizeof kLevelNames / sizeof kLevelNames[0];

char* TwoDigits(char* out, int value)
{
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// "%Y-%m-%d %H:%M:%S" of the local time into out (64 bytes), as strftime
// writes it; empty when the time cannot be converted. Returns the length.
std::size_t FormatLocalTime(std::time_t now, char* out)
{
    std::tm local;
    if (!localtime_r(&now, &local))
        return 0;
    const int year = local.tm_year + 1900;
    if (year < 1000 || year > 9999) // other widths: leave them to strftime
        return std::strftime(out, 64, "%Y-%m-%d %H:%M:%S", &local);
    char* at = TwoDigits(TwoDigits(out, year / 100), year % 100);
    *at++ = '-';
    at = TwoDigits(at, local.tm_mon + 1);
    *at++ = '-';
    at = TwoDigits(at, local.tm_mday);
    *at++ = ' ';
    at = TwoDigits(at, local.tm_hour);
    *at++ = ':';
    at = TwoDigits(at, local.tm_min);
    *at++ = ':';
    at = TwoDigits(at, local.tm_sec);
    return static_cast<std::size_t>(at - out);
}

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

} // namespace

LogLine::LogLine(int level, std::time_t now, const char* format, va_list args)
{
    const std::size_t prefix = WritePrefix(level, now);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(m_short + prefix, kShort - prefix, format, args);
    if (length >= 0 && static_cast<std::size_t>(length) < kShort - prefix) {
        m_size = prefix + static_cast<std::size_t>(length);
    } else if (length >= 0) {
        m_long.resize(prefix + static_cast<std::size_t>(length) + 1);
        std::memcpy(&m_long[0], m_short, prefix);
        std::vsnprintf(&m_long[prefix], static_cast<std::size_t>(length) + 1, format, again);
        m_long.pop_back();
        m_size = m_long.size();
    } else {
        // A conversion failed (an unencodable wide character, say): a stream
        // keeps what was written up to the failure, and so does the line.
        char* text = nullptr;
        std::size_t size = 0;
        if (FILE* stream = open_memstream(&text, &size)) {
            std::vfprintf(stream, format, again);
            std::fclose(stream);
        }
        std::unique_ptr<char, FreeDeleter> owned(text);
        m_long.assign(m_short, prefix);
        if (text)
            m_long.append(text, size);
        m_size = m_long.size();
    }
    va_end(again);
}

// "<level name or number> <time> " at the start of m_short.
std::size_t LogLine::WritePrefix(int level, std::time_t now)
{
    std::size_t size;
    if (level >= 0 && level < kLevelCount) {
        size = std::strlen(kLevelNames[level]);
        std::memcpy(m_short, kLevelNames[level], size);
    } else {
        size = static_cast<std::size_t>(std::snprintf(m_short, 16, "%d", level));
    }
    m_short[size++] = ' ';
    size += FormatLocalTime(now, m_short + size);
    m_short[size++] = ' ';
    return size;
}

} // namespace Nmos
