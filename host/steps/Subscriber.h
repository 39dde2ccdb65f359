#pragma once

// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

// The simulator's subscriber: one functor per status list, each writing
// the delivered status as a "status" event.

#include "Nmos/NmosBroadcaster.h"

namespace nmoshost {

class EventWriter;

class StatusSink {
public:
    explicit StatusSink(EventWriter& writer) : m_writer(writer) {}
    StatusSink(const StatusSink&) = delete;
    StatusSink& operator=(const StatusSink&) = delete;

    // The same invoker and context every time, so unsubscribing with a
    // fresh functor removes the subscription.
    Nmos::NmosBroadcaster::InfoFunctor Info() { return {&OnInfo, this}; }
    Nmos::NmosBroadcaster::P2pFunctor P2p() { return {&OnP2p, this}; }
    Nmos::NmosBroadcaster::PrivateCtlFunctor PrivateCtl() { return {&OnPrivateCtl, this}; }
    Nmos::NmosBroadcaster::Is11ConstraintsFunctor Is11Constraints() { return {&OnIs11Constraints, this}; }

    EventWriter& Writer() { return m_writer; }

private:
    // Node library threads, no broadcaster lock held; they do not throw
    // (a failed write to standard output is dropped).
    static void OnInfo(void* self, const Nmos::NmosBroadcaster::ResourceStatus_t& status);
    static void OnP2p(void* self, const Nmos::NmosBroadcaster::P2pStatus_t& status);
    static void OnPrivateCtl(void* self, const Nmos::NmosBroadcaster::PrivateCtlStatus_t& status);
    static void OnIs11Constraints(void* self, const Nmos::NmosBroadcaster::Is11ConstraintsStatus_t& status);

    EventWriter& m_writer;
};

} // namespace nmoshost
