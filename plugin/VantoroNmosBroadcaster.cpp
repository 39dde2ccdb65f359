#include "plugin/VantoroNmosBroadcaster.h"

#include "vantoro/logger.h"

namespace Nmos {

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
    m_is11ConstraintsDelegate.Clear();
    m_privateCtlDelegate.Clear();
    m_p2pDelegate.Clear();
    m_infoDelegate.Clear();
}

// Subscriptions: any host thread, no broadcaster lock needed by the caller;
// they do not throw except for memory exhaustion.

void VantoroNmosBroadcaster::SubscribeInfo(const InfoFunctor& functor)
{
    m_infoDelegate.Add(functor);
}

void VantoroNmosBroadcaster::UnsubscribeInfo(const InfoFunctor& functor)
{
    m_infoDelegate.Remove(functor);
}

void VantoroNmosBroadcaster::SubscribeP2pUpdate(const P2pFunctor& functor)
{
    m_p2pDelegate.Add(functor);
}

void VantoroNmosBroadcaster::UnsubscribeP2pUpdate(const P2pFunctor& functor)
{
    m_p2pDelegate.Remove(functor);
}

void VantoroNmosBroadcaster::SubscribePrivateCtl(const PrivateCtlFunctor& functor)
{
    m_privateCtlDelegate.Add(functor);
}

void VantoroNmosBroadcaster::UnsubscribePrivateCtl(const PrivateCtlFunctor& functor)
{
    m_privateCtlDelegate.Remove(functor);
}

void VantoroNmosBroadcaster::SubscribeIs11Constraints(const Is11ConstraintsFunctor& functor)
{
    m_is11ConstraintsDelegate.Add(functor);
}

void VantoroNmosBroadcaster::UnsubscribeIs11Constraints(const Is11ConstraintsFunctor& functor)
{
    m_is11ConstraintsDelegate.Remove(functor);
}

// Deliveries: node library threads, no plug-in lock held while a subscriber
// runs; a subscriber's exception ends the delivery and propagates to the
// caller.

void VantoroNmosBroadcaster::DeliverInfo(const ResourceStatus_t& status)
{
    m_infoDelegate.Deliver(status);
}

void VantoroNmosBroadcaster::DeliverP2p(const P2pStatus_t& status)
{
    m_p2pDelegate.Deliver(status);
}

void VantoroNmosBroadcaster::DeliverPrivateCtl(const PrivateCtlStatus_t& status)
{
    m_privateCtlDelegate.Deliver(status);
}

void VantoroNmosBroadcaster::DeliverIs11Constraints(const Is11ConstraintsStatus_t& status)
{
    m_is11ConstraintsDelegate.Deliver(status);
}

} // namespace Nmos
