// The --report page of a 10,000-resource device beside the plain JSON Lines
// run: nmos-host end to end both ways, the page's size, how long headless
// Chromium takes to load it, and how long its filter takes from a keystroke
// to the laid-out result.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Times whole child processes started through std::system, over one generated device
// configuration. The input files are built on first use and shared by every benchmark here, and
// each command line is put together before the timed loop, so neither cost is measured. The page
// written by the report run is what the browser run later loads. Paths to the host and its plug-in
// are derived from this executable's own location, so the working directory does not matter.
std::string BinDir()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating zero, so the string is built from the returned length; an error
    // gives an empty string.
    std::string exe(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

struct Files {
    std::string dir, device, scenario, page, config;
};

// 10 devices with 500 video senders and 500 video receivers each, two legs.
const Files& Scratch()
{
    static const Files files = [] {
        Files f;
        char pattern[] = "/tmp/vantoro-report-bench.XXXXXX";
        f.dir = ::mkdtemp(pattern);
        f.device = f.dir + "/device.json";
        f.scenario = f.dir + "/scenario.json";
        f.page = f.dir + "/page.html";
        f.config = f.dir + "/config/";
        nlohmann::json device;
        device["general"] = {{"label", "bench"},
                             {"redundant_interfaces", true},
                             {"interfaces",
                              {{{"name", "eth0"}, {"ip_address", "192.168.10.20"}},
                               {{"name", "eth1"}, {"ip_address", "192.168.20.20"}}}}};
        for (int d = 0; d < 10; ++d) {
            const std::string dev = "dev" + std::to_string(d);
            device["devices"].push_back({{"name", dev}, {"type", "generic"}});
            for (int i = 0; i < 500; ++i) {
                const std::string n = std::to_string(d * 500 + i);
                // Keeps both octets below 250: i = 499 gives "1.249". The addresses depend on i
                // alone and repeat for each device, while the labels run on from 0 to 4999.
                const std::string octets = std::to_string(i / 250) + "." + std::to_string(i % 250);
                nlohmann::json legs = {{{"destination_ip", "239.10." + octets}, {"destination_port", 5004}},
                                       {{"destination_ip", "239.20." + octets}, {"destination_port", 5004}}};
                device["video_senders"].push_back(
                    {{"device", dev}, {"label", "vs" + n}, {"legs", legs}, {"interface_bindings", {"eth0", "eth1"}}});
                device["video_receivers"].push_back(
                    {{"device", dev}, {"label", "vr" + n}, {"legs", legs}, {"interface_bindings", {"eth0", "eth1"}}});
            }
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any child process reads it.
        std::ofstream(f.device) << device.dump();
        std::ofstream(f.scenario) << "[]";
        return f;
    }();
    return files;
}

std::string HostCommand(bool report)
{
    const Files& f = Scratch();
    const std::string bin = BinDir();
    return bin + "/nmos-host -q --plugin " + bin + "/../lib/libvantoro_plugin_testing.so --config-dir " + f.config +
           " --device " + f.device + " --scenario " + f.scenario +
           (report ? " --report " + f.page : std::string()) + " > /dev/null";
}

void Run(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        // system blocks until the shell ends, so one iteration spans the command's whole life.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
}

void BM_NmosHost10k_JsonLines(benchmark::State& state) { Run(state, HostCommand(false)); }

void BM_NmosHost10k_Report(benchmark::State& state)
{
    Run(state, HostCommand(true));
    struct stat page {};
    // Decimal megabytes: 25,000,000 bytes are reported as 25.
    if (::stat(Scratch().page.c_str(), &page) == 0)
        state.counters["page_mb"] = static_cast<double>(page.st_size) / 1e6;
}

// The page of the 10,000 resources, written by the report benchmark or here.
bool HavePage(benchmark::State& state)
{
    struct stat page {};
    if (::stat(Scratch().page.c_str(), &page) == 0 || std::system(HostCommand(true).c_str()) == 0)
        return true;
    state.SkipWithError("no page");
    return false;
}

std::string Chromium()
{
    const char* chosen = std::getenv("VANTORO_CHROMIUM");
    return std::string(chosen ? chosen : "chromium-headless-shell") +
           " --headless --disable-gpu --disable-background-networking --disable-component-update --disable-sync"
           " --no-first-run" +
           std::string(::geteuid() == 0 ? " --no-sandbox" : "");
}

void BM_Chromium10kLoad(benchmark::State& state)
{
    const Files& f = Scratch();
    if (HavePage(state))
        Run(state, Chromium() + " --user-data-dir=" + f.dir + "/profile --dump-dom file://" + f.page +
                       " > /dev/null 2>&1");
}

// Loads the page in a frame, has its filter read the page's text (which the
// page does in slices once loaded, before anyone types), then types "vs4242"
// into the filter one key at a time and clears it; each time runs from
// setting the text to the layout that follows (forced by reading a size), so
// it holds the filter's script and the browser's style and layout work, not
// the paint.
const char kFilterPage[] = R"html(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<pre id="result">pending</pre><script>
var frame = document.createElement('iframe');
frame.style.width = '1280px'; frame.style.height = '900px';
frame.onload = function () {
  var d = frame.contentDocument, w = frame.contentWindow, input = d.getElementById('filter'), times = [];
  var type = function (text) {
    var t0 = w.performance.now();
    input.value = text;
    input.dispatchEvent(new w.Event('input'));
    void d.body.offsetHeight;
    times.push(w.performance.now() - t0);
  };
  type('');
  var index = times.pop();
  var word = 'vs4242';
  for (var i = 1; i <= word.length; ++i) type(word.slice(0, i));
  var count = d.getElementById('filter-count').textContent;
  type('');
  document.getElementById('result').textContent = JSON.stringify({index: index, times: times, count: count});
};
frame.src = 'page.html';
document.body.appendChild(frame);
</script></body></html>)html";

void BM_Chromium10kFilter(benchmark::State& state)
{
    const Files& f = Scratch();
    if (!HavePage(state))
        return;
    const std::string check = f.dir + "/filter.html";
    std::ofstream(check) << kFilterPage;
    const std::string command = Chromium() + " --allow-file-access-from-files --user-data-dir=" + f.dir +
                                "/profile --dump-dom file://" + check + " 2>/dev/null";
    double index = 0, worst = 0;
    for (auto _ : state) {
        std::string out;
        if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
            std::array<char, 65536> buffer{};
            std::size_t n = 0;
            while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
                out.append(buffer.data(), n);
            ::pclose(pipe);
        }
        const std::size_t at = out.find("<pre id=\"result\">");
        const std::size_t end = out.find("</pre>", at);
        const nlohmann::json result = at == std::string::npos || end == std::string::npos
                                          ? nlohmann::json()
                                          : nlohmann::json::parse(out.substr(at + 17, end - at - 17), nullptr, false);
        if (!result.is_object() || !result.contains("times") || result.at("times").empty() ||
            result.value("count", "") != "4 matches") {
            // vs4242's row, its two legs and the set-up's call that added it.
            state.SkipWithError(("the filter page gave no times or not 4 matches: " + out.substr(0, 400)).c_str());
            return;
        }
        const std::vector<double> times = result.at("times").get<std::vector<double>>();
        index = std::max(index, result.at("index").get<double>());
        worst = std::max(worst, *std::max_element(times.begin(), times.end()));
    }
    state.counters["filter_index_ms"] = index;
    state.counters["filter_key_ms"] = worst;
}

BENCHMARK(BM_NmosHost10k_JsonLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_NmosHost10k_Report)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Chromium10kLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Chromium10kFilter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
