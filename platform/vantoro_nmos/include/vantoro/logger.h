#pragma once

#include "vantoro/export.h"

namespace vantoro {
namespace logger {

// Levels 0 DEBUG, 1 INFO, 2 WARNING, 3 ERROR, 4 NONE. A message is passed on
// when its level is at least the current level (and below 4).
typedef void (*PrintFunction)(int level, const char* format, ...);

VANTORO_API void set_log_level(int level);
VANTORO_API int get_log_level();

// The print function is called on whichever library thread logs, with no
// library lock held; it may be called from several threads at once.
VANTORO_API void set_print_function(PrintFunction function);

// 0: messages go to standard error (the print function is kept but unused);
// 1: messages go to the print function. set_print_function selects 1.
VANTORO_API void set_print_function_type(int type);

// Used by the library itself.
VANTORO_API void log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace logger
} // namespace vantoro
