/*
 * Subscribes to a broadcaster's four notification lists and keeps a copy of each status, in the
 * order in which it was recorded within its list. The static callbacks recover the object from the
 * user pointer, append under m_mutex and then wake waiting threads. A test can read copies through
 * the getters or block in WaitForTotal until enough notifications have come in, whatever their
 * kind.
 */
#include "tests/support/RecordingSubscriber.h"

namespace testsupport {

using Status = Nmos::NmosBroadcaster;

// A callback may arrive before the constructor returns; the members are already initialised by
// then.
RecordingSubscriber::RecordingSubscriber(Nmos::NmosBroadcaster& broadcaster) : m_broadcaster(broadcaster)
{
    m_broadcaster.SubscribeInfo(Status::InfoFunctor(&OnInfo, this));
    m_broadcaster.SubscribeP2pUpdate(Status::P2pFunctor(&OnP2p, this));
    m_broadcaster.SubscribePrivateCtl(Status::PrivateCtlFunctor(&OnPrivateCtl, this));
    m_broadcaster.SubscribeIs11Constraints(Status::Is11ConstraintsFunctor(&OnIs11, this));
}

RecordingSubscriber::~RecordingSubscriber()
{
    m_broadcaster.UnsubscribeInfo(Status::InfoFunctor(&OnInfo, this));
    m_broadcaster.UnsubscribeP2pUpdate(Status::P2pFunctor(&OnP2p, this));
    m_broadcaster.UnsubscribePrivateCtl(Status::PrivateCtlFunctor(&OnPrivateCtl, this));
    m_broadcaster.UnsubscribeIs11Constraints(Status::Is11ConstraintsFunctor(&OnIs11, this));
}

void RecordingSubscriber::OnInfo(void* self, const Status::ResourceStatus_t& status)
{
    RecordingSubscriber* me = static_cast<RecordingSubscriber*>(self);
    {
        // The inner scope releases the mutex before Notify, so a woken waiter does not run
        // straight into a held lock.
        std::lock_guard<std::mutex> lock(me->m_mutex);
        me->m_info.push_back(status);
    }
    me->Notify();
}

void RecordingSubscriber::OnP2p(void* self, const Status::P2pStatus_t& status)
{
    RecordingSubscriber* me = static_cast<RecordingSubscriber*>(self);
    {
        std::lock_guard<std::mutex> lock(me->m_mutex);
        me->m_p2p.push_back(status);
    }
    me->Notify();
}

void RecordingSubscriber::OnPrivateCtl(void* self, const Status::PrivateCtlStatus_t& status)
{
    RecordingSubscriber* me = static_cast<RecordingSubscriber*>(self);
    {
        std::lock_guard<std::mutex> lock(me->m_mutex);
        me->m_privateCtl.push_back(status);
    }
    me->Notify();
}

void RecordingSubscriber::OnIs11(void* self, const Status::Is11ConstraintsStatus_t& status)
{
    RecordingSubscriber* me = static_cast<RecordingSubscriber*>(self);
    {
        std::lock_guard<std::mutex> lock(me->m_mutex);
        me->m_is11.push_back(status);
    }
    me->Notify();
}

void RecordingSubscriber::Notify()
{
    // Wakes all waiters, since they may be waiting for different totals.
    m_cv.notify_all();
}

std::vector<Status::ResourceStatus_t> RecordingSubscriber::Info() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy is made under the lock and stays valid while callbacks go on appending.
    return m_info;
}

std::vector<Status::P2pStatus_t> RecordingSubscriber::P2p() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_p2p;
}

std::vector<Status::PrivateCtlStatus_t> RecordingSubscriber::PrivateCtl() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_privateCtl;
}

std::vector<Status::Is11ConstraintsStatus_t> RecordingSubscriber::Is11Constraints() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_is11;
}

size_t RecordingSubscriber::Total() const
{
    // One lock spans the four sizes, so the sum belongs to a single moment.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.size() + m_p2p.size() + m_privateCtl.size() + m_is11.size();
}

bool RecordingSubscriber::WaitForTotal(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before the first wait, so a total already reached returns true at
    // once. The mutex is released while waiting, which lets callbacks append; the result is false
    // if the total is still short at the timeout.
    return m_cv.wait_for(lock, timeout, [&] {
        // Added up here because Total would try to lock m_mutex, which this thread already holds.
        return m_info.size() + m_p2p.size() + m_privateCtl.size() + m_is11.size() >= count;
    });
}

} // namespace testsupport
