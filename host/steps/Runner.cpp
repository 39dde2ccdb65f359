// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/Runner.h"

#include "host/steps/ControllerDiagnosis.h"
#include "host/steps/Diagnostics.h"
#include "host/steps/NodeChanges.h"
#include "host/watch/FileWatch.h"
#include "vantoro/simulation.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace nmoshost {

namespace {

// The report shows this much of a state; a 10,000-resource node's is tens of MB.
const std::size_t kStateShown = 256 * 1024;

std::string Demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && demangled ? demangled.get() : name;
}

// The type of the exception being handled, for one that is no std::exception.
std::string CurrentExceptionType()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? Demangle(type->name()) : "unknown";
}

std::string ResultText(const CallOutcome& outcome)
{
    if (outcome.result.is_null())
        return "done";
    return outcome.result.dump();
}

std::string StatusDelta(const EventCounts& before, const EventCounts& after)
{
    const std::size_t statuses = (after.info + after.p2p + after.privateCtl + after.is11Constraints) -
                                 (before.info + before.p2p + before.privateCtl + before.is11Constraints);
    const std::size_t messages = after.messages - before.messages;
    std::string text;
    const std::size_t diagnostics = (after.errors + after.warnings + after.infos) -
                                    (before.errors + before.warnings + before.infos);
    if (statuses)
        text += Counted(statuses, "status", "statuses");
    if (messages)
        text += (text.empty() ? "" : ", ") + Counted(messages, "message", "messages");
    if (diagnostics)
        text += (text.empty() ? "" : ", ") + Counted(diagnostics, "diagnostic", "diagnostics");
    return text.empty() ? text : " (" + text + ")";
}

// The host name a step names: the last word of its subject ("modify vs1").
std::string AskedName(const Step& step)
{
    const std::size_t blank = step.subject.rfind(' ');
    return blank == std::string::npos ? step.subject : step.subject.substr(blank + 1);
}

} // namespace

Runner::Runner(Nmos::NmosBroadcaster& broadcaster, EventWriter& writer, StatusSink& sink, std::FILE* err,
               bool withState)
    : m_broadcaster(broadcaster), m_writer(writer), m_sink(sink), m_err(err), m_withState(withState)
{
}

bool Runner::Run(const Step& step, bool withState)
{
    m_writer.SetStep(step.index);
    const EventCounts before = m_writer.Counts();
    bool ok = true;
    bool refused = false; // a call that returned false
    std::string outcomeText;
    try {
        const CallOutcome outcome = step.run(m_broadcaster, m_sink);
        if (outcome.emitCall)
            m_writer.Call(step, outcome);
        outcomeText = outcome.emitCall ? ResultText(outcome) : "done";
        refused = outcome.result == false;
        std::vector<Json> diagnostics = outcome.diagnostics;
        if (!outcome.controller) {
            for (Json& d : DiagnoseLookups(step.op, AskedName(step), m_writer.StepMessages(), m_leftOut))
                diagnostics.push_back(std::move(d));
        }
        for (const Json& d : diagnostics)
            Report(m_writer, m_err, d, step.index);
    } catch (const std::exception& e) {
        ok = false;
        m_writer.Exception(step, Demangle(typeid(e).name()), e.what());
        outcomeText = "exception " + Demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        ok = false;
        m_writer.Exception(step, CurrentExceptionType(), "");
        outcomeText = "exception " + CurrentExceptionType();
    }
    if (m_keepChanges && withState) {
        Json state = Json::parse(vantoro::nmos::sim::state().dump());
        const std::vector<std::string> changes = NodeChanges(m_lastState, state);
        std::string text = state.dump(2, ' ', false, Json::error_handler_t::replace);
        if (text.size() > kStateShown)
            text = text.substr(0, kStateShown) + "\n… (" + std::to_string(text.size()) + " bytes)";
        m_writer.State(step, state, m_withState, changes, text);
        m_lastState = std::move(state);
    } else if (m_withState && withState) {
        m_writer.State(step, Json::parse(vantoro::nmos::sim::state().dump()));
    }
    if (m_files) {
        const Json files = m_files->Changes();
        if (!files.empty())
            m_writer.Files(files, m_filesShown);
    }
    // The caller sums up the set-up; only what went wrong in it is told.
    if (step.index != 0 || !ok || refused)
        Account(step, outcomeText, before);
    return ok;
}

void Runner::Account(const Step& step, const std::string& outcome, const EventCounts& before)
{
    if (!m_err)
        return;
    const std::string where = step.index == 0 ? "set-up" : "step " + std::to_string(step.index);
    const std::string subject = step.subject.empty() ? "" : " " + step.subject;
    std::fprintf(m_err, "  %s %s%s: %s%s\n", where.c_str(), step.op.c_str(), subject.c_str(), outcome.c_str(),
                 StatusDelta(before, m_writer.Counts()).c_str());
}

} // namespace nmoshost
