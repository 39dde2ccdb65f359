// Whether the configuration directory can be written, and what nmos-host
// tells when it cannot.

#include "host/cli/ConfigDir.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Pins the exact texts for a configuration directory that cannot be used. ConfigDirProblem gives
// an empty string when there is nothing to tell, otherwise the path at fault, a colon and the
// reason. ConfigDirAdvice takes such a text and sets it into the longer message with the commands
// to run.
TEST(ConfigDir, AnExistingOrCreatableDirectoryHasNoProblem)
{
    testsupport::TempDir dir;
    EXPECT_EQ("", nmoshost::ConfigDirProblem(dir.Path()));
    EXPECT_EQ("", nmoshost::ConfigDirProblem(dir.Path() + "not/yet/there/"));
}

TEST(ConfigDir, AFileInThePathIsNamed)
{
    testsupport::TempDir dir;
    std::ofstream(dir.File("file")) << "x";
    EXPECT_EQ(dir.File("file") + ": not a directory", nmoshost::ConfigDirProblem(dir.File("file")));
    // The path reported is the one that blocks the way, not the one asked for: for file/a/b/ the
    // message still names file.
    EXPECT_EQ(dir.File("file") + ": not a directory", nmoshost::ConfigDirProblem(dir.File("file") + "/a/b/"));
}

TEST(ConfigDir, TheAdviceForTheProductionDirectoryTellsHowToMakeItWritable)
{
    // The problem goes in as text and comes back in the brackets of the first line. The directory
    // keeps its trailing slash there but loses it in the mkdir command.
    const std::string text = nmoshost::ConfigDirAdvice(nmoshost::kProductionConfigDir, "/var/opt: Permission denied",
                                                       true, "/build/lib/libvantoro_plugin_testing.so");
    EXPECT_EQ("nmos-host: the configuration directory /var/opt/vantoro/config/json/ cannot be written (/var/opt: "
              "Permission denied).\n"
              "The plug-in writes the node's configuration files there before it starts the node.\n"
              "To make it writable for your user, run:\n"
              "    sudo mkdir -p /var/opt/vantoro/config/json\n"
              "    sudo chown -R \"$USER\" /var/opt/vantoro\n"
              "or run nmos-host as root. To try the plug-in without touching /var/opt, use the testing plug-in:\n"
              "    nmos-host --plugin /build/lib/libvantoro_plugin_testing.so --config-dir /tmp/vantoro-config\n",
              text);
}

} // namespace
