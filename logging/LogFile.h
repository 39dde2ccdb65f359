#pragma once

#include <string>

namespace Nmos {

// Process-wide routing of the node library's log output into a file with one
// ".1" backup generation. Shared by every broadcaster in the process; one
// mutex of its own guards the file, its path and its size limit.

// Opens path for appending and hands LibNmosPrint to the node library's
// logger. An empty path changes nothing. sizeLimit is taken when it lies from
// 4 MiB to 16 MiB inclusive; otherwise the previous limit stays.
// Any host thread; takes the log mutex; does not throw.
void EnableLogFile(const std::string& path, long sizeLimit);

// Closes the file and switches the logger back to its own output; the path
// and the size limit stay. Any host thread; takes the log mutex; does not
// throw.
void DisableLogFile();

// The print function handed to vantoro::logger::set_print_function. Writes
// one message ("<level> <local time> " and the formatted text, formatted
// before the log mutex is taken, in one write) and rolls the file over first
// when it has reached the size limit; drops the message when no file is open.
// Any node library thread, several at once; takes the log mutex; does not
// throw.
void LibNmosPrint(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace Nmos
