#include "plugin/VantoroNmosBroadcaster.h"

#include "XP/PtrRef.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "vantoro/logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// A tag of this file's own selects the TestAccess specialisation below; the unnamed namespace
// keeps it from clashing with a tag of the same name elsewhere.
struct DefaultStateTag;
} // namespace

namespace Nmos {

template <>
class TestAccess<DefaultStateTag> {
public:
    typedef VantoroNmosBroadcaster B;

    // The totals add up unsigned sizes, so a sum of zero means that each container in it is empty.
    static std::size_t Resources(const B& b)
    {
        return b.m_videoSenders.size() + b.m_audioSenders.size() + b.m_ancSenders.size() + b.m_devices.size() +
               b.m_videoReceivers.size() + b.m_audioReceivers.size() + b.m_ancReceivers.size() +
               b.m_inputs.size() + b.m_outputs.size();
    }
    static std::size_t Bookkeeping(const B& b)
    {
        return b.m_deviceResourceNames.size() + b.m_senderResourceNames.size() + b.m_receiverResourceNames.size() +
               b.m_videoFormats.size() + b.m_audioFormats.size() + b.m_videoSenderConnections.size() +
               b.m_audioSenderConnections.size() + b.m_ancSenderConnections.size() +
               b.m_videoReceiverConnections.size() + b.m_audioReceiverConnections.size() +
               b.m_ancReceiverConnections.size() + b.m_effectiveEdidFiles.size() + b.m_resourceNames.size();
    }
    static std::size_t Subscriptions(const B& b)
    {
        return b.m_infoDelegate.Count() + b.m_p2pDelegate.Count() + b.m_privateCtlDelegate.Count() +
               b.m_is11ConstraintsDelegate.Count();
    }
    static bool IdleNode(const B& b)
    {
        // The application object has to exist even when idle, and it is tested first because the
        // next term dereferences it. A thread that is not joinable was either never started or has
        // already been joined.
        return b.m_pApp && b.m_pApp->node == nullptr && b.Node() == nullptr && !b.m_started.load() &&
               !b.m_heartbeat.load() && !b.m_registerThread.joinable();
    }
};

} // namespace Nmos

namespace {

using Nmos::BroadcasterTestPeer;
using Nmos::VantoroNmosBroadcaster;
typedef Nmos::TestAccess<DefaultStateTag> Access;

void ExpectDefaultState(const VantoroNmosBroadcaster& b)
{
    EXPECT_EQ("/var/opt/vantoro/config/json/", BroadcasterTestPeer::ConfigDir(b));
    EXPECT_FALSE(BroadcasterTestPeer::General(b) != Nmos::GeneralConfig_t());
    // The comparison above would still pass if the default itself changed, so the port is pinned
    // as a number.
    EXPECT_EQ(8181, BroadcasterTestPeer::General(b).node_port);
    EXPECT_EQ(0u, Access::Resources(b));
    EXPECT_EQ(0u, Access::Bookkeeping(b));
    EXPECT_EQ(0u, Access::Subscriptions(b));
    EXPECT_TRUE(Access::IdleNode(b));
}

TEST(Broadcaster, ConstructsInTheDefaultState)
{
    // Starting from another level proves that the 3 read below was set by the constructor.
    vantoro::logger::set_log_level(0);
    const VantoroNmosBroadcaster b;
    EXPECT_EQ(3, vantoro::logger::get_log_level()) << "the constructor sets the node library's level";
    // The 29 characters include the trailing slash.
    EXPECT_EQ(29u, BroadcasterTestPeer::ConfigDir(b).size());
    ExpectDefaultState(b);
}

// Records its release instead of freeing anything.
struct CountedHolder : XP::CPtrRef {
    CountedHolder() : XP::CPtrRef(&Release) {}
    static void Release(XP::CPtrRef* self) { ++static_cast<CountedHolder*>(self)->released; }
    int released = 0;
};

// A template, because each subscription kind passes its own status type.
template <class S>
void Ignore(void*, const S&)
{
}

TEST(Broadcaster, DestroyingANeverStartedOneReleasesEveryHolderReference)
{
    typedef Nmos::NmosBroadcaster N;
    CountedHolder holder;
    {
        // The capture is created before the broadcaster and outlives it, so output from
        // construction through destruction is recorded.
        testsupport::PrintCapture capture;
        // Held through the base type, so reset() also exercises destruction through the interface.
        std::unique_ptr<Nmos::NmosBroadcaster> b(new VantoroNmosBroadcaster());
        b->SubscribeInfo(N::InfoFunctor(&Ignore<N::ResourceStatus_t>, nullptr, &holder));
        b->SubscribeInfo(N::InfoFunctor(&Ignore<N::ResourceStatus_t>, nullptr, &holder));
        b->SubscribeP2pUpdate(N::P2pFunctor(&Ignore<N::P2pStatus_t>, nullptr, &holder));
        b->SubscribePrivateCtl(N::PrivateCtlFunctor(&Ignore<N::PrivateCtlStatus_t>, nullptr, &holder));
        b->SubscribeIs11Constraints(N::Is11ConstraintsFunctor(&Ignore<N::Is11ConstraintsStatus_t>, nullptr, &holder));
        // One own reference plus five subscriptions makes six; the repeated info subscription is
        // kept as a second entry, not merged.
        EXPECT_EQ(6u, holder.RefCount());
        b.reset();
        EXPECT_EQ(1u, holder.RefCount());
        EXPECT_TRUE(capture.Messages().empty()) << "stopping a broadcaster that never started says nothing";
    }
    // The holder's own reference was never dropped, so a release here would mean one was given
    // back too often.
    EXPECT_EQ(0, holder.released);
}

// Owned by the list's copy of its functor; tells a shared log which list
// released it.
struct NamedHolder : XP::CPtrRef {
    NamedHolder(const char* n, std::vector<std::string>& l) : XP::CPtrRef(&Release), name(n), log(l) {}
    static void Release(XP::CPtrRef* self)
    {
        NamedHolder* me = static_cast<NamedHolder*>(self);
        me->log.push_back(me->name);
    }
    const char* name;
    std::vector<std::string>& log;
};

TEST(Broadcaster, DestructionEmptiesTheListsIs11ConstraintsFirstAndInfoLast)
{
    typedef Nmos::NmosBroadcaster N;
    std::vector<std::string> released;
    NamedHolder info("Info", released);
    NamedHolder p2p("P2p", released);
    NamedHolder privateCtl("PrivateCtl", released);
    NamedHolder is11("Is11Constraints", released);
    {
        VantoroNmosBroadcaster b;
        // Subscribed in an order of their own, so that neither order decides.
        b.SubscribeP2pUpdate(N::P2pFunctor(&Ignore<N::P2pStatus_t>, nullptr, &p2p));
        b.SubscribeInfo(N::InfoFunctor(&Ignore<N::ResourceStatus_t>, nullptr, &info));
        b.SubscribeIs11Constraints(N::Is11ConstraintsFunctor(&Ignore<N::Is11ConstraintsStatus_t>, nullptr, &is11));
        b.SubscribePrivateCtl(N::PrivateCtlFunctor(&Ignore<N::PrivateCtlStatus_t>, nullptr, &privateCtl));
        for (NamedHolder* holder : {&info, &p2p, &privateCtl, &is11})
            holder->DelRef(); // the lists' copies own them now
        EXPECT_TRUE(released.empty());
    }
    EXPECT_EQ((std::vector<std::string>{"Is11Constraints", "PrivateCtl", "P2p", "Info"}), released);
}

TEST(Broadcaster, DestructionFreesStateOwnedByFunctors)
{
    typedef Nmos::NmosBroadcaster N;
    const std::shared_ptr<int> state = std::make_shared<int>(0);
    {
        VantoroNmosBroadcaster b;
        b.SubscribeP2pUpdate(N::P2pFunctor::FromCallable([state](const N::P2pStatus_t&) { ++*state; }));
        b.SubscribeIs11Constraints(
            N::Is11ConstraintsFunctor::FromCallable([state](const N::Is11ConstraintsStatus_t&) { ++*state; }));
        // The local pointer plus one copy inside each of the two stored callables; the temporary
        // functors hold nothing any more.
        EXPECT_EQ(3, state.use_count());
    }
    EXPECT_EQ(1, state.use_count());
}

} // namespace
