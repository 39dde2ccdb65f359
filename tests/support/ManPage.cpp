/*
 * Extracts long option names from roff source by cutting out the OPTIONS section and scanning it
 * line by line.
 */
#include "tests/support/ManPage.h"

#include <regex>
#include <sstream>

namespace testsupport {

std::vector<std::string> ManPageOptions(const std::string& page)
{
    std::vector<std::string> options;
    const std::size_t begin = page.find("\n.SH OPTIONS\n");
    if (begin == std::string::npos)
        return options;
    // Starts one past begin, or the search would find the OPTIONS heading itself.
    const std::size_t end = page.find("\n.SH ", begin + 1);
    std::istringstream lines(page.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    const std::regex option(R"(\\fB(\\-\\-[a-z\\-]+)\\fR)");
    std::string line;
    bool tag = false;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (tag && std::regex_search(line, match, option))
            options.push_back(std::regex_replace(match[1].str(), std::regex(R"(\\-)"), "-"));
        // Set after the check, so only the line directly following .TP is searched.
        tag = line == ".TP";
    }
    return options;
}

} // namespace testsupport
