#pragma once

// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

// Runs steps against the broadcaster, one at a time on the calling thread,
// writing each step's events and a line of account on stderr.

#include "Nmos/NmosBroadcaster.h"
#include "host/steps/ControllerDiagnosis.h"
#include "host/steps/EventWriter.h"
#include "host/steps/Scenario.h"
#include "host/steps/Subscriber.h"

#include <cstdio>
#include <vector>

namespace nmoshost {

class FileWatch;

class Runner {
public:
    // err: the human-readable account (null for none). withState: a
    // "state" event after each step.
    Runner(Nmos::NmosBroadcaster& broadcaster, EventWriter& writer, StatusSink& sink, std::FILE* err,
           bool withState);

    // False when an exception reached the host; the exception is reported
    // as an event and the run goes on. withState false: no "state" event
    // after this step even with --state.
    bool Run(const Step& step, bool withState = true);

    // With a watch, a "files" event follows each step that changed a file.
    void SetFileWatch(FileWatch* watch, EventWriter::FilesShown shown = EventWriter::FilesShown::All)
    {
        m_files = watch;
        m_filesShown = shown;
    }

    // The report's account of the node: after each step that shows the
    // state, what it changed (kept events only unless --state).
    void KeepNodeChanges() { m_keepChanges = true; }

    // What the listing left out, for the lookups that name nothing.
    void SetLeftOut(std::vector<LeftOutResource> leftOut) { m_leftOut = std::move(leftOut); }

private:
    void Account(const Step& step, const std::string& outcome, const EventCounts& before);

    Nmos::NmosBroadcaster& m_broadcaster;
    EventWriter& m_writer;
    StatusSink& m_sink;
    std::FILE* m_err;
    bool m_withState;
    FileWatch* m_files = nullptr;
    EventWriter::FilesShown m_filesShown = EventWriter::FilesShown::All;
    std::vector<LeftOutResource> m_leftOut;
    bool m_keepChanges = false;
    Json m_lastState; // the node's, after the last step that took it
};

} // namespace nmoshost
