/*
 * Checks that a registrar found through the factory table creates separate broadcasters, each in
 * its default state. The tests share one registrar, added under its own name on first use and
 * reached by lookup, so the table is exercised as well. Changing one instance and reading the
 * other shows that they share no configuration directory.
 */
#include "Nmos/PluginFactory.h"
#include "plugin/VantoroNmosBroadcaster.h"

#include "tests/support/BroadcasterTestPeer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Nmos::BroadcasterTestPeer;
using Nmos::NmosBroadcaster;
using Nmos::VantoroNmosBroadcaster;

typedef Nmos::PluginRegistrar<NmosBroadcaster, VantoroNmosBroadcaster> Registrar;

// The same registrar template the plug-in instantiates, under a name of its
// own so that it leaves "vantoro" alone.
Nmos::IPluginRegistrar<NmosBroadcaster>& InProcessRegistrar()
{
    // Being static, the registrar is built once, on the first call, and stays alive for the later
    // lookups that return a pointer to it.
    static Registrar registrar("vantoro-in-process");
    // Going through Find instead of returning the local object means the tests use what the table
    // holds; the entry must exist, since the result is dereferenced.
    return *Nmos::PluginFactory<NmosBroadcaster>::Instance().Find("vantoro-in-process");
}

void Ignore(void*, const NmosBroadcaster::ResourceStatus_t&) {}

TEST(Factory, EachGetPluginGivesAnIndependentDefaultBroadcaster)
{
    // The caller owns what GetPlugin returns, hence the unique_ptr.
    std::unique_ptr<NmosBroadcaster> first(InProcessRegistrar().GetPlugin());
    std::unique_ptr<NmosBroadcaster> second(InProcessRegistrar().GetPlugin());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());

    for (NmosBroadcaster* plugin : {first.get(), second.get()}) {
        // The static cast relies on the registrar's second template argument being the created
        // type; the dynamic_cast in the next test confirms it.
        const VantoroNmosBroadcaster& b = static_cast<const VantoroNmosBroadcaster&>(*plugin);
        EXPECT_EQ("/var/opt/vantoro/config/json/", BroadcasterTestPeer::ConfigDir(b));
        EXPECT_EQ(8181, BroadcasterTestPeer::General(b).node_port);
        EXPECT_TRUE(BroadcasterTestPeer::Devices(b).empty());
        EXPECT_TRUE(BroadcasterTestPeer::VideoSenders(b).empty());
        EXPECT_TRUE(BroadcasterTestPeer::AudioSenders(b).empty());
        EXPECT_TRUE(BroadcasterTestPeer::ResourceNames(b).empty());
        EXPECT_EQ(nullptr, BroadcasterTestPeer::Node(b));
        EXPECT_FALSE(BroadcasterTestPeer::Started(b));
    }

    VantoroNmosBroadcaster& changed = static_cast<VantoroNmosBroadcaster&>(*first);
    // The second instance must keep its default directory after this change to the first.
    BroadcasterTestPeer::SetConfigDir(changed, "/tmp/elsewhere/");
    first->SubscribeInfo(NmosBroadcaster::InfoFunctor(&Ignore, nullptr));
    EXPECT_EQ("/var/opt/vantoro/config/json/",
              BroadcasterTestPeer::ConfigDir(static_cast<const VantoroNmosBroadcaster&>(*second)));
}

TEST(Factory, RegistrarStaysInTheTableUnderItsName)
{
    Nmos::IPluginRegistrar<NmosBroadcaster>* registrar = &InProcessRegistrar();
    // A repeated lookup has to give the very same registrar, not an equal one.
    EXPECT_EQ(registrar, Nmos::PluginFactory<NmosBroadcaster>::Instance().Find("vantoro-in-process"));
    std::unique_ptr<NmosBroadcaster> plugin(registrar->GetPlugin());
    EXPECT_NE(nullptr, dynamic_cast<VantoroNmosBroadcaster*>(plugin.get()));
}

} // namespace
