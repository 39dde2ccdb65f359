// Where nmos-host looks for the plug-in when --plugin is not given, and
// what it says when there is none.

#include "host/cli/PluginLoader.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Checks the search for the plug-in on small directory trees made for the purpose.
// PluginCandidates turns the program's folder into an ordered list of paths, and FindPlugin
// returns the first one that is there, or an empty string with the reason in problem. A row of the
// table gives the files to create and the path that must win.
struct Layout {
    const char* name;
    std::vector<std::string> present; // below the temporary prefix
    std::string expected;             // the path found, below it; empty for none
};

TEST(PluginLoader, TheBuildTreeComesFirstThenThePackagedPlace)
{
    const std::string installed = NMOSHOST_INSTALL_LIBDIR "/vantoro/libvantoro_plugin.so";
    // The third row creates the installed file before the build tree's, and the build tree's still
    // wins: the order of the candidates decides, not that of creation.
    const Layout layouts[] = {
        {"build tree", {"lib/libvantoro_plugin.so"}, "lib/libvantoro_plugin.so"},
        {"installed", {installed}, installed},
        {"both", {installed, "lib/libvantoro_plugin.so"}, "lib/libvantoro_plugin.so"},
        {"the testing plug-in is no default", {"lib/libvantoro_plugin_testing.so"}, ""},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        testsupport::TempDir prefix;
        std::filesystem::create_directories(prefix.File("bin"));
        for (const std::string& file : layout.present) {
            std::filesystem::create_directories(std::filesystem::path(prefix.File(file)).parent_path());
            // Three letters are no loadable library, so the search must settle for the file being
            // there without loading it.
            std::ofstream(prefix.File(file)) << "ELF";
        }
        std::string problem;
        const std::string found = nmoshost::FindPlugin(nmoshost::PluginCandidates(prefix.File("bin")), problem);
        if (layout.expected.empty()) {
            EXPECT_EQ("", found);
            EXPECT_NE("", problem);
        } else {
            EXPECT_EQ(prefix.File(layout.expected), found);
            EXPECT_EQ("", problem);
        }
    }
}

TEST(PluginLoader, NoPluginNamesEveryPathTriedAndThePackage)
{
    testsupport::TempDir prefix;
    std::string problem;
    // The program's folder as /proc/self/exe gives it, with a "..".
    const std::vector<std::string> candidates = nmoshost::PluginCandidates(prefix.File("bin/../bin"));
    // The expected paths hold no dot-dot: bin/../bin has to be reduced to bin before lib is looked
    // for beside it.
    ASSERT_EQ(2u, candidates.size());
    EXPECT_EQ(prefix.File("lib/libvantoro_plugin.so"), candidates[0]);
    EXPECT_EQ(prefix.File(NMOSHOST_INSTALL_LIBDIR "/vantoro/libvantoro_plugin.so"), candidates[1]);
    // Nothing was created below the prefix, so both candidates miss and the message lists them in
    // search order.
    EXPECT_EQ("", nmoshost::FindPlugin(candidates, problem));
    EXPECT_EQ("cannot load the plug-in: there is none where nmos-host looks for it (" + candidates[0] + ", " +
                  candidates[1] +
                  "); install the package vantoro-nmos-plugin, or name the plug-in with --plugin PATH",
              problem);
}

} // namespace
