#pragma once

#include "XP/Export.h"

#include <functional>
#include <string>

namespace XP {

// printf-style message to the host's print function (standard output unless
// a handler is installed).
XP_API void MyPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every message exactly as formatted. Called on the thread that
// printed, without any XP lock held; may be called from several threads at
// once. An empty handler restores standard output. Returns the previous one.
typedef std::function<void(const std::string& text)> PrintHandler;
XP_API PrintHandler SetPrintHandler(PrintHandler handler);

} // namespace XP
