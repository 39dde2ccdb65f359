// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/EventWriter.h"

#include <cstring>

namespace nmoshost {

// The stream is borrowed: the writer never closes it, so it must stay open for as long as events
// may arrive. The moment of construction is the zero of every "t_ms".
EventWriter::EventWriter(std::FILE* out) : m_out(out), m_start(std::chrono::steady_clock::now()) {}

void EventWriter::Status(const char* list, const Json& status)
{
    {
        // The block ends before Emit because Emit takes the same mutex, which is not recursive;
        // holding it across the call would deadlock. Message, Call and Exception do likewise.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::strcmp(list, "info") == 0)
            ++m_counts.info;
        else if (std::strcmp(list, "p2p") == 0)
            ++m_counts.p2p;
        else if (std::strcmp(list, "private_ctl") == 0)
            ++m_counts.privateCtl;
        else
            ++m_counts.is11Constraints;
    }
    Json members = Json::object();
    members["list"] = list;
    members["status"] = status;
    Emit("status", std::move(members));
}

void EventWriter::Message(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counts.messages;
        // Stored besides being written, so that a step that fails can be explained from its
        // messages through StepMessages.
        m_stepMessages.push_back(text);
    }
    Emit("message", Json::object({{"text", text}}));
}

void EventWriter::Call(const Step& step, const CallOutcome& outcome)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counts.calls;
    }
    Json members = Json::object();
    members["step"] = step.index;
    members["op"] = step.op;
    if (outcome.controller)
        members["by"] = "controller";
    members["result"] = outcome.result;
    if (!outcome.out.is_null())
        members["out"] = outcome.out;
    // The report names what the call acted on; stdout keeps its members.
    Json kept;
    if (!step.subject.empty())
        kept = Json::object({{"subject", step.subject}});
    // kept is null when the step has no subject, and Put then keeps the line just as it was
    // written.
    Emit("call", std::move(members), true, kept);
}

void EventWriter::Exception(const Step& step, const std::string& type, const std::string& what)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counts.exceptions;
    }
    Json members = Json::object();
    members["step"] = step.index;
    members["op"] = step.op;
    members["type"] = type;
    members["what"] = what;
    Emit("exception", std::move(members));
}

void EventWriter::State(const Step& step, const Json& state)
{
    Json members = Json::object();
    members["step"] = step.index;
    members["op"] = step.op;
    members["state"] = state;
    Emit("state", std::move(members));
}

void EventWriter::State(const Step& step, const Json& state, bool shown, const std::vector<std::string>& changes,
                        const std::string& stateText)
{
    Json members = Json::object();
    members["step"] = step.index;
    members["op"] = step.op;
    // When not shown, the line is not written, so the state is not copied into it. The kept copy
    // gets the indented text in its place either way.
    members["state"] = shown ? state : Json();
    Json kept = Json::object();
    kept["state"] = stateText;
    kept["changes"] = changes;
    Emit("state", std::move(members), shown, kept);
}

void EventWriter::Diagnostic(const Json& members)
{
    // A missing severity reads as empty, and anything but "error" and "warning" counts as info.
    const std::string severity = members.value("severity", "");
    Count(severity == "error" ? &EventCounts::errors
                              : severity == "warning" ? &EventCounts::warnings : &EventCounts::infos);
    Emit("diagnostic", members);
}

void EventWriter::Event(const char* event, const Json& members)
{
    Emit(event, members);
}

void EventWriter::Journal(const std::string& entry)
{
    Count(&EventCounts::journal);
    Emit("journal", Json::object({{"entry", entry}}));
}

void EventWriter::Files(const Json& files, FilesShown shown)
{
    // All and KeptOnly share this path: both keep the full diffs, and only All also writes them to
    // stdout.
    if (shown != FilesShown::WithoutDiffs) {
        Emit("files", Json::object({{"files", files}}), shown == FilesShown::All);
        return;
    }
    // The report still gets the diffs; stdout only what was asked for.
    Json plain = files;
    // Works on a copy, since the untouched files still go into the kept event below; erasing a key
    // that is absent does nothing.
    for (Json& file : plain) {
        file.erase("diff");
        file.erase("diff_cut");
    }
    Emit("files", Json::object({{"files", plain}}), true, Json::object({{"files", files}}));
}

// The number and the message list change under one lock, so the new step starts with an empty
// list.
void EventWriter::SetStep(std::size_t step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_step.store(step);
    m_stepMessages.clear();
}

// Returns a copy, because other threads may append to the list once the lock is gone.
std::vector<std::string> EventWriter::StepMessages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stepMessages;
}

void EventWriter::Count(std::size_t EventCounts::*counter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++(m_counts.*counter);
}

EventCounts EventWriter::Counts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

// Not retroactive: events put out before this call are not in KeptEvents, so it belongs ahead of
// the first event that matters.
void EventWriter::KeepEvents()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keep = true;
}

std::vector<Json> EventWriter::KeptEvents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept;
}

void EventWriter::Hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = true;
    m_holdStart = std::chrono::steady_clock::now();
}

void EventWriter::Release(const char* event, Json members)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a Hold the event is simply timed now. With a Hold at 100 ms, another event at 105
    // and the Release at 120, the lines read 100, then 105.
    const std::chrono::steady_clock::time_point at = m_holding ? m_holdStart : std::chrono::steady_clock::now();
    m_holding = false;
    Put(Line(event, std::move(members), at), true, Json());
    std::vector<Held> held;
    // Swapping leaves m_held empty for the next Hold. The lock is kept to the end, so no new event
    // slips in between the held ones.
    held.swap(m_held);
    for (Held& h : held)
        Put(std::move(h.line), h.written, h.keptMembers);
}

Json EventWriter::Line(const char* event, Json members, std::chrono::steady_clock::time_point at) const
{
    Json line = Json::object();
    line["event"] = event;
    line["t_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(at - m_start).count();
    const auto step = members.find("step");
    // A step named by the members wins over the running one. The value is moved out here, so the
    // loop below must skip that key or it would overwrite the number with what is left.
    line["step"] = step != members.end() ? std::move(*step) : Json(m_step.load());
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it.key() != "step")
            line[it.key()] = std::move(it.value());
    }
    return line;
}

void EventWriter::Emit(const char* event, Json members, bool written, const Json& keptMembers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The time is taken under the lock, so lines come out in the order of their "t_ms". A held
    // line gets its time and step here too, not at Release.
    Json line = Line(event, std::move(members), std::chrono::steady_clock::now());
    if (m_holding) {
        m_held.push_back(Held{std::move(line), written, keptMembers});
        return;
    }
    Put(std::move(line), written, keptMembers);
}

void EventWriter::Put(Json line, bool written, const Json& keptMembers)
{
    // Bytes that are not UTF-8 (a message may carry any) become U+FFFD
    // rather than ending the run.
    if (written) {
        const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        // One write for the whole line including its newline, under the lock, keeps lines of
        // different threads from mixing. The result is not looked at, so a closed pipe does not
        // stop the run.
        std::fwrite(text.data(), 1, text.size(), m_out);
        // Flushed line by line, so that a program reading the pipe sees each event at once.
        std::fflush(m_out);
    }
    if (!m_keep)
        return;
    // Applied after the line has been written, so these members reach only the kept copy; they add
    // to the line or replace a member of the same name.
    if (keptMembers.is_object()) {
        for (auto it = keptMembers.begin(); it != keptMembers.end(); ++it)
            line[it.key()] = it.value();
    }
    m_kept.push_back(std::move(line));
}

} // namespace nmoshost
