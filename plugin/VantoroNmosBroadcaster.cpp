#include "plugin/VantoroNmosBroadcaster.h"

#include "vantoro/logger.h"

namespace Nmos {

namespace {

// The four lists share one lock, held only while a list is walked or
// changed. Holder references are released after it is dropped: a release
// function may destroy a subscriber that unsubscribes its other functors.

template <class Delegate>
void AddTo(std::mutex& mutex, Delegate& delegate, const typename Delegate::Functor& functor)
{
    std::lock_guard<std::mutex> lock(mutex);
    delegate.Add(functor);
}

template <class Delegate>
void RemoveFrom(std::mutex& mutex, Delegate& delegate, const typename Delegate::Functor& functor)
{
    typename Delegate::Functor removed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        removed = delegate.Take(functor);
    }
}

template <class Delegate>
void Empty(std::mutex& mutex, Delegate& delegate)
{
    Delegate removed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        delegate.Swap(removed);
    }
}

// The list is read whole before the first call, so a change made during a
// delivery (also by a subscriber) takes effect from the next one.
template <class Delegate, class Status>
void DeliverThrough(std::mutex& mutex, const Delegate& delegate, const Status& status)
{
    typename Delegate::Snapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex);
        snapshot = delegate.Collect();
    }
    Delegate::Deliver(snapshot, status);
}

} // namespace

VantoroNmosBroadcaster::VantoroNmosBroadcaster() : m_pApp(new VantoroNmosApp())
{
    vantoro::logger::set_log_level(3);
    m_configDir = "/var/opt/vantoro/config/json/";
}

// Host thread. The members then go in reverse order of declaration, which
// is the required order: semaphore, thread (joined by StopNmos), m_pApp.
VantoroNmosBroadcaster::~VantoroNmosBroadcaster()
{
    StopNmos();
    Empty(m_subscriptionMutex, m_is11ConstraintsDelegate);
    Empty(m_subscriptionMutex, m_privateCtlDelegate);
    Empty(m_subscriptionMutex, m_p2pDelegate);
    Empty(m_subscriptionMutex, m_infoDelegate);
}

// Subscriptions: any host thread, no broadcaster lock needed by the caller;
// they do not throw except for memory exhaustion.

void VantoroNmosBroadcaster::SubscribeInfo(const InfoFunctor& functor)
{
    AddTo(m_subscriptionMutex, m_infoDelegate, functor);
}

void VantoroNmosBroadcaster::UnsubscribeInfo(const InfoFunctor& functor)
{
    RemoveFrom(m_subscriptionMutex, m_infoDelegate, functor);
}

void VantoroNmosBroadcaster::SubscribeP2pUpdate(const P2pFunctor& functor)
{
    AddTo(m_subscriptionMutex, m_p2pDelegate, functor);
}

void VantoroNmosBroadcaster::UnsubscribeP2pUpdate(const P2pFunctor& functor)
{
    RemoveFrom(m_subscriptionMutex, m_p2pDelegate, functor);
}

void VantoroNmosBroadcaster::SubscribePrivateCtl(const PrivateCtlFunctor& functor)
{
    AddTo(m_subscriptionMutex, m_privateCtlDelegate, functor);
}

void VantoroNmosBroadcaster::UnsubscribePrivateCtl(const PrivateCtlFunctor& functor)
{
    RemoveFrom(m_subscriptionMutex, m_privateCtlDelegate, functor);
}

void VantoroNmosBroadcaster::SubscribeIs11Constraints(const Is11ConstraintsFunctor& functor)
{
    AddTo(m_subscriptionMutex, m_is11ConstraintsDelegate, functor);
}

void VantoroNmosBroadcaster::UnsubscribeIs11Constraints(const Is11ConstraintsFunctor& functor)
{
    RemoveFrom(m_subscriptionMutex, m_is11ConstraintsDelegate, functor);
}

// Deliveries: node library threads, no broadcaster lock held while a
// subscriber runs; a subscriber's exception propagates to the caller after
// every extra holder reference has been released.

void VantoroNmosBroadcaster::DeliverInfo(const ResourceStatus_t& status)
{
    DeliverThrough(m_subscriptionMutex, m_infoDelegate, status);
}

void VantoroNmosBroadcaster::DeliverP2p(const P2pStatus_t& status)
{
    DeliverThrough(m_subscriptionMutex, m_p2pDelegate, status);
}

void VantoroNmosBroadcaster::DeliverPrivateCtl(const PrivateCtlStatus_t& status)
{
    DeliverThrough(m_subscriptionMutex, m_privateCtlDelegate, status);
}

void VantoroNmosBroadcaster::DeliverIs11Constraints(const Is11ConstraintsStatus_t& status)
{
    DeliverThrough(m_subscriptionMutex, m_is11ConstraintsDelegate, status);
}

} // namespace Nmos
