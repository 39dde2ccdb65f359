// docs/operations.md against the code: every lock, member and file it names
// exists, each operation is defined in the file its row names first, and
// every operation of Nmos::NmosBroadcaster has a row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kRoot = VANTORO_SOURCE_DIR;
const char* const kInterfaceHeader = "platform/nmos_host/include/Nmos/NmosBroadcaster.h";
// Where the operations, their locks and the platform's names are declared.
const char* const kCodeFolders[] = {"plugin", "model", "config", "connection", "runtime", "logging", "platform"};

// Empty when the file cannot be read.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& relative)
{
    return std::ifstream(kRoot + "/" + relative).good();
}

// A name the comments give is no proof the code has it.
std::string WithoutComments(const std::string& code)
{
    static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
    return std::regex_replace(code, comments, " ");
}

// Every .h and .cpp of the code folders, comments removed, as one text.
const std::string& Code()
{
    static const std::string code = [] {
        std::string all;
        for (const char* folder : kCodeFolders)
            for (const auto& entry : std::filesystem::recursive_directory_iterator(kRoot + "/" + folder)) {
                const std::string extension = entry.path().extension().string();
                if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
                    all += WithoutComments(ReadText(entry.path().string())) + "\n";
            }
        return all;
    }();
    return code;
}

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

const std::set<std::string>& Identifiers()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> found;
        const std::string& code = Code();
        for (std::size_t i = 0; i < code.size();) {
            if (!IsWordChar(code[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < code.size() && IsWordChar(code[end]))
                ++end;
            found.insert(code.substr(i, end - i));
            i = end;
        }
        return found;
    }();
    return names;
}

// Declared as a lock: "std::mutex m_devicesMutex;", "SpinningMutex g_logMutex;",
// "std::mutex& mutex()".
bool DeclaredAsMutex(const std::string& name, bool function)
{
    static const std::regex type(R"(\w*[Mm]utex[&\s]+$)");
    const std::string& code = Code();
    for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        if ((at > 0 && IsWordChar(code[at - 1])) || (after < code.size() && IsWordChar(code[after])))
            continue;
        std::size_t next = after;
        while (next < code.size() && std::isspace(static_cast<unsigned char>(code[next])))
            ++next;
        if (next == code.size() || code[next] != (function ? '(' : ';'))
            continue;
        const std::size_t from = at > 40 ? at - 40 : 0;
        if (std::regex_search(code.substr(from, at - from), type))
            return true;
    }
    return false;
}

std::vector<std::string> Backticked(const std::string& text)
{
    static const std::regex quoted("`([^`]+)`");
    std::vector<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it)
        names.push_back((*it)[1].str());
    return names;
}

std::vector<std::string> Cells(const std::string& row)
{
    std::vector<std::string> cells;
    std::istringstream in(row.substr(1));
    for (std::string cell; std::getline(in, cell, '|');)
        cells.push_back(cell);
    return cells;
}

// The rows of the table under the heading that begins with heading, without
// its header and rule.
std::vector<std::vector<std::string>> Table(const std::string& doc, const std::string& heading)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(doc);
    bool inSection = false;
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line.rfind("## " + heading, 0) == 0;
            continue;
        }
        if (!inSection || line.rfind("|", 0) != 0)
            continue;
        if (++seen > 2)
            rows.push_back(Cells(line));
    }
    return rows;
}

std::string FirstPath(const std::string& cell)
{
    static const std::regex path(R"([A-Za-z_]+(/[\w.]+)+\.(cpp|h))");
    std::smatch match;
    return std::regex_search(cell, match, path) ? match.str() : std::string();
}

// The operations of Nmos::NmosBroadcaster, in the header's order.
std::vector<std::string> InterfaceOperations()
{
    static const std::regex operation(R"(virtual\s+[^;{}()]*?\b(\w+)\s*\()");
    const std::string header = WithoutComments(ReadText(kRoot + "/" + kInterfaceHeader));
    std::vector<std::string> names;
    for (std::sregex_iterator it(header.begin(), header.end(), operation), end; it != end; ++it)
        if ((*it)[1] != "NmosBroadcaster")
            names.push_back((*it)[1].str());
    return names;
}

// What is wrong with the index, one line each; empty when it is true.
std::vector<std::string> CheckIndex(const std::string& doc)
{
    std::vector<std::string> problems;
    const std::set<std::string>& known = Identifiers();

    // Names: a qualified one by its last part; std:: is not ours to check.
    for (std::string name : Backticked(doc)) {
        if (name.rfind("std::", 0) == 0)
            continue;
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "()") == 0)
            name.resize(name.size() - 2);
        const std::size_t colons = name.rfind("::");
        if (colons != std::string::npos)
            name = name.substr(colons + 2);
        if (!std::regex_match(name, std::regex(R"([A-Za-z_]\w*)")))
            continue;
        if (!known.count(name))
            problems.push_back("`" + name + "` is not in the code");
    }

    static const std::regex path(R"([A-Za-z_]+(/[\w.]+)+\.(cpp|h|md))");
    for (std::sregex_iterator it(doc.begin(), doc.end(), path), end; it != end; ++it)
        if (!FileExists(it->str()))
            problems.push_back(it->str() + " does not exist");

    // A lock is declared as one: "std::mutex m_devicesMutex;", "std::mutex& mutex()".
    for (const auto& row : Table(doc, "Locks")) {
        const std::vector<std::string> names = row.empty() ? std::vector<std::string>() : Backticked(row[0]);
        if (names.empty())
            continue;
        std::string lock = names.front();
        const bool function = lock.size() > 2 && lock.compare(lock.size() - 2, 2, "()") == 0;
        if (function)
            lock.resize(lock.size() - 2);
        if (!DeclaredAsMutex(lock, function))
            problems.push_back("lock `" + lock + "` is not declared as a mutex");
    }

    // Each operation of a row is defined in the first file the row names.
    auto checkRows = [&](const std::vector<std::vector<std::string>>& rows, std::size_t nameCell,
                         std::set<std::string>& listed) {
        for (const auto& row : rows) {
            if (row.size() <= nameCell + 1)
                continue;
            const std::string file = FirstPath(row[nameCell + 1]);
            const std::string code = WithoutComments(ReadText(kRoot + "/" + file));
            std::vector<std::string> names = Backticked(row[nameCell]);
            if (row[nameCell].find("destructor") != std::string::npos)
                names.push_back("~VantoroNmosBroadcaster");
            for (const std::string& name : names) {
                listed.insert(name);
                const std::regex definition(R"((::|\w[\s*&]+))" + name + R"(\s*\([^;{]*\)[^;{]*\{)");
                if (!std::regex_search(code, definition))
                    problems.push_back(name + " is not defined in " + (file.empty() ? "<no file>" : file));
            }
        }
    };
    std::set<std::string> operations;
    std::set<std::string> entries;
    checkRows(Table(doc, "Host interface operations"), 1, operations);
    checkRows(Table(doc, "Callbacks and thread entries"), 0, entries);

    const std::vector<std::string> interface = InterfaceOperations();
    for (const std::string& operation : interface)
        if (!operations.count(operation))
            problems.push_back("operation " + operation + " has no row");
    for (const std::string& operation : operations)
        if (operation[0] != '~' && std::find(interface.begin(), interface.end(), operation) == interface.end())
            problems.push_back(operation + " is no operation of Nmos::NmosBroadcaster");
    return problems;
}

std::string Lines(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& problem : problems)
        text += problem + "\n";
    return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

const std::string& Doc()
{
    static const std::string doc = ReadText(kRoot + "/docs/operations.md");
    return doc;
}

TEST(OperationIndex, MatchesTheCode)
{
    ASSERT_FALSE(Doc().empty());
    ASSERT_GE(InterfaceOperations().size(), 30u) << "the interface header no longer parses as expected";
    EXPECT_EQ("", Lines(CheckIndex(Doc())));
}

// The check itself: each kind of drift it is there for is reported.
TEST(OperationIndex, ReportsEachKindOfDrift)
{
    struct Drift {
        const char* from;
        const char* to;
        const char* problem;
    };
    const Drift drifts[] = {
        {"| `m_devicesMutex` |", "| `m_subscriptionMutex` |", "`m_subscriptionMutex` is not in the code"},
        {"| `m_beatMutex` |", "| `m_beats` |", "lock `m_beats` is not declared as a mutex"},
        {"| 24 | `GetNmosStatus` | plugin/Lifecycle.cpp", "| 24 | `GetNmosStatus` | plugin/Lifecycle2.cpp",
         "plugin/Lifecycle2.cpp does not exist"},
        {"| 24 | `GetNmosStatus` | plugin/Lifecycle.cpp", "| 24 | `GetNmosStatus` | runtime/Ptp.cpp",
         "GetNmosStatus is not defined in runtime/Ptp.cpp"},
        {"| 27 | `UpdateAncVpid` |", "| 27 | UpdateAncVpid |", "operation UpdateAncVpid has no row"},
        {"| 34 | `SetNmosLogLevel` |", "| 34 | `SetNmosLogLevel`, `SetLogLevel` |",
         "SetLogLevel is no operation of Nmos::NmosBroadcaster"},
        {"| `Register` | plugin/Lifecycle.cpp", "| `Register` | plugin/InitializePlugin.cpp",
         "Register is not defined in plugin/InitializePlugin.cpp"},
    };
    for (const Drift& drift : drifts)
        EXPECT_NE(std::string::npos, Lines(CheckIndex(Replaced(Doc(), drift.from, drift.to))).find(drift.problem))
            << drift.problem;
}

} // namespace
