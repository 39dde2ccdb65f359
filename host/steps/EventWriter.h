#pragma once

// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

// The simulator's output: one JSON object per line on standard output, in
// the order the events happen, each with an "event" member and the
// milliseconds since the simulator started ("t_ms").

#include "records/JsonReader.h"
#include "host/steps/Scenario.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace nmoshost {

struct EventCounts {
    std::size_t info = 0;
    std::size_t p2p = 0;
    std::size_t privateCtl = 0;
    std::size_t is11Constraints = 0;
    std::size_t messages = 0;
    std::size_t calls = 0;
    std::size_t exceptions = 0;
    std::size_t errors = 0;   // "diagnostic" events by severity
    std::size_t warnings = 0;
    std::size_t infos = 0;
    std::size_t journal = 0;
};

// Thread-safe: statuses and messages arrive on the node library's threads
// while the host thread writes its calls. Never throws on a failed write.
// Every event carries "step": the one it names, else the step that runs
// when it is written (0 for the set-up).
class EventWriter {
public:
    explicit EventWriter(std::FILE* out);
    EventWriter(const EventWriter&) = delete;
    EventWriter& operator=(const EventWriter&) = delete;

    // list: "info", "p2p", "private_ctl" or "is11_constraints".
    void Status(const char* list, const Json& status);
    void Message(const std::string& text);
    void Call(const Step& step, const CallOutcome& outcome);
    void Exception(const Step& step, const std::string& type, const std::string& what);
    void State(const Step& step, const Json& state);
    // The node's state after a step: a "state" event on stdout when shown,
    // and in the kept events with the step's changes and the state as
    // indented text (the report's).
    void State(const Step& step, const Json& state, bool shown, const std::vector<std::string>& changes,
               const std::string& stateText);
    // members: "severity", "source", "code", "text" and what applies.
    void Diagnostic(const Json& members);
    void Journal(const std::string& entry);
    // Any other event ("replay_summary", ...), in the same line format.
    void Event(const char* event, const Json& members);
    // How a "files" event goes out: on stdout as asked, or only into the
    // kept events (the report shows each step's diffs without --files).
    enum class FilesShown { All, WithoutDiffs, KeptOnly };
    void Files(const Json& files, FilesShown shown = FilesShown::All);

    // Host thread, between steps.
    void SetStep(std::size_t step);
    // The messages written since the last SetStep, in order.
    std::vector<std::string> StepMessages() const;

    EventCounts Counts() const;

    // Events from now on wait (in order) until Release, which writes its
    // own event first, timed at the Hold: a request's event leads what it
    // caused on other threads. One hold at a time.
    void Hold();
    void Release(const char* event, Json members);

    // Keeps a copy of every event written from now on (for --report).
    void KeepEvents();
    std::vector<Json> KeptEvents() const;

private:
    // written false: only kept. keptMembers: members that replace the
    // written ones in the kept copy.
    void Emit(const char* event, Json members, bool written = true, const Json& keptMembers = Json());
    // Under m_mutex.
    Json Line(const char* event, Json members, std::chrono::steady_clock::time_point at) const;
    void Put(Json line, bool written, const Json& keptMembers);
    void Count(std::size_t EventCounts::*counter);

    std::FILE* m_out;
    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    EventCounts m_counts;
    std::atomic<std::size_t> m_step{0};
    std::vector<std::string> m_stepMessages;
    bool m_keep = false;
    std::vector<Json> m_kept;
    struct Held {
        Json line;
        bool written;
        Json keptMembers;
    };
    bool m_holding = false;
    std::chrono::steady_clock::time_point m_holdStart;
    std::vector<Held> m_held;
};

} // namespace nmoshost
