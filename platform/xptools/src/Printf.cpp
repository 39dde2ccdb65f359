/*
 * Formats a message completely, then hands it to the installed handler or writes it to standard
 * output. The handler sits in a shared slot behind one mutex, which is held only to read or
 * replace the slot. Formatting and the handler call run unlocked.
 */
#include "XP/Printf.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace XP {
namespace {

std::mutex& HandlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<PrintHandler>& HandlerSlot()
{
    static std::shared_ptr<PrintHandler> slot;
    return slot;
}

std::string Format(const char* format, va_list args)
{
    va_list copy;
    // vsnprintf consumes its list, so the first pass uses a copy and args stays fresh for the
    // second.
    va_copy(copy, args);
    char small[512];
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return std::string();
    // needed excludes the terminator: 511 characters fit in small, 512 take the second pass.
    if (static_cast<std::size_t>(needed) < sizeof small)
        return std::string(small, static_cast<std::size_t>(needed));
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    return std::string(large.data(), static_cast<std::size_t>(needed));
}

} // namespace

void MyPrintf(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);

    std::shared_ptr<PrintHandler> handler;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        // This reference keeps the handler alive if another thread replaces it during the call.
        handler = HandlerSlot();
    }
    if (handler) {
        (*handler)(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

PrintHandler SetPrintHandler(PrintHandler handler)
{
    // An empty handler becomes a null slot, which MyPrintf reads as standard output.
    std::shared_ptr<PrintHandler> next = handler ? std::make_shared<PrintHandler>(std::move(handler)) : nullptr;
    std::lock_guard<std::mutex> lock(HandlerMutex());
    std::shared_ptr<PrintHandler> previous = HandlerSlot();
    HandlerSlot() = std::move(next);
    return previous ? *previous : PrintHandler();
}

} // namespace XP
