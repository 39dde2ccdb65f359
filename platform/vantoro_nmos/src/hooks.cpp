// The simulation interface's observers: the journal hook and the reason hook.

#include "internal.h"

namespace vantoro {
namespace nmos {
namespace {

struct Hooks {
    std::mutex mutex;
    // Set with journal, read without the lock: with no hook, nobody needs a
    // copy of an entry.
    std::atomic<bool> journalSet{false};
    sim::JournalHook journal;
    sim::ReasonHook reason;
    sim::RegistryHook registry;
    sim::HttpHook http;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

} // namespace

// Copies the hook under the lock and calls it after, so a hook may take
// its own locks and a replacement never waits for a running hook.
bool journalHookSet()
{
    return hooks().journalSet.load(std::memory_order_acquire);
}

void reportJournal(const std::string& entry)
{
    if (!journalHookSet())
        return;
    sim::JournalHook hook;
    {
        std::lock_guard<std::mutex> lock(hooks().mutex);
        hook = hooks().journal;
    }
    if (hook)
        hook(entry);
}

void reportReason(const std::string& code, const std::string& text, const std::string& file,
                  const std::string& member, const std::string& resource)
{
    sim::ReasonHook hook;
    {
        std::lock_guard<std::mutex> lock(hooks().mutex);
        hook = hooks().reason;
    }
    if (hook)
        hook(sim::Reason{code, text, file, member, resource});
}

void reportRegistry(const sim::RegistryEvent& event)
{
    sim::RegistryHook hook;
    {
        std::lock_guard<std::mutex> lock(hooks().mutex);
        hook = hooks().registry;
    }
    if (hook)
        hook(event);
}

void reportHttp(bool done, const std::string& method, const std::string& path, int status)
{
    sim::HttpHook hook;
    {
        std::lock_guard<std::mutex> lock(hooks().mutex);
        hook = hooks().http;
    }
    if (hook)
        hook(sim::HttpEvent{done, method, path, status});
}

namespace sim {

void setRegistryHook(RegistryHook hook)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().registry = std::move(hook);
}

void setHttpHook(HttpHook hook)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().http = std::move(hook);
}

void setJournalHook(JournalHook hook)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().journal = std::move(hook);
    hooks().journalSet.store(static_cast<bool>(hooks().journal), std::memory_order_release);
}

void setReasonHook(ReasonHook hook)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().reason = std::move(hook);
}

} // namespace sim
} // namespace nmos
} // namespace vantoro
