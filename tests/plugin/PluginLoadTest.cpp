/*
 * Loads the built plug-in library as a host would and checks that it registers itself under
 * "vantoro" in the factory shared with this executable. The tests call its entry point and then go
 * through the factory's table to get broadcasters; one reads the library's ELF symbol table
 * instead. The library stays loaded between tests, so registration happens once per process and
 * later calls of the entry point change nothing.
 */
#include "Nmos/NmosBroadcaster.h"
#include "Nmos/PluginFactory.h"
#include "XP/PtrRef.h"
#include "plugin/VantoroNmosBroadcaster.h"

#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

using Nmos::IPluginRegistrar;
using Nmos::NmosBroadcaster;
using Nmos::PluginFactory;

const std::string kPluginPath = std::string(VANTORO_LIB_DIR) + "/libvantoro_plugin.so";

// Loads the built plug-in as the host does and returns its entry point. The
// library stays loaded: the table keeps pointing into it.
void (*EntryPoint())()
{
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. Loading the same path
    // again gives the same library with its state kept.
    void* handle = dlopen(kPluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    // A missing symbol gives a null pointer, which the tests check before calling.
    return reinterpret_cast<void (*)()>(dlsym(handle, "InitializePlugin"));
}

IPluginRegistrar<NmosBroadcaster>* Vantoro()
{
    return PluginFactory<NmosBroadcaster>::Instance().Find("vantoro");
}

TEST(PluginLoad, InitializePluginRegistersVantoroOnceInTheHostsTable)
{
    void (*initialize)() = EntryPoint();
    ASSERT_NE(nullptr, initialize);
    initialize();
    IPluginRegistrar<NmosBroadcaster>* registrar = Vantoro();
    ASSERT_NE(nullptr, registrar) << "the plug-in and this executable share one factory";
    const std::size_t entries = PluginFactory<NmosBroadcaster>::Instance().Registrars().size();
    initialize();
    EXPECT_EQ(registrar, Vantoro());
    EXPECT_EQ(entries, PluginFactory<NmosBroadcaster>::Instance().Registrars().size());
}

// Lives on the stack; only its count matters.
struct CountedHolder : XP::CPtrRef {
    CountedHolder() : XP::CPtrRef(&Release) {}
    static void Release(XP::CPtrRef*) {}
};

void Ignore(void*, const NmosBroadcaster::ResourceStatus_t&) {}

TEST(PluginLoad, GetPluginGivesIndependentBroadcasters)
{
    void (*initialize)() = EntryPoint();
    ASSERT_NE(nullptr, initialize);
    initialize();
    ASSERT_NE(nullptr, Vantoro());

    CountedHolder holder; // outlives both broadcasters
    std::unique_ptr<NmosBroadcaster> first(Vantoro()->GetPlugin());
    std::unique_ptr<NmosBroadcaster> second(Vantoro()->GetPlugin());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());

    first->SubscribeInfo(NmosBroadcaster::InfoFunctor(&Ignore, nullptr, &holder));
    second->SubscribeInfo(NmosBroadcaster::InfoFunctor(&Ignore, nullptr, &holder));
    // The holder's own reference plus one for the copy stored in each broadcaster.
    EXPECT_EQ(3u, holder.RefCount());
    first.reset();
    EXPECT_EQ(2u, holder.RefCount()) << "destroying one leaves the other's subscriptions";
    // The functor given here has no holder; function and object are enough to find the stored
    // copy.
    second->UnsubscribeInfo(NmosBroadcaster::InfoFunctor(&Ignore, nullptr));
    EXPECT_EQ(1u, holder.RefCount());
}

TEST(PluginLoad, ALaterRegistrarReplacesTheEntrySilently)
{
    void (*initialize)() = EntryPoint();
    ASSERT_NE(nullptr, initialize);
    initialize();
    IPluginRegistrar<NmosBroadcaster>* plugins = Vantoro();
    ASSERT_NE(nullptr, plugins);

    testsupport::PrintCapture capture;
    // Static, because the table keeps a plain pointer to the registrar, which must stay valid
    // after the test.
    static Nmos::PluginRegistrar<NmosBroadcaster, Nmos::VantoroNmosBroadcaster> newer("vantoro");
    IPluginRegistrar<NmosBroadcaster>* replaced = Vantoro();
    EXPECT_NE(plugins, replaced);
    initialize();
    EXPECT_EQ(replaced, Vantoro()) << "the plug-in registers only once";
    EXPECT_TRUE(capture.Messages().empty());

    std::unique_ptr<NmosBroadcaster> stillWorks(plugins->GetPlugin());
    EXPECT_NE(nullptr, stillWorks) << "the older registrar is neither destroyed nor told";

    // Puts the plug-in's registrar back for tests that run later in this process.
    PluginFactory<NmosBroadcaster>::Instance().Register("vantoro", plugins);
}

// Defined global symbols of a shared library's dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::string& path)
{
    const std::string image = testsupport::ReadFile(path);
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return names;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        // Headers are copied out because their place in the string need not be aligned for the ELF
        // types.
        std::memcpy(&section, image.data() + header.e_shoff + i * header.e_shentsize, sizeof section);
        if (section.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings;
        // For a symbol table, sh_link is the index of the section that holds its names.
        std::memcpy(&strings, image.data() + header.e_shoff + section.sh_link * header.e_shentsize, sizeof strings);
        // Starts at the second entry, as entry 0 is reserved. With entries of 24 bytes and a size
        // of 72, offsets 24 and 48 are read.
        for (std::size_t at = section.sh_entsize; at + sizeof(Elf64_Sym) <= section.sh_size; at += section.sh_entsize) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are imports; local ones are not visible outside the library.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

TEST(PluginLoad, ExportsNothingButInitializePlugin)
{
    EXPECT_EQ(std::set<std::string>({"InitializePlugin"}), ExportedSymbols(kPluginPath));
}

} // namespace
