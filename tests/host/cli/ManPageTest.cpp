// The manual page (docs/nmos-host.1) was written once from --help: it must
// keep listing the options --help lists, in the same order, and carry the
// project's version.

#include "host/cli/Options.h"
#include "tests/support/ManPage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

// "--device", "--plugin", ... as the help text's option lines start.
std::vector<std::string> HelpOptions(const std::string& help)
{
    std::vector<std::string> options;
    std::istringstream lines(help.substr(help.find("\nOptions:\n")));
    const std::regex option(R"(^  (?:-[a-z], )?(--[a-z-]+))");
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty()) {
        std::smatch match;
        if (std::regex_search(line, match, option))
            options.push_back(match[1]);
    }
    return options;
}

} // namespace

TEST(ManPage, ListsTheOptionsOfHelpInOrderWithTheProjectVersion)
{
    const std::string page = testsupport::ReadFile(VANTORO_SOURCE_DIR "/docs/nmos-host.1");
    ASSERT_NE("", page);
    const std::vector<std::string> help = HelpOptions(nmoshost::HelpText());
    ASSERT_GT(help.size(), 20u);
    EXPECT_EQ(help, testsupport::ManPageOptions(page));
    EXPECT_EQ(0u, page.find(".TH NMOS-HOST 1 \"")) << page.substr(0, 80);
    EXPECT_NE(std::string::npos, page.substr(0, page.find('\n')).find("\"nmos-host " VANTORO_VERSION "\""))
        << page.substr(0, page.find('\n'));
}
