/*
 * Turns the text of a recording, one JSON value per line, into checked lines a replay can use, and
 * notes why each other complete line was left out. ReadRecording loads the file and hands its text
 * to ReadRecordingText, which cuts it at the newlines and sends each line through ParseLine, for
 * syntax, depth and number range, and then through ProblemOf, for the members its event needs. A
 * later line that fails is listed as unreadable, while an empty text, a bad first line or a lone
 * header throws FileError. The member checks for one line share a Check, which keeps only the
 * first problem.
 */
#include "host/replay/RecordingFile.h"

#include "records/NumberOverflow.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nmoshost {

namespace {

enum class Type { String, Unsigned, Boolean, Object, List };

bool Matches(const Json& value, Type type)
{
    switch (type) {
    case Type::String:
        return value.is_string();
    case Type::Unsigned:
        // The parser holds a number without a minus sign as unsigned; the second test also admits
        // a signed one that is not negative. 5 passes, -1 and 5.0 do not.
        return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
    case Type::Boolean:
        return value.is_boolean();
    case Type::Object:
        return value.is_object();
    case Type::List:
        return value.is_array();
    }
    return false;
}

const char* Expected(Type type)
{
    switch (type) {
    case Type::String:
        return "a string";
    case Type::Unsigned:
        return "an integer from 0";
    case Type::Boolean:
        return "a boolean";
    case Type::Object:
        return "an object";
    case Type::List:
        return "a list";
    }
    return "";
}

// The first member that is missing or of another type, by its place in the
// line ("status.senders[1]"). Each check is false once one has failed.
class Check {
public:
    // True also when an optional member is absent, so a caller that goes on to read the member
    // must test for it first, as CheckP2p and CheckCall do. place brings its own final dot:
    // "status." and "name" make "status.name".
    bool Member(const Json& object, const std::string& place, const char* name, Type type, bool required = false)
    {
        if (!m_problem.empty())
            return false;
        const auto it = object.find(name);
        if (it == object.end()) {
            if (required)
                m_problem = "\"" + place + name + "\" is missing";
            return !required;
        }
        return Is(*it, place + name, type);
    }

    bool Is(const Json& value, const std::string& place, Type type)
    {
        if (!m_problem.empty())
            return false;
        if (Matches(value, type))
            return true;
        m_problem = "\"" + place + "\" is " + KindOf(value) + ", expected " + Expected(type);
        return false;
    }

    // Each element of the list at object[name], if any, is an object.
    bool Objects(const Json& object, const std::string& place, const char* name)
    {
        if (!Member(object, place, name, Type::List))
            return false;
        const auto it = object.find(name);
        // Member is true for an absent list too, and it->size() must not be reached through end().
        if (it == object.end())
            return true;
        // Stops at the first element that is no object: for "senders": [{}, 3] in a status the
        // problem names "status.senders[1]".
        for (std::size_t i = 0; i < it->size(); ++i) {
            if (!Is((*it)[i], place + name + "[" + std::to_string(i) + "]", Type::Object))
                return false;
        }
        return true;
    }

    void Fail(const std::string& problem)
    {
        if (m_problem.empty())
            m_problem = problem;
    }

    const std::string& Problem() const { return m_problem; }

private:
    std::string m_problem;
};

// All these members are optional: a status without them passes, and only a wrong type is a
// problem. The results can be ignored, because Check keeps the first failure by itself.
void CheckInfo(Check& check, const Json& status)
{
    const std::string place = "status.";
    check.Member(status, place, "name", Type::String);
    check.Member(status, place, "active", Type::Boolean);
    check.Member(status, place, "first_text", Type::String);
    check.Member(status, place, "second_text", Type::String);
    check.Objects(status, place, "senders");
    check.Objects(status, place, "receivers");
}

// Goes down from devices to their stream lists to each stream's transport_params, proving each
// level's type before the next one indexes into it. The place grows on the way, as in
// "status.devices.X.senders[0].transport_params[1]".
void CheckP2p(Check& check, const Json& status)
{
    if (!check.Member(status, "status.", "devices", Type::Object) || !status.contains("devices"))
        return;
    const Json& devices = status["devices"];
    for (auto device = devices.begin(); device != devices.end(); ++device) {
        const std::string place = "status.devices." + device.key();
        if (!check.Is(device.value(), place, Type::Object))
            return;
        for (const char* list : {"receivers", "senders"}) {
            // Goes on to the other list instead of returning, since a device may have senders and
            // no receivers. After a failure the second pass does no harm: the Check refuses
            // everything from then on.
            if (!check.Objects(device.value(), place + ".", list) || !device.value().contains(list))
                continue;
            const Json& streams = device.value()[list];
            for (std::size_t i = 0; i < streams.size(); ++i)
                check.Objects(streams[i], place + "." + list + "[" + std::to_string(i) + "].", "transport_params");
        }
    }
}

void CheckCall(Check& check, const Json& line)
{
    check.Member(line, "", "op", Type::String, true);
    // Only checked to be an object; what is inside args is not looked at here.
    check.Member(line, "", "args", Type::Object);
    if (!check.Objects(line, "", "files") || !line.contains("files"))
        return;
    const Json& files = line["files"];
    for (std::size_t i = 0; i < files.size(); ++i)
        check.Member(files[i], "files[" + std::to_string(i) + "].", "name", Type::String, true);
}

// Stops the parse of a line that nests too deep, before it is built.
struct TooDeep {};

Json ParseLine(const std::string& text)
{
    // The parser calls this at each start and end while it reads, with the outermost array or
    // object at depth 0. With a limit of 64 the depths 0 to 63 pass and the 65th level throws,
    // which leaves the parse at once. Returning true keeps the value.
    return Json::parse(text, [](int depth, Json::parse_event_t event, Json&) {
        if (depth >= kRecordingDepthLimit &&
            (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
            throw TooDeep();
        return true;
    });
}

std::string ParseError(const Json::parse_error& e)
{
    // "[json.exception.parse_error.101] parse error at line 1, column 2: <detail>"
    std::string detail = e.what();
    // Cuts off everything up to the ": " after the column, so that only the detail is left; the
    // column is put back from e.byte. That is right because each line is parsed on its own, so a
    // byte's position in the text is its column.
    const std::size_t column = detail.find(", column ");
    const std::size_t colon = column == std::string::npos ? detail.find(": ") : detail.find(": ", column);
    if (colon != std::string::npos)
        detail = detail.substr(colon + 2);
    // The bytes it last read may be anything.
    for (char& c : detail) {
        // Leaves printable ASCII only. A character of two UTF-8 bytes becomes two question marks.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    }
    return "not valid JSON at column " + std::to_string(e.byte) + ": " + detail;
}

std::string OverflowError(const std::string& line)
{
    // The library's exception for an overflow carries no position, so the line is searched again
    // for the number. The offset counts from 0 and the column from 1: offset 11 is reported as
    // column 12.
    const std::optional<NumberOverflow> overflow = FindNumberOverflow(line);
    if (!overflow)
        return "not valid JSON: number overflow";
    return "not valid JSON at column " + std::to_string(overflow->offset + 1) + ": " + overflow->detail;
}

bool IsHeader(const Json& line)
{
    // A missing event reads as null and compares unequal. value() throws on anything but an
    // object, so this is called only for lines that ProblemOf has passed.
    return line.value("event", Json()) == "recording";
}

} // namespace

std::string ProblemOf(const Json& line)
{
    if (!line.is_object())
        return "the line is " + KindOf(line) + ", expected an object";
    Check check;
    // Checked before all else, because the event's name decides which other members are needed and
    // is read as a string below.
    if (!check.Member(line, "", "event", Type::String, true))
        return check.Problem();
    check.Member(line, "", "broadcaster", Type::Unsigned);
    check.Member(line, "", "config_dir", Type::String);
    check.Member(line, "", "thread", Type::Unsigned);
    const std::string event = line["event"];
    if (event == "recording") {
        check.Member(line, "", "version", Type::Unsigned, true);
        check.Member(line, "", "continues", Type::String);
    } else if (event == "call") {
        CheckCall(check, line);
    } else if (event == "status") {
        // The contents are looked at only when both members are there with the right type. A
        // status of a list other than "info" and "p2p" passes without a look inside.
        if (check.Member(line, "", "list", Type::String, true) &&
            check.Member(line, "", "status", Type::Object, true)) {
            if (line["list"] == "info")
                CheckInfo(check, line["status"]);
            else if (line["list"] == "p2p")
                CheckP2p(check, line["status"]);
        }
    } else if (event == "message") {
        check.Member(line, "", "text", Type::String, true);
    } else if (event == "simulation") {
        check.Member(line, "", "after_calls", Type::Unsigned, true);
        check.Member(line, "", "step", Type::Object, true);
    } else if (event == "recording_gap") {
        check.Member(line, "", "lost", Type::Unsigned, true);
    } else {
        // Reported only if nothing failed before: with a bad "broadcaster" as well, that is the
        // problem returned.
        check.Fail("the event \"" + event + "\" is none a recording holds");
    }
    return check.Problem();
}

RecordingLines ReadRecordingText(const std::string& text, const std::string& file)
{
    if (text.empty())
        throw FileError(file, "", "is empty: it is no recording");
    RecordingLines recording;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        ++number;
        if (end == std::string::npos) {
            // Written up to the kill: the last complete line stands.
            recording.cutLine = number;
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        Json json;
        std::string why;
        try {
            json = ParseLine(line);
            why = ProblemOf(json);
        } catch (const Json::parse_error& e) {
            why = ParseError(e);
        } catch (const Json::out_of_range& e) {
            // Only a number overflow is the line's own fault; any other out_of_range goes on to
            // the caller.
            if (e.id != kNumberOverflowId)
                throw;
            why = OverflowError(line);
        } catch (const TooDeep&) {
            why = "nested deeper than " + std::to_string(kRecordingDepthLimit) + " levels";
        }
        // why is tested first because json is still null after a failed parse, and IsHeader would
        // throw on that.
        if (number == 1 && (!why.empty() || !IsHeader(json)))
            throw FileError(file, "",
                            "is no recording: its first line is no \"recording\" header (" +
                                (why.empty() ? "its event is " + json["event"].dump() : why) +
                                "); the recorder and nmos-host --record start every file with one");
        if (!why.empty()) {
            recording.unreadable.push_back({number, why});
            continue;
        }
        // ProblemOf has already made sure that "continues" is a string, so the assignment cannot
        // fail on its type.
        if (IsHeader(json) && json.contains("continues")) {
            recording.continued = true;
            recording.continues = json["continues"];
        }
        recording.lines.push_back(std::move(json));
        recording.lineNumbers.push_back(number);
    }
    // The loop left at the missing newline before the header test could run, so this case is
    // caught here.
    if (number == 1 && recording.cutLine)
        throw FileError(file, "", "is no recording: it ends inside its first line, which would be its header");
    // An unreadable line counts as content: a header followed by one bad line is returned, and the
    // caller learns of it from unreadable.
    if (recording.lines.size() == 1 && recording.unreadable.empty())
        throw FileError(file, "",
                        std::string("is an empty recording: it holds its header and nothing else") +
                            (recording.cutLine ? " but a line cut in the middle" : "") +
                            "; the host made no call while it was recorded");
    return recording;
}

RecordingLines ReadRecording(const std::string& path)
{
    std::error_code ignored;
    // Asked first because opening a directory for reading can succeed on Linux and would then look
    // like an empty file. With the error code, a path that does not exist does not throw here and
    // gets its reason from the open below.
    if (std::filesystem::is_directory(path, ignored))
        throw FileError(path, "", "is a directory, not a recording");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError(path, "", std::string("cannot be read: ") + std::strerror(errno));
    std::stringstream buffer;
    buffer << in.rdbuf();
    return ReadRecordingText(buffer.str(), path);
}

} // namespace nmoshost
