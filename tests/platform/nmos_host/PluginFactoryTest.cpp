#include "Nmos/PluginFactory.h"

#include "Nmos/NmosBroadcaster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace {

using Nmos::IPluginRegistrar;
using Nmos::NmosBroadcaster;
using Nmos::PluginFactory;

// Registrars are statics of their libraries: not copyable.
static_assert(!std::is_copy_constructible<Nmos::PluginRegistrar<NmosBroadcaster, NmosBroadcaster>>::value, "");
static_assert(!std::is_copy_assignable<IPluginRegistrar<NmosBroadcaster>>::value, "");

// A registrar that hands out nothing; enough to look at the table.
struct NullRegistrar final : IPluginRegistrar<NmosBroadcaster> {
    NmosBroadcaster* GetPlugin() override { return nullptr; }
};

TEST(PluginFactory, OneTableWhereALaterRegistrationReplacesTheEarlier)
{
    PluginFactory<NmosBroadcaster>& factory = PluginFactory<NmosBroadcaster>::Instance();
    EXPECT_EQ(&factory, &PluginFactory<NmosBroadcaster>::Instance());

    const std::string name = "factory-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(&factory));
    EXPECT_EQ(nullptr, factory.Find(name));
    const std::size_t before = factory.Registrars().size();

    // Static: the table keeps the pointers for the rest of the process.
    static NullRegistrar first;
    static NullRegistrar second;
    factory.Register(name, &first);
    EXPECT_EQ(&first, factory.Find(name));
    factory.Register(name, &second);
    EXPECT_EQ(&second, factory.Find(name));
    EXPECT_EQ(before + 1, factory.Registrars().size());
    EXPECT_EQ(nullptr, factory.Find(name.substr(0, name.size() - 1))) << "exact names only";
}

} // namespace
