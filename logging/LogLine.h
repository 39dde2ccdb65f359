#pragma once

#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <string>

namespace Nmos {

// One line of the node library's log as it goes into the file:
// "<level> <local time> " and the formatted message, byte for byte what a
// stdio stream would write for the same arguments. Built without any lock,
// before the line is handed to the file. Usual lines stay in the object;
// longer ones go to the heap. Any thread; does not throw except for memory
// exhaustion with a very long message.
class LogLine {
public:
    // args is used up.
    LogLine(int level, std::time_t now, const char* format, va_list args);
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    const char* Data() const { return m_long.empty() ? m_short : m_long.data(); }
    std::size_t Size() const { return m_size; }

private:
    // Room for the prefix and the lines a logger usually writes.
    static constexpr std::size_t kShort = 2048;

    std::size_t WritePrefix(int level, std::time_t now);

    char m_short[kShort];
    std::string m_long;
    std::size_t m_size = 0;
};

} // namespace Nmos
