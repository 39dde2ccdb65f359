#pragma once

// One recording per process: every recording broadcaster and the print
// handler hand their lines to it. Lines are queued and written by the
// recording's own thread, in the order they were handed in, each with one
// write(2): the host's and the node library's threads never wait for the
// disk, only for a short queue lock. While lines keep coming the thread
// looks for new ones every millisecond, so handing one in needs no system
// call; after 100 ms without a line it sleeps until the next one wakes it.
// A line reaches the file at most about a millisecond after it was handed
// in; a killed process loses only what was still queued.

#include "Nmos/NmosBroadcaster.h"
#include "records/JsonReader.h"
#include "recorder/RecordFile.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

namespace vantoro {
namespace recorder {

using Json = nmoshost::Json;

struct RecordingSettings {
    std::string path;
    int64_t sizeLimit = 16777216;
    std::string pluginPath; // for the header line
    // Where the recorder's own messages go (the host's print handler, past
    // the recording). Runs on the recording's thread with no lock held; may
    // be empty.
    std::function<void(const std::string&)> report;
};

// Where to write, from the environment: VANTORO_RECORD_FILE (default
// /var/opt/vantoro/record/host.jsonl) and VANTORO_RECORD_SIZE (bytes, at
// least 65536; default 16 MiB).
RecordingSettings SettingsFromEnvironment();

class Recording {
public:
    // More queued lines than this are dropped (and counted) rather than
    // letting a stalled disk grow the host's memory.
    static constexpr std::size_t kQueueLimit = 65536;

    // Opens the file and writes the header line; when the file cannot be
    // opened, Error() says why and lines are dropped.
    explicit Recording(const RecordingSettings& settings);
    // Writes every queued line, then closes the file.
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_settings.path; }

    // Any thread; take the queue lock only briefly, never throw beyond
    // allocation failure. event members: everything but "event", "t_ms"
    // and "thread", which are added here.
    void Event(const char* event, Json members);
    void Status(unsigned broadcaster, const Nmos::NmosBroadcaster::ResourceStatus_t& status);
    void Status(unsigned broadcaster, const Nmos::NmosBroadcaster::P2pStatus_t& status);
    void Status(unsigned broadcaster, const Nmos::NmosBroadcaster::PrivateCtlStatus_t& status);
    void Status(unsigned broadcaster, const Nmos::NmosBroadcaster::Is11ConstraintsStatus_t& status);
    void Message(const std::string& text);

    // Blocks until every line handed in so far is written (tests, and
    // before the last broadcaster goes).
    void Drain();

private:
    using Payload = std::variant<Json, Nmos::NmosBroadcaster::ResourceStatus_t, Nmos::NmosBroadcaster::P2pStatus_t,
                                 Nmos::NmosBroadcaster::PrivateCtlStatus_t,
                                 Nmos::NmosBroadcaster::Is11ConstraintsStatus_t, std::string>;
    struct Pending {
        const char* event;
        int64_t tUs;
        unsigned thread;
        unsigned broadcaster;
        Payload payload;
    };

    void Push(const char* event, unsigned broadcaster, Payload payload);
    // The recording's thread; holds no lock while it formats or writes.
    void Run();
    std::string Format(Pending& pending) const;
    void KeepSetup(const Pending& pending, const std::string& line);
    std::string Header(bool continued) const;
    // False when the line is lost; the first loss of a failure period is
    // reported.
    bool Write(const std::string& line);
    // The line, after the header and the gap line it must follow.
    void WriteInOrder(const Pending& pending, const std::string& line);

    const RecordingSettings m_settings;
    const std::chrono::steady_clock::time_point m_start;
    RecordFile m_file;
    std::string m_error;
    // Writer thread only: lines not written since the last gap line, whether
    // the header is in the file, and whether the disk refuses lines now.
    uint64_t m_lost = 0;
    bool m_headerWritten = false;
    bool m_failing = false;
    std::size_t m_refused = 0; // the size of the line that began the failure
    // Writer thread only: the lines up to the first start, the device's
    // set-up, repeated at the head of every file begun at the size limit so
    // that each file can be replayed on its own.
    std::string m_setup;
    bool m_setupDone = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;    // the writer waits here
    std::condition_variable m_drained; // Drain() waits here
    std::deque<Pending> m_queue;
    uint64_t m_pushed = 0;
    uint64_t m_done = 0;
    uint64_t m_dropped = 0;
    bool m_writerAsleep = false; // waits for a wake-up, not for its next look
    bool m_stop = false;
    std::thread m_writer;
};

// The calling thread's number in the recording (1 for the first thread
// that made a line, and so on).
unsigned ThreadNumber();

} // namespace recorder
} // namespace vantoro
