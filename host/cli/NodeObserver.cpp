// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

#include "host/cli/NodeObserver.h"

#include "host/steps/Diagnostics.h"
#include "host/steps/EventWriter.h"
#include "vantoro/simulation.h"

#include <nlohmann/json.hpp>

namespace nmoshost {

namespace {

namespace sim = vantoro::nmos::sim;

// A refusal the plug-in goes on from is a warning; a node that cannot be
// configured or started is an error.
const char* Severity(const std::string& code)
{
    return code == "no_such_leg" || code == "configuration_repeated" ? "warning" : "error";
}

} // namespace

NodeObserver::NodeObserver(EventWriter& writer, std::FILE* err, bool journal)
{
    // Both hooks run on the thread that called into the node (registration
    // thread, host thread or a library thread) with no library lock held;
    // the writer is thread-safe and they do not throw.
    sim::setReasonHook([&writer, err](const sim::Reason& reason) {
        Json d = MakeDiagnostic(Severity(reason.code), "node", reason.code, "the node: " + reason.text);
        if (!reason.file.empty())
            d["file"] = reason.file;
        if (!reason.member.empty())
            d["member"] = reason.member;
        if (!reason.resource.empty()) {
            d["node_name"] = reason.resource;
            const std::string kind = KindOfNodeName(reason.resource);
            if (!kind.empty())
                d["kind"] = kind;
        }
        Report(writer, err, d);
    });
    if (journal)
        sim::setJournalHook([&writer](const std::string& entry) { writer.Journal(entry); });
}

NodeObserver::~NodeObserver()
{
    sim::setReasonHook(nullptr);
    sim::setJournalHook(nullptr);
}

} // namespace nmoshost
