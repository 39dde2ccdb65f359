/*
 * Turns events, status structs and messages into timestamped JSON lines and appends them to a
 * size-limited file from one writer thread. A caller goes through Push, which stamps the entry and
 * queues it under m_mutex; Run takes entries out one at a time and, with the lock released,
 * formats, keeps and writes them. Lines dropped at a full queue or refused by the disk are added
 * up in m_lost, and a recording_gap line accounts for them before the next line goes out. The
 * destructor lets the writer empty the queue before joining it.
 */
#include "recorder/Recording.h"

#include "records/StatusJson.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vantoro {
namespace recorder {

namespace {

constexpr const char* kDefaultPath = "/var/opt/vantoro/record/host.jsonl";
constexpr int64_t kDefaultLimit = 16777216;
constexpr int64_t kSmallestLimit = 65536;

// One overload per status type lets the visitor in Format pick the name at compile time; a new
// status type in Payload needs one here too.
const char* ListName(const Nmos::NmosBroadcaster::ResourceStatus_t&) { return "info"; }
const char* ListName(const Nmos::NmosBroadcaster::P2pStatus_t&) { return "p2p"; }
const char* ListName(const Nmos::NmosBroadcaster::PrivateCtlStatus_t&) { return "private_ctl"; }
const char* ListName(const Nmos::NmosBroadcaster::Is11ConstraintsStatus_t&) { return "is11_constraints"; }

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

} // namespace

unsigned ThreadNumber()
{
    // Counts for the whole process, so a later recording goes on with the numbers threads already
    // have.
    static std::atomic<unsigned> next{0};
    thread_local const unsigned number = ++next;
    return number;
}

RecordingSettings SettingsFromEnvironment()
{
    RecordingSettings settings;
    const char* path = std::getenv("VANTORO_RECORD_FILE");
    settings.path = path && *path ? path : kDefaultPath;
    settings.sizeLimit = kDefaultLimit;
    if (const char* size = std::getenv("VANTORO_RECORD_SIZE")) {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(size, &end, 10);
        // Anything but a whole decimal number of at least 65536 leaves the default: "1000000" is
        // taken, "16M" stops at the M, "65535" is too small, and an overflowing value sets errno.
        if (*size && end && *end == '\0' && errno == 0 && value >= kSmallestLimit)
            settings.sizeLimit = value;
    }
    return settings;
}

Recording::Recording(const RecordingSettings& settings)
    : m_settings(settings), m_start(std::chrono::steady_clock::now())
{
    // Without a file no writer is started, which is why the destructor tests joinable().
    if (!m_file.Open(settings.path, settings.sizeLimit, &m_error))
        return;
    // Done before the writer starts, because the members Write changes belong to that thread
    // afterwards. If it fails, WriteInOrder tries again.
    m_headerWritten = Write(Header(false));
    m_writer = std::thread(&Recording::Run, this);
}

std::string Recording::Header(bool continued) const
{
    Json header = Json::object();
    header["event"] = "recording";
    // Together with "time" this ties the offsets to the clock: t_ms 4000 at 12:00:10 means the
    // recording began at 12:00:06.
    header["t_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                         .count();
    header["version"] = 1;
    header["time"] = UtcNow();
    header["pid"] = static_cast<int64_t>(getpid());
    header["plugin"] = m_settings.pluginPath;
    header["size_limit"] = m_settings.sizeLimit;
    // A file started at the size limit says where its beginning went.
    if (continued)
        header["continues"] = m_settings.path + ".1";
    return header.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Recording::~Recording()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that the writer cannot miss it between testing its condition and
        // going to sleep.
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_writer.joinable())
        m_writer.join();
}

void Recording::Push(const char* event, unsigned broadcaster, Payload payload)
{
    // Readable without the lock because m_error changes only in the constructor.
    if (!m_error.empty())
        return;
    Pending pending{event,
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start)
                        .count(),
                    ThreadNumber(), broadcaster, std::move(payload)};
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.size() >= kQueueLimit) {
            ++m_dropped;
            return;
        }
        m_queue.push_back(std::move(pending));
        ++m_pushed;
        // Clearing the flag here makes the first of several callers the only one to notify.
        wake = m_writerAsleep;
        m_writerAsleep = false;
    }
    // Only a sleeping writer needs the system call.
    if (wake)
        m_wake.notify_one();
}

// The 0 is not written: Format adds the broadcaster number to status lines only, and call lines
// carry it in their members.
void Recording::Event(const char* event, Json members) { Push(event, 0, std::move(members)); }

void Recording::Status(unsigned broadcaster, const Nmos::NmosBroadcaster::ResourceStatus_t& status)
{
    // The struct is copied into the queue and converted to JSON by the writer, which keeps the
    // plug-in's callback short.
    Push("status", broadcaster, status);
}
void Recording::Status(unsigned broadcaster, const Nmos::NmosBroadcaster::P2pStatus_t& status)
{
    Push("status", broadcaster, status);
}
void Recording::Status(unsigned broadcaster, const Nmos::NmosBroadcaster::PrivateCtlStatus_t& status)
{
    Push("status", broadcaster, status);
}
void Recording::Status(unsigned broadcaster, const Nmos::NmosBroadcaster::Is11ConstraintsStatus_t& status)
{
    Push("status", broadcaster, status);
}

void Recording::Message(const std::string& text) { Push("message", 0, text); }

void Recording::Drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_error.empty())
        return;
    // Dropped lines are not in m_pushed, and the writer counts a line as done even when the disk
    // refused it, so a failing disk does not block the wait for good. Lines pushed later are not
    // waited for.
    const uint64_t target = m_pushed;
    m_wake.notify_one();
    m_drained.wait(lock, [&] { return m_done >= target; });
}

void Recording::Run()
{
    using std::chrono::milliseconds;
    std::unique_lock<std::mutex> lock(m_mutex);
    std::chrono::steady_clock::time_point lastLine = std::chrono::steady_clock::now();
    for (;;) {
        if (m_queue.empty()) {
            // Tested only when the queue is empty, so a stop still handles everything queued
            // before it.
            if (m_stop)
                return;
            if (std::chrono::steady_clock::now() - lastLine < milliseconds(100)) {
                m_wake.wait_for(lock, milliseconds(1));
                continue;
            }
            m_writerAsleep = true;
            m_wake.wait(lock, [&] { return !m_queue.empty() || m_stop; });
            m_writerAsleep = false;
            lastLine = std::chrono::steady_clock::now();
            continue;
        }
        lastLine = std::chrono::steady_clock::now();
        Pending pending = std::move(m_queue.front());
        m_queue.pop_front();
        const uint64_t dropped = m_dropped;
        m_dropped = 0;
        lock.unlock();
        m_lost += dropped;
        const std::string line = Format(pending);
        // Format may have moved the payload out, so the steps from here on use only the event, the
        // time and the finished line.
        KeepSetup(pending, line);
        WriteInOrder(pending, line);
        lock.lock();
        ++m_done;
        m_drained.notify_all();
    }
}

std::string Recording::Format(Pending& pending) const
{
    Json line = Json::object();
    line["event"] = pending.event;
    line["t_ms"] = pending.tUs / 1000;
    line["thread"] = pending.thread;
    if (Json* members = std::get_if<Json>(&pending.payload)) {
        for (auto it = members->begin(); it != members->end(); ++it)
            line[it.key()] = std::move(it.value());
    } else if (std::string* text = std::get_if<std::string>(&pending.payload)) {
        line["text"] = std::move(*text);
    } else {
        std::visit(
            [&line, &pending](const auto& status) {
                using T = std::decay_t<decltype(status)>;
                // The lambda is compiled for every alternative of the variant, and ListName has no
                // overload for the two handled above.
                if constexpr (!std::is_same<T, Json>::value && !std::is_same<T, std::string>::value) {
                    line["broadcaster"] = pending.broadcaster;
                    line["list"] = ListName(status);
                    line["status"] = nmoshost::ToJson(status);
                }
            },
            pending.payload);
    }
    // Bytes that are not UTF-8 (a message may carry any) become U+FFFD.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void Recording::KeepSetup(const Pending& pending, const std::string& line)
{
    if (m_setupDone)
        return;
    m_setup += line;
    // Matches the start call by its text, so it depends on the compact dump and on "op" being
    // directly followed by "args", as Finish sets them. Quotes inside string values are escaped
    // and cannot match, and the "op" inside args follows a brace, not a comma. The result is not
    // looked at: a failed start ends the set-up too.
    if (std::strcmp(pending.event, "call") == 0 && line.find(",\"op\":\"start\",\"args\":") != std::string::npos)
        m_setupDone = true;
    // A set-up too big to repeat is not repeated.
    if (static_cast<int64_t>(m_setup.size()) > m_settings.sizeLimit / 4) {
        // With the smallest limit of 65536 this happens above 16384 bytes; later files then begin
        // with the header alone.
        m_setup.clear();
        m_setupDone = true;
    }
}

void Recording::WriteInOrder(const Pending& pending, const std::string& line)
{
    // A file whose header could not be written would be no recording.
    if (!m_headerWritten)
        m_headerWritten = Write(Header(false));
    if (m_headerWritten && m_lost > 0) {
        // With 3 lines lost, a gap line with lost 3 goes out and then this line. If the gap line
        // is refused, this line is not tried and the count becomes 4.
        Json gap = Json::object();
        gap["event"] = "recording_gap";
        gap["t_ms"] = pending.tUs / 1000;
        gap["lost"] = m_lost;
        if (Write(gap.dump() + "\n"))
            m_lost = 0;
    }
    // Nothing may come before the gap line that accounts for what is missing.
    if (!m_headerWritten || m_lost > 0 || !Write(line))
        ++m_lost;
}

bool Recording::Write(const std::string& line)
{
    if (m_file.Append(line, [this] { return Header(true) + (m_setupDone ? m_setup : std::string()); })) {
        // A shorter line may fit in what a full disk has left; the space is
        // back once one as long as the line it refused fits.
        if (line.size() >= m_refused)
            m_failing = false;
        return true;
    }
    if (m_failing)
        return false;
    // Reports once per failure period. After a refused line of 500 bytes, an 80-byte line that
    // fits leaves m_failing set, so the next refusal stays silent; a line of 500 bytes or more
    // that fits ends the period.
    m_failing = true;
    m_refused = line.size();
    if (m_settings.report)
        m_settings.report("vantoro recorder: cannot write the recording " + m_settings.path + ": " +
                          std::strerror(m_file.LastError()) +
                          "; lines are lost until it can be written again, then a recording_gap line counts them\n");
    return false;
}

} // namespace recorder
} // namespace vantoro
