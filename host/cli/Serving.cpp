// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

#include "host/cli/Serving.h"

#include "host/cli/Options.h"
#include "host/steps/Diagnostics.h"
#include "host/steps/EventWriter.h"
#include "vantoro/simulation.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace nmoshost {

namespace sim = vantoro::nmos::sim;

HttpSteps::HttpSteps(EventWriter& writer, const Options& options)
    : m_writer(writer), m_address(options.serveAddress), m_port(options.servePort)
{
    sim::HttpOptions http;
    http.enabled = true;
    http.address = options.serveAddress;
    http.port = options.servePort;
    sim::setHttp(http);
    sim::setHttpHook([this](const sim::HttpEvent& event) {
        OnRequest(event.done, event.method.c_str(), event.path.c_str(), event.status);
    });
}

HttpSteps::~HttpSteps()
{
    sim::setHttpHook(nullptr);
    sim::setHttp(sim::HttpOptions());
}

bool HttpSteps::Announce(std::FILE* err)
{
    const int port = sim::httpPort();
    if (port <= 0) {
        if (err)
            std::fprintf(err, "nmos-host: --serve: the node does not serve HTTP on %s port %d (see its diagnostic)\n",
                         m_address.c_str(), m_port);
        return false;
    }
    const std::string host = m_address.find(':') != std::string::npos ? "[" + m_address + "]" : m_address;
    const std::string url = "http://" + host + ":" + std::to_string(port) + "/";
    Json members = Json::object();
    members["url"] = url;
    members["address"] = m_address;
    members["port"] = port;
    m_writer.Event("serving", members);
    if (err)
        std::fprintf(err, "nmos-host: serving the Node API and the Connection API on %s\n", url.c_str());
    return true;
}

void HttpSteps::StepsFrom(std::size_t lastStep)
{
    std::lock_guard<std::mutex> lock(m_stepMutex);
    m_ownSteps = true;
    m_nextStep = lastStep;
}

void HttpSteps::OnRequest(bool done, const char* method, const char* path, int status)
{
    if (!done) {
        m_requestMutex.lock();
        {
            std::lock_guard<std::mutex> lock(m_stepMutex);
            if (m_ownSteps)
                m_writer.SetStep(++m_nextStep);
        }
        m_writer.Hold();
        return;
    }
    Json members = Json::object();
    members["method"] = method;
    members["path"] = path;
    members["status"] = status;
    ++m_requests;
    if (status >= 200 && status < 300)
        ++m_accepted;
    m_writer.Release("http", std::move(members));
    m_requestMutex.unlock();
}

std::string HttpSteps::SummaryText() const
{
    return HttpRequestsText(Requests(), Accepted());
}

void HoldStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStop(unsigned int seconds)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += seconds;
    for (;;) {
        timespec limit{1, 0};
        if (seconds) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            long long left = (end.tv_sec - now.tv_sec) * 1000000000LL + (end.tv_nsec - now.tv_nsec);
            if (left <= 0)
                return 0;
            limit = timespec{static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
        } else {
            limit = timespec{3600, 0};
        }
        const int signal = sigtimedwait(&set, nullptr, &limit);
        if (signal > 0)
            return signal;
    }
}

} // namespace nmoshost
