/*
 * Collects what an NmosBroadcaster delivers so that a test can wait for it and then inspect it.
 * Deliveries enter through static callbacks, which get the recorder back as a void pointer, and
 * are kept in one vector per status kind. Tests can call WaitForTotal first and then read the
 * lists, which are returned by value.
 */
#pragma once

#include "Nmos/NmosBroadcaster.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace testsupport {

// Subscribes to all four status lists of a broadcaster and records every
// delivery; unsubscribes when destroyed. Thread-safe.
class RecordingSubscriber {
public:
    explicit RecordingSubscriber(Nmos::NmosBroadcaster& broadcaster);
    ~RecordingSubscriber();
    // Callbacks are bound to this object's address, so a copy would not be the registered
    // receiver.
    RecordingSubscriber(const RecordingSubscriber&) = delete;
    RecordingSubscriber& operator=(const RecordingSubscriber&) = delete;

    std::vector<Nmos::NmosBroadcaster::ResourceStatus_t> Info() const;
    std::vector<Nmos::NmosBroadcaster::P2pStatus_t> P2p() const;
    std::vector<Nmos::NmosBroadcaster::PrivateCtlStatus_t> PrivateCtl() const;
    std::vector<Nmos::NmosBroadcaster::Is11ConstraintsStatus_t> Is11Constraints() const;
    size_t Total() const;
    // Waits until at least count deliveries in total arrived.
    bool WaitForTotal(size_t count, std::chrono::milliseconds timeout) const;

    // The functor is built on a raw this pointer, so it must not be called once this object is
    // gone.
    Nmos::NmosBroadcaster::InfoFunctor InfoFunctor() { return Nmos::NmosBroadcaster::InfoFunctor(&OnInfo, this); }

private:
    static void OnInfo(void* self, const Nmos::NmosBroadcaster::ResourceStatus_t& status);
    static void OnP2p(void* self, const Nmos::NmosBroadcaster::P2pStatus_t& status);
    static void OnPrivateCtl(void* self, const Nmos::NmosBroadcaster::PrivateCtlStatus_t& status);
    static void OnIs11(void* self, const Nmos::NmosBroadcaster::Is11ConstraintsStatus_t& status);
    void Notify();

    // Held by reference, so the broadcaster must outlive this object.
    Nmos::NmosBroadcaster& m_broadcaster;
    // Mutable so that const readers can lock it.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<Nmos::NmosBroadcaster::ResourceStatus_t> m_info;
    std::vector<Nmos::NmosBroadcaster::P2pStatus_t> m_p2p;
    std::vector<Nmos::NmosBroadcaster::PrivateCtlStatus_t> m_privateCtl;
    std::vector<Nmos::NmosBroadcaster::Is11ConstraintsStatus_t> m_is11;
};

} // namespace testsupport
