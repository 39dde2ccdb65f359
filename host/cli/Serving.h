#pragma once

// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

// --serve: the node's HTTP APIs for real clients, each changing request an
// "http" event, and the wait for SIGINT, SIGTERM or --serve-for.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

namespace nmoshost {

class EventWriter;
struct Options;

class HttpSteps {
public:
    // Asks the simulated node for its APIs as the options say and installs
    // its request hook. writer must outlive the object; destroy it only
    // once the node is gone.
    HttpSteps(EventWriter& writer, const Options& options);
    ~HttpSteps();
    HttpSteps(const HttpSteps&) = delete;
    HttpSteps& operator=(const HttpSteps&) = delete;

    // Host thread, once the set-up is done: the "serving" event and the
    // address on err; false (with why on err) when the node does not serve.
    bool Announce(std::FILE* err);
    // Host thread, after the last step: each request from now on is a step
    // of its own, numbered on from lastStep.
    void StepsFrom(std::size_t lastStep);
    // Any thread: the "http" events so far, and how many of them the node
    // accepted (answered 2xx). The node reports only the requests that may
    // change something (PATCH, POST, PUT, DELETE), not its reads.
    std::size_t Requests() const { return m_requests.load(); }
    std::size_t Accepted() const { return m_accepted.load(); }
    // "http: ..." of the run's summary line.
    std::string SummaryText() const;

private:
    // HTTP server thread, no library lock held; does not throw. A request
    // holds m_requestMutex from its first report to its second, so the
    // requests' events do not interleave.
    void OnRequest(bool done, const char* method, const char* path, int status);

    EventWriter& m_writer;
    const std::string m_address;
    const int m_port;
    std::mutex m_requestMutex;
    std::mutex m_stepMutex;
    bool m_ownSteps = false;
    std::size_t m_nextStep = 0;
    std::atomic<std::size_t> m_requests{0};
    std::atomic<std::size_t> m_accepted{0};
};

// Blocks SIGINT and SIGTERM in this thread and every thread it starts, so
// that WaitForStop receives them; call before any thread exists.
void HoldStopSignals();
// Waits for SIGINT or SIGTERM, or for seconds (0: no limit); returns the
// signal, or 0 when the time ran out.
int WaitForStop(unsigned int seconds);

} // namespace nmoshost
