/*
 * Filters messages by level, formats them and hands the text to an installed print function or to
 * stderr. The settings are separate atomics, so they may change while other threads log.
 */
#include "vantoro/logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace vantoro {
namespace logger {
namespace {

std::atomic<int> g_level{3};
std::atomic<PrintFunction> g_print{nullptr};
std::atomic<int> g_type{0};

std::string Format(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    // Measures on a copy, because vsnprintf uses up the va_list that the second pass still needs.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return std::string();
    // One byte more for the terminator: "abc" measures 3, gets 4 bytes and is cut back to 3.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

void set_log_level(int level)
{
    g_level.store(level);
}

int get_log_level()
{
    return g_level.load();
}

void set_print_function(PrintFunction function)
{
    g_print.store(function);
    g_type.store(1);
}

void set_print_function_type(int type)
{
    g_type.store(type);
}

// Any library thread; takes no lock, so the print function may run on
// several threads at once.
void log(int level, const char* format, ...)
{
    if (level < g_level.load() || level >= 4 || !format)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    // Loaded once, so the check and the call see the same function.
    PrintFunction print = g_print.load();
    if (g_type.load() == 1 && print)
        print(level, "%s", text.c_str());
    else
        std::fputs(text.c_str(), stderr);
}

} // namespace logger
} // namespace vantoro
