#pragma once

// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

// The simulated node's own account in the event stream: its reasons as
// "diagnostic" events (source "node") and, on request, its journal of the
// plug-in's calls as "journal" events.

#include <cstdio>

namespace nmoshost {

class EventWriter;

class NodeObserver {
public:
    // Installs the node's hooks; err: where each reason's line goes (null
    // for none). writer and err must outlive the observer.
    NodeObserver(EventWriter& writer, std::FILE* err, bool journal);
    // Removes the hooks. A hook already running on another thread still
    // finishes: destroy the observer only once the node is gone.
    ~NodeObserver();
    NodeObserver(const NodeObserver&) = delete;
    NodeObserver& operator=(const NodeObserver&) = delete;
};

} // namespace nmoshost
