#include "recorder/PrintChain.h"

#include "XP/Printf.h"

#include <cstdio>
#include <mutex>

namespace vantoro {
namespace recorder {

namespace {

void ToStandardOutput(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Runs on whichever thread printed, with no XP lock held; does not throw
// beyond what the next handler throws.
struct Next {
    std::mutex mutex; // held only to copy the handler, never while it runs
    XP::PrintHandler handler;
};

struct ChainLink {
    std::shared_ptr<Recording> recording;
    std::shared_ptr<Next> next;

    void operator()(const std::string& text) const
    {
        recording->Message(text);
        XP::PrintHandler handler;
        {
            std::lock_guard<std::mutex> lock(next->mutex);
            handler = next->handler;
        }
        if (handler) {
            handler(text);
            return;
        }
        ToStandardOutput(text);
    }
};

std::mutex g_mutex; // guards g_previous; held only around SetPrintHandler
XP::PrintHandler g_previous;
bool g_installed = false;

} // namespace

void InstallPrintChain(std::shared_ptr<Recording> recording)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_installed)
        return;
    // The link learns its successor only from the swap; a message printed
    // in between waits on the link's mutex instead of missing the host.
    auto next = std::make_shared<Next>();
    std::lock_guard<std::mutex> nextLock(next->mutex);
    XP::PrintHandler previous = XP::SetPrintHandler(ChainLink{std::move(recording), next});
    next->handler = previous;
    g_previous = std::move(previous);
    g_installed = true;
}

void RemovePrintChain()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_installed)
        return;
    g_installed = false;
    XP::PrintHandler current = XP::SetPrintHandler(g_previous);
    // A handler the host installed after ours stays: it is not ours to remove.
    if (current && !current.target<ChainLink>())
        XP::SetPrintHandler(std::move(current));
    g_previous = XP::PrintHandler();
}

void PrintPastRecording(const std::string& text)
{
    XP::PrintHandler handler;
    bool installed = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        installed = g_installed;
        handler = g_previous;
    }
    // Before ours is installed or after it is gone, the host's handler is
    // XP's own.
    if (!installed) {
        XP::MyPrintf("%s", text.c_str());
        return;
    }
    if (handler) {
        handler(text);
        return;
    }
    ToStandardOutput(text);
}

} // namespace recorder
} // namespace vantoro
