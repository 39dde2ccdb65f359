// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/Diagnostics.h"

#include "host/steps/EventWriter.h"

#include <nlohmann/json.hpp>

namespace nmoshost {

namespace {

// The kinds KindOfNodeName tries in turn. No entry followed by an underscore begins another one,
// so at most one fits and their order does not matter.
const char* const kKinds[] = {"video_sender", "audio_sender", "anc_sender", "video_receiver", "audio_receiver",
                              "anc_receiver", "device", "input", "output"};

} // namespace

Json MakeDiagnostic(const char* severity, const char* source, const std::string& code, const std::string& text)
{
    Json diagnostic = Json::object();
    diagnostic["severity"] = severity;
    diagnostic["source"] = source;
    diagnostic["code"] = code;
    diagnostic["text"] = text;
    return diagnostic;
}

// "valid" is set even when no name is near enough. The diagnostic must already have its "text", as
// at() throws without one: "unknown sender" becomes "unknown sender; did you mean cam1?".
void AddValidNames(Json& diagnostic, const std::vector<std::string>& valid, const std::string& asked)
{
    diagnostic["valid"] = valid;
    const std::string suggestion = NearestName(asked, valid);
    if (suggestion.empty())
        return;
    diagnostic["suggestion"] = suggestion;
    diagnostic["text"] = diagnostic.at("text").get<std::string>() + "; did you mean " + suggestion + "?";
}

std::string KindOfNodeName(const std::string& nodeName)
{
    for (const char* kind : kKinds) {
        const std::string prefix = NodeNamePrefix(kind);
        // The prefix includes the underscore, so "input_1" is an input but "inputs" is not. A name
        // shorter than the prefix simply compares unequal.
        if (nodeName.compare(0, prefix.size(), prefix) == 0)
            return kind;
    }
    return std::string();
}

std::string NodeNamePrefix(const std::string& kind) { return kind + "_"; }

std::string DiagnosticLine(const Json& diagnostic, std::size_t step)
{
    std::string line = "nmos-host: " + diagnostic.value("severity", std::string("info")) + ": ";
    // Steps count from 1, so 0 means the diagnostic belongs to no step and the number is left out.
    if (step != 0)
        line += "step " + std::to_string(step) + ": ";
    // The other sources name their file and place in the text itself.
    if (diagnostic.value("source", std::string()) != "check")
        return line + diagnostic.value("text", std::string());
    const std::string file = diagnostic.value("file", std::string());
    std::string place = diagnostic.value("place", std::string());
    const std::string member = diagnostic.value("member", std::string());
    // Joins place and member with a dot only when both are there: "a" and "b" give "a.b", a member
    // alone gives "b".
    if (!member.empty())
        place += (place.empty() ? "" : ".") + member;
    if (!file.empty())
        line += file + ": ";
    if (!place.empty())
        line += place + ": ";
    return line + diagnostic.value("text", std::string());
}

// The event goes through the writer, which also counts it by severity; the line on err is an
// addition for people and is not counted.
void Report(EventWriter& writer, std::FILE* err, const Json& diagnostic, std::size_t step)
{
    writer.Diagnostic(diagnostic);
    if (err)
        std::fprintf(err, "%s\n", DiagnosticLine(diagnostic, step).c_str());
}

std::string Counted(std::size_t count, const char* singular, const char* plural)
{
    // Only exactly one takes the singular, so zero reads "0 requests".
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string HttpRequestsText(std::size_t requests, std::size_t accepted)
{
    return "http: " + Counted(requests, "request", "requests") + " to change something, " + std::to_string(accepted) +
           " accepted";
}

} // namespace nmoshost
