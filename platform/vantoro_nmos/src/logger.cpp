#include "vantoro/logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace vantoro {
namespace logger {
namespace {

std::atomic<int> g_level{3};
std::atomic<PrintFunction> g_print{nullptr};
std::atomic<int> g_type{0};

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

void log(int level, const char* format, ...)
{
    if (level < g_level.load() || level >= 4)
        return;
    va_list args;
    va_start(args, format);
    PrintFunction print = g_print.load();
    if (g_type.load() == 1 && print) {
        char text[2048];
        std::vsnprintf(text, sizeof text, format, args);
        print(level, "%s", text);
    } else {
        std::vfprintf(stderr, format, args);
    }
    va_end(args);
}

} // namespace logger
} // namespace vantoro
