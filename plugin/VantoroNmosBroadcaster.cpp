#include "plugin/VantoroNmosBroadcaster.h"

#include "vantoro/logger.h"

namespace Nmos {

VantoroNmosBroadcaster::VantoroNmosBroadcaster() : m_pApp(new VantoroNmosApp())
{
    vantoro::logger::set_log_level(3);
    m_configDir = "/var/opt/vantoro/config/json/";
}

VantoroNmosBroadcaster::~VantoroNmosBroadcaster()
{
    StopNmos();
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_is11ConstraintsDelegate.Clear();
    m_privateCtlDelegate.Clear();
    m_p2pDelegate.Clear();
    m_infoDelegate.Clear();
}

// Subscriptions: host threads, m_subscriptionMutex held only while the list
// changes. Deliveries take a snapshot under it and call without it, so a
// change made during a delivery takes effect from the next one.

void VantoroNmosBroadcaster::SubscribeInfo(const InfoFunctor& functor)
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_infoDelegate.Add(functor);
}

void VantoroNmosBroadcaster::UnsubscribeInfo(const InfoFunctor& functor)
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_infoDelegate.Remove(functor);
}

void VantoroNmosBroadcaster::SubscribeP2pUpdate(const P2pFunctor& functor)
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_p2pDelegate.Add(functor);
}

void VantoroNmosBroadcaster::UnsubscribeP2pUpdate(const P2pFunctor& functor)
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_p2pDelegate.Remove(functor);
}

void VantoroNmosBroadcaster::SubscribePrivateCtl(const PrivateCtlFunctor& functor)
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_privateCtlDelegate.Add(functor);
}

void VantoroNmosBroadcaster::UnsubscribePrivateCtl(const PrivateCtlFunctor& functor)
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_privateCtlDelegate.Remove(functor);
}

void VantoroNmosBroadcaster::SubscribeIs11Constraints(const Is11ConstraintsFunctor& functor)
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_is11ConstraintsDelegate.Add(functor);
}

void VantoroNmosBroadcaster::UnsubscribeIs11Constraints(const Is11ConstraintsFunctor& functor)
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_is11ConstraintsDelegate.Remove(functor);
}

namespace {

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

// Deliveries: node library threads, no broadcaster lock held while a
// subscriber runs; a subscriber's exception propagates to the caller.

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
