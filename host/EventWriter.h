#pragma once

// The simulator's output: one JSON object per line on standard output, in
// the order the events happen, each with an "event" member and the
// milliseconds since the simulator started ("t_ms").

#include "host/JsonReader.h"
#include "host/Scenario.h"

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
};

// Thread-safe: statuses and messages arrive on the node library's threads
// while the host thread writes its calls. Never throws on a failed write.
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

    EventCounts Counts() const;

    // Keeps a copy of every event written from now on (for --report).
    void KeepEvents();
    std::vector<Json> KeptEvents() const;

private:
    void Emit(const char* event, Json members);

    std::FILE* m_out;
    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    EventCounts m_counts;
    bool m_keep = false;
    std::vector<Json> m_kept;
};

} // namespace nmoshost
