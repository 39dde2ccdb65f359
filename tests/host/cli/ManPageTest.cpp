// The manual page (docs/nmos-host.1) was written once from --help: it must
// keep listing the options --help lists, in the same order, and carry the
// project's version.

#include "host/cli/Options.h"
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

// The same from the page's OPTIONS section: the first long option of each
// .TP tag line, "\-\-device" read as "--device".
std::vector<std::string> PageOptions(const std::string& page)
{
    std::vector<std::string> options;
    const std::size_t begin = page.find("\n.SH OPTIONS\n");
    const std::size_t end = page.find("\n.SH ", begin + 1);
    std::istringstream lines(page.substr(begin, end - begin));
    const std::regex option(R"(\\fB(\\-\\-[a-z\\-]+)\\fR)");
    std::string line;
    bool tag = false;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (tag && std::regex_search(line, match, option))
            options.push_back(std::regex_replace(match[1].str(), std::regex(R"(\\-)"), "-"));
        tag = line == ".TP";
    }
    return options;
}

TEST(ManPage, ListsTheOptionsOfHelpInOrderWithTheProjectVersion)
{
    const std::string page = testsupport::ReadFile(VANTORO_SOURCE_DIR "/docs/nmos-host.1");
    ASSERT_NE("", page);
    const std::vector<std::string> help = HelpOptions(nmoshost::HelpText());
    ASSERT_GT(help.size(), 20u);
    EXPECT_EQ(help, PageOptions(page));
    EXPECT_EQ(0u, page.find(".TH NMOS-HOST 1 \"")) << page.substr(0, 80);
    EXPECT_NE(std::string::npos, page.substr(0, page.find('\n')).find("\"nmos-host " VANTORO_VERSION "\""))
        << page.substr(0, page.find('\n'));
}

} // namespace
