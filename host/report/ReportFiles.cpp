// nmos-host, report: the run as one self-contained HTML page (--report).

#include "host/report/Report.h"

#include "model/ConfigFileNames.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace nmoshost {

// Returns an entry for each name, in the order of ConfigFileNames, whether or not the file could
// be opened; the page can then say which ones were not written. An empty file counts as present.
// An empty configDir reads from the current directory.
std::vector<ReportFile> ReadConfigFiles(const std::string& configDir)
{
    std::vector<ReportFile> files;
    const std::string dir = configDir.empty() || configDir.back() == '/' ? configDir : configDir + "/";
    for (const std::string& name : Nmos::ConfigFileNames()) {
        ReportFile file;
        file.name = name;
        std::ifstream in(dir + name, std::ios::binary);
        if (in) {
            file.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            file.present = !in.bad();
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Tries the same temporary name WriteReport uses, so the directory is tested and a report already
// at path is left alone.
bool CanWriteReport(const std::string& path, std::string& error)
{
    const std::string temp = path + ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    std::fclose(out);
    std::remove(temp.c_str());
    return true;
}

bool WriteReport(const std::string& path, const std::string& html, std::string& error)
{
    const std::string temp = path + ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(html.data(), 1, html.size(), out) == html.size();
    // Saved at once, because fclose may change errno before the message is made.
    const int writeError = errno;
    // The file is closed whether or not the write succeeded. Buffered bytes may only reach the
    // disk here, so a full disk can show up as a failed close after a complete fwrite.
    if (std::fclose(out) != 0 || !written) {
        error = std::strerror(written ? errno : writeError);
        std::remove(temp.c_str());
        return false;
    }
    // Until this point an earlier report at path is untouched; the temporary file lies in the same
    // directory, so the rename stays on one file system.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool FinishReport(const std::string& path, const std::string& title, std::vector<Json> events,
                  const std::string& configDir, std::FILE* err)
{
    ReportInput report;
    report.title = title;
    report.events = std::move(events);
    report.files = ReadConfigFiles(configDir);
    std::string error;
    if (!WriteReport(path, RenderReport(report), error)) {
        std::fprintf(stderr, "nmos-host: cannot write the report %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    // Only the success line goes to err and is dropped when err is null; a failure is printed on
    // stderr in either case.
    if (err)
        std::fprintf(err, "nmos-host: report written to %s\n", path.c_str());
    return true;
}

} // namespace nmoshost
