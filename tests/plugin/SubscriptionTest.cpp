/*
 * Checks the broadcaster's four subscriber lists: order of calls, duplicates, removal, changes
 * made during a delivery, exceptions, and the reference counts of the holders. One set of typed
 * tests runs against each list through the List adapter, and test access starts deliveries without
 * a node. The remaining tests deal with a holder's release that calls back into the broadcaster
 * and with deliveries and list changes on several threads. Throughout, a delivery works on the
 * list as it was when it began, and it holds references that keep those subscribers alive until it
 * ends.
 */
#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/PtrRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
// Declared in an unnamed namespace, so that the specialization of TestAccess below belongs to this
// file alone.
struct DeliveryTag;
} // namespace

namespace Nmos {

// Starts a delivery the way the node callbacks do.
template <>
class TestAccess<DeliveryTag> {
public:
    typedef VantoroNmosBroadcaster B;
    // The overloads are picked by status type, so the typed tests can call Deliver without knowing
    // which list they are on.
    static void Deliver(B& b, const NmosBroadcaster::ResourceStatus_t& s) { b.DeliverInfo(s); }
    static void Deliver(B& b, const NmosBroadcaster::P2pStatus_t& s) { b.DeliverP2p(s); }
    static void Deliver(B& b, const NmosBroadcaster::PrivateCtlStatus_t& s) { b.DeliverPrivateCtl(s); }
    static void Deliver(B& b, const NmosBroadcaster::Is11ConstraintsStatus_t& s) { b.DeliverIs11Constraints(s); }
};

} // namespace Nmos

namespace {

using Nmos::NmosBroadcaster;
using Nmos::VantoroNmosBroadcaster;
typedef Nmos::TestAccess<DeliveryTag> Access;

// The four lists differ only in status type and operations; each status
// carries a text that tells deliveries apart.
template <class S, void (NmosBroadcaster::*SubscribeOp)(const XP::CFunctor<void(const S&)>&),
          void (NmosBroadcaster::*UnsubscribeOp)(const XP::CFunctor<void(const S&)>&),
          S (*MakeFn)(const std::string&), std::string (*TextFn)(const S&)>
struct List {
    typedef S Status;
    typedef XP::CFunctor<void(const S&)> Functor;
    // Calls through the member pointer given as a template argument: with InfoList this is
    // SubscribeInfo, with P2pList SubscribeP2pUpdate.
    static void Subscribe(NmosBroadcaster& b, const Functor& f) { (b.*SubscribeOp)(f); }
    static void Unsubscribe(NmosBroadcaster& b, const Functor& f) { (b.*UnsubscribeOp)(f); }
    static Status Make(const std::string& text) { return MakeFn(text); }
    static std::string Text(const Status& s) { return TextFn(s); }
};

// The string member to fill is a template argument; for InfoList it is name, for PrivateCtlList
// message.
template <class S, std::string S::*Field>
S MakeWith(const std::string& text)
{
    S s;
    s.*Field = text;
    return s;
}

template <class S, std::string S::*Field>
std::string TextOf(const S& s)
{
    return s.*Field;
}

NmosBroadcaster::P2pStatus_t MakeP2p(const std::string& text)
{
    NmosBroadcaster::P2pStatus_t s;
    // The text becomes a key of the devices map; indexing creates the entry with a default value.
    // P2pText reads the first key back.
    s.devices[text];
    return s;
}

std::string P2pText(const NmosBroadcaster::P2pStatus_t& s)
{
    return s.devices.empty() ? "" : s.devices.begin()->first;
}

typedef NmosBroadcaster N;
typedef List<N::ResourceStatus_t, &N::SubscribeInfo, &N::UnsubscribeInfo,
             &MakeWith<N::ResourceStatus_t, &N::ResourceStatus_t::name>,
             &TextOf<N::ResourceStatus_t, &N::ResourceStatus_t::name>>
    InfoList;
typedef List<N::P2pStatus_t, &N::SubscribeP2pUpdate, &N::UnsubscribeP2pUpdate, &MakeP2p, &P2pText> P2pList;
typedef List<N::PrivateCtlStatus_t, &N::SubscribePrivateCtl, &N::UnsubscribePrivateCtl,
             &MakeWith<N::PrivateCtlStatus_t, &N::PrivateCtlStatus_t::message>,
             &TextOf<N::PrivateCtlStatus_t, &N::PrivateCtlStatus_t::message>>
    PrivateCtlList;
typedef List<N::Is11ConstraintsStatus_t, &N::SubscribeIs11Constraints, &N::UnsubscribeIs11Constraints,
             &MakeWith<N::Is11ConstraintsStatus_t, &N::Is11ConstraintsStatus_t::first_text>,
             &TextOf<N::Is11ConstraintsStatus_t, &N::Is11ConstraintsStatus_t::first_text>>
    Is11List;

// Records its release instead of freeing anything.
struct CountedHolder : XP::CPtrRef {
    // Holders here are members or locals and start with one reference, their own. A stored functor
    // adds one, so a count of 2 means one copy is held elsewhere.
    CountedHolder() : XP::CPtrRef(&Release) {}
    static void Release(XP::CPtrRef* self) { ++static_cast<CountedHolder*>(self)->released; }
    int released = 0;
};

// A subscriber that appends "name:text" to a shared log; hook, if set, runs
// inside the call.
template <class List>
struct Subscriber {
    typedef typename List::Functor Functor;

    Subscriber(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}

    // Functors made by separate calls match each other, since matching goes by function and object
    // and leaves the holder out. Tests can therefore unsubscribe with a newly made functor.
    Functor F(XP::CPtrRef* holder = nullptr) { return Functor(&Call, this, holder); }

    static void Call(void* self, const typename List::Status& status)
    {
        Subscriber* me = static_cast<Subscriber*>(self);
        // Logged before the hook runs, so a subscriber whose hook throws still shows up in the
        // log.
        me->log.push_back(me->name + ":" + List::Text(status));
        if (me->hook)
            me->hook();
    }

    std::string name;
    std::vector<std::string>& log;
    std::function<void()> hook;
};

template <class List>
class Subscription : public testing::Test {
protected:
    typedef Subscriber<List> Sub;

    void Deliver(const std::string& text) { Access::Deliver(b, List::Make(text)); }
    void Subscribe(Sub& s, XP::CPtrRef* holder = nullptr) { List::Subscribe(b, s.F(holder)); }
    void Unsubscribe(Sub& s, XP::CPtrRef* holder = nullptr) { List::Unsubscribe(b, s.F(holder)); }
    std::vector<std::string> Take()
    {
        // Swapping empties the shared log, so the next check sees just what was delivered after
        // this one.
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // Declared before the broadcaster, which may still hold them at the end.
    CountedHolder older;
    CountedHolder newer;
    CountedHolder other;
    VantoroNmosBroadcaster b;
    std::vector<std::string> log;
    Sub a{"A", log};
    Sub bb{"B", log};
    Sub c{"C", log};
};

typedef testing::Types<InfoList, P2pList, PrivateCtlList, Is11List> Lists;
TYPED_TEST_SUITE(Subscription, Lists);

typedef std::vector<std::string> Log;

TYPED_TEST(Subscription, OldestSubscriberIsCalledFirst)
{
    this->Subscribe(this->a);
    this->Subscribe(this->bb);
    this->Subscribe(this->c);
    this->Deliver("1");
    EXPECT_EQ(Log({"A:1", "B:1", "C:1"}), this->Take());
}

// The list holds two copies of A after the second call. Each removal takes one, and a third
// removal, with none left, does nothing.
TYPED_TEST(Subscription, EachStoredDuplicateIsCalledAndRemovedOneAtATime)
{
    this->Subscribe(this->a);
    this->Subscribe(this->a);
    this->Deliver("1");
    EXPECT_EQ(Log({"A:1", "A:1"}), this->Take());
    this->Unsubscribe(this->a);
    this->Deliver("2");
    EXPECT_EQ(Log({"A:2"}), this->Take());
    this->Unsubscribe(this->a);
    this->Deliver("3");
    EXPECT_EQ(Log(), this->Take());
    this->Unsubscribe(this->a);
    this->Deliver("4");
    EXPECT_EQ(Log(), this->Take());
}

TYPED_TEST(Subscription, UnsubscribeRemovesTheMostRecentMatchEvenWithAnotherHolder)
{
    this->Subscribe(this->a, &this->older);
    this->Subscribe(this->bb);
    this->Subscribe(this->a, &this->newer);
    this->Unsubscribe(this->a, &this->other);
    // Each stored copy had added one to its holder's own reference. The count of newer falls from
    // 2 to 1 while older stays at 2; other is back at 1 because the functor passed for matching
    // was temporary.
    EXPECT_EQ(1u, this->newer.RefCount()) << "the most recent copy went";
    EXPECT_EQ(2u, this->older.RefCount());
    EXPECT_EQ(1u, this->other.RefCount());
    this->Deliver("1");
    EXPECT_EQ(Log({"A:1", "B:1"}), this->Take());
}

TYPED_TEST(Subscription, UnsubscribingAStrangerChangesNothing)
{
    typename TestFixture::Sub stranger("S", this->log);
    this->Subscribe(this->a);
    this->Subscribe(this->bb);
    // Same function as the stored functors but another object, so nothing matches.
    this->Unsubscribe(stranger);
    this->Deliver("1");
    EXPECT_EQ(Log({"A:1", "B:1"}), this->Take());
}

TYPED_TEST(Subscription, ChangesDuringADeliveryTakeEffectFromTheNextOne)
{
    CountedHolder& holderC = this->older;
    this->Subscribe(this->a);
    this->Subscribe(this->bb);
    this->Subscribe(this->c, &holderC);
    std::vector<std::uint32_t> countsInC;
    // Runs while A is being called, ahead of B and C. The delivery goes on through the list it
    // started with, so C is still called and the A added here waits for the next delivery.
    this->a.hook = [this] {
        this->Unsubscribe(this->c);
        this->Subscribe(this->a);
    };
    this->c.hook = [&] { countsInC.push_back(holderC.RefCount()); };
    this->Deliver("1");
    EXPECT_EQ(Log({"A:1", "B:1", "C:1"}), this->Take()) << "C was removed but still called; the new A was not";
    // One reference is the holder's own and one the running delivery's; the list's copy has gone
    // by then.
    EXPECT_EQ(std::vector<std::uint32_t>({2u}), countsInC) << "the delivery kept C's holder alive";
    EXPECT_EQ(1u, holderC.RefCount());
    // Taken off first, as it would subscribe A once more on each call. The list is now A, B, A.
    this->a.hook = nullptr;
    this->Deliver("2");
    EXPECT_EQ(Log({"A:2", "B:2", "A:2"}), this->Take());
}

TYPED_TEST(Subscription, ThrowingSubscriberStopsTheDeliveryAndReleasesEveryExtraReference)
{
    CountedHolder& holder = this->older;
    this->Subscribe(this->a, &holder);
    this->Subscribe(this->bb, &holder);
    this->Subscribe(this->c, &holder);
    this->bb.hook = [] { throw std::runtime_error("subscriber failed"); };
    try {
        this->Deliver("1");
        ADD_FAILURE() << "the exception did not reach the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("subscriber failed", e.what());
        // One own reference plus three stored copies. Those the delivery took have to be given
        // back while the exception travels out, or the count would be higher.
        EXPECT_EQ(4u, holder.RefCount()) << "released before the exception arrives";
    }
    EXPECT_EQ(Log({"A:1", "B:1"}), this->Take());
    this->bb.hook = nullptr;
    this->Deliver("2");
    EXPECT_EQ(Log({"A:2", "B:2", "C:2"}), this->Take()) << "the list is intact";
    EXPECT_EQ(0, holder.released);
}

TYPED_TEST(Subscription, AllSubscribersSeeTheSameRecord)
{
    typedef typename TypeParam::Status Status;
    std::vector<const Status*> seen;
    typename TypeParam::Functor f = TypeParam::Functor::FromCallable([&seen](const Status& s) { seen.push_back(&s); });
    TypeParam::Subscribe(this->b, f);
    TypeParam::Subscribe(this->b, f);
    const Status status = TypeParam::Make("x");
    Access::Deliver(this->b, status);
    // Compares addresses: both calls get the caller's own record, not copies of it.
    EXPECT_EQ(std::vector<const Status*>({&status, &status}), seen);
}

// Runs fn on a thread of its own and aborts the test process if it has not
// finished in time, so that a deadlock fails instead of hanging.
void WithinSeconds(int seconds, const std::function<void()>& fn)
{
    // The task carries an exception thrown by fn over to the future, and get() below raises it
    // again on the test's thread.
    std::packaged_task<void()> task(fn);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock";
        // A stuck thread cannot be joined, and destroying a joinable std::thread would end the
        // process anyway.
        std::abort();
    }
    runner.join();
    done.get();
}

// A subscriber object owned by its functors' holder that unsubscribes its
// other functors when it goes, as a host object would in its destructor.
struct OwnedSubscriber : XP::CPtrRef {
    explicit OwnedSubscriber(NmosBroadcaster& b) : XP::CPtrRef(&Release), broadcaster(b) {}
    static void Release(XP::CPtrRef* self)
    {
        OwnedSubscriber* me = static_cast<OwnedSubscriber*>(self);
        // Needs me to be alive, so it comes before the delete. No P2P functor was subscribed, so
        // nothing is removed; the point is that the broadcaster is entered again from inside a
        // release.
        me->broadcaster.UnsubscribeP2pUpdate(NmosBroadcaster::P2pFunctor(&OnP2p, me));
        delete me;
        ++releases;
    }
    static int releases;
    static void OnInfo(void*, const NmosBroadcaster::ResourceStatus_t&) {}
    static void OnP2p(void*, const NmosBroadcaster::P2pStatus_t&) {}
    NmosBroadcaster& broadcaster;
};
int OwnedSubscriber::releases = 0;

TEST(Subscriptions, AReleaseThatCallsBackIntoTheBroadcasterDoesNotDeadlock)
{
    OwnedSubscriber::releases = 0;
    WithinSeconds(30, [] {
        VantoroNmosBroadcaster b;
        OwnedSubscriber* owned = new OwnedSubscriber(b);
        b.SubscribeInfo(NmosBroadcaster::InfoFunctor(&OwnedSubscriber::OnInfo, owned, owned));
        owned->DelRef(); // the list's copy now owns it
        // Removes the last reference, so Release runs from within this call. If the broadcaster
        // dropped the copy while holding a lock that the nested unsubscribe needs, the thread
        // would wait for itself.
        b.UnsubscribeInfo(NmosBroadcaster::InfoFunctor(&OwnedSubscriber::OnInfo, owned));

        owned = new OwnedSubscriber(b);
        b.SubscribeInfo(NmosBroadcaster::InfoFunctor(&OwnedSubscriber::OnInfo, owned, owned));
        owned->DelRef();
        // released while the broadcaster empties its lists
    });
    EXPECT_EQ(2, OwnedSubscriber::releases);
}

// Names the statuses it is given; its holder counts releases.
struct Recorder {
    static void Call(void* self, const NmosBroadcaster::ResourceStatus_t& status)
    {
        static_cast<Recorder*>(self)->seen.push_back(status.name);
    }
    NmosBroadcaster::InfoFunctor F() { return NmosBroadcaster::InfoFunctor(&Call, this, &holder); }
    CountedHolder holder;
    std::vector<std::string> seen;
};

// A delivery still running on the list as it was keeps a subscriber alive
// that was removed after a later delivery, which saw a changed list, had
// ended.
TEST(SubscriptionConcurrency, RunningDeliveryKeepsARemovedSubscriberUntilItEnds)
{
    VantoroNmosBroadcaster b;
    std::promise<void> entered;
    std::promise<void> proceed;
    // Shared, because the lambda below captures it by copy and a plain future cannot be copied.
    std::shared_future<void> proceeding = proceed.get_future().share();
    b.SubscribeInfo(NmosBroadcaster::InfoFunctor::FromCallable(
        [&entered, proceeding](const NmosBroadcaster::ResourceStatus_t& status) {
            // Later deliveries must pass: they run while the first one is blocked, and a second
            // set_value would throw.
            if (status.name != "first")
                return;
            entered.set_value();
            proceeding.wait();
        }));
    Recorder x;
    b.SubscribeInfo(x.F());
    x.holder.DelRef(); // the list's copy is the only reference now
    Recorder y;
    std::thread first([&b] { Access::Deliver(b, InfoList::Make("first")); });
    // From here the first delivery is known to be inside the gate with its list fixed, x included
    // and y not.
    entered.get_future().wait();

    b.SubscribeInfo(y.F());
    Access::Deliver(b, InfoList::Make("second"));
    b.UnsubscribeInfo(x.F());
    Access::Deliver(b, InfoList::Make("third"));
    EXPECT_EQ(0, x.holder.released) << "the first delivery has yet to call it";

    proceed.set_value();
    first.join();
    EXPECT_EQ(1, x.holder.released);
    // The first delivery was held ahead of x, so x sees "second" before "first"; "third" came
    // after its removal. For y, "first" ran on a list without it.
    EXPECT_EQ(std::vector<std::string>({"second", "first"}), x.seen);
    EXPECT_EQ(std::vector<std::string>({"second", "third"}), y.seen);
    EXPECT_EQ(2u, y.holder.RefCount()) << "its own and the stored copy's: the deliveries left none behind";
}

// Several threads deliver while others keep subscribing and unsubscribing;
// a subscriber that stays subscribed must see every delivery.
TEST(SubscriptionConcurrency, ChurnLosesNoDeliveryOfASteadySubscriber)
{
    const int kDeliverers = 3;
    const int kDeliveries = 1500;
    const int kChurners = 3;
    const int kChurns = 1500;

    VantoroNmosBroadcaster b;
    std::atomic<int> steadyInfo{0};
    std::atomic<int> steadyP2p{0};
    b.SubscribeInfo(NmosBroadcaster::InfoFunctor::FromCallable(
        [&steadyInfo](const NmosBroadcaster::ResourceStatus_t&) { ++steadyInfo; }));
    b.SubscribeP2pUpdate(
        NmosBroadcaster::P2pFunctor::FromCallable([&steadyP2p](const NmosBroadcaster::P2pStatus_t&) { ++steadyP2p; }));

    // State owned by the churned functors; a use after release shows under
    // the sanitizers, a leak in the count below.
    const std::shared_ptr<std::atomic<int>> churnCalls = std::make_shared<std::atomic<int>>(0);
    // Holds the threads back until all six exist, so that deliveries and churn overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kDeliverers; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kDeliveries; ++i) {
                if ((i + t) % 2 == 0)
                    Access::Deliver(b, InfoList::Make("i"));
                else
                    Access::Deliver(b, P2pList::Make("p"));
            }
        });
    }
    for (int t = 0; t < kChurners; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kChurns; ++i) {
                // Each functor captures a copy of this pointer and so raises the use count for as
                // long as some copy of the functor exists.
                std::shared_ptr<std::atomic<int>> calls = churnCalls;
                NmosBroadcaster::InfoFunctor info = NmosBroadcaster::InfoFunctor::FromCallable(
                    [calls](const NmosBroadcaster::ResourceStatus_t&) { ++*calls; });
                NmosBroadcaster::P2pFunctor p2p = NmosBroadcaster::P2pFunctor::FromCallable(
                    [calls](const NmosBroadcaster::P2pStatus_t&) { ++*calls; });
                b.SubscribeInfo(info);
                b.SubscribeP2pUpdate(p2p);
                if ((i + t) % 3 == 0)
                    std::this_thread::yield();
                b.UnsubscribeP2pUpdate(p2p);
                b.UnsubscribeInfo(info);
            }
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();

    int expectedInfo = 0;
    // Deliverers 0 and 2 send info on even rounds and deliverer 1 on odd ones, 750 each. That
    // makes 2250 info deliveries and 4500 - 2250 = 2250 for P2P.
    for (int t = 0; t < kDeliverers; ++t) {
        for (int i = 0; i < kDeliveries; ++i)
            expectedInfo += (i + t) % 2 == 0 ? 1 : 0;
    }
    EXPECT_EQ(expectedInfo, steadyInfo.load());
    EXPECT_EQ(kDeliverers * kDeliveries - expectedInfo, steadyP2p.load());
    // Reliable here because the threads have been joined; the one remaining owner is churnCalls
    // itself.
    EXPECT_EQ(1, churnCalls.use_count()) << "every churned functor was released";
}

} // namespace
