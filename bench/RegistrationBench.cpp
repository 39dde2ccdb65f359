// Registering a device of about 1,000 resources with a registry on
// loopback (the node's whole registration after a 404 heartbeat, from the
// heartbeat's failure to the last POST's answer), against the same POSTs
// of the same bodies, one after another on one reused handle of the same
// client library (libcurl), to the same registry.

#include "bench/BenchModel.h"
#include "XP/Printf.h"
#include "tests/soak/SampleDevice.h"
#include "vantoro/simulation.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace sim = vantoro::nmos::sim;
using Clock = std::chrono::steady_clock;

const std::string kApi = "/x-nmos/registration/v1.3";

// The registry: takes every POST (201), knows the node until Forget (then
// its heartbeat is answered 404), keeps the bodies of the first full
// registration.
struct Registry {
    Registry()
    {
        // The handler runs on the server's threads, so the flag and the bodies change under the
        // mutex, while the answer is built after it is released. One POST of whatever resource is
        // enough to make the node known again.
        server.Post(kApi + "/resource", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                known = true;
                // Once keep is off the list no longer grows, which lets BM_PlainPosts walk bodies
                // while its own POSTs pass through this handler; a push_back there could
                // reallocate the vector under the loop.
                if (keep)
                    bodies.push_back(request.body);
            }
            response.status = 201;
            response.set_content(request.body, "application/json");
        });
        server.Post(kApi + R"(/health/nodes/([0-9a-f-]+))", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mutex);
            response.status = known ? 200 : 404;
            response.set_content(R"({"health": "0"})", "application/json");
        });
        server.Delete(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
        // As registries answer: without Nagle delays.
        server.set_tcp_nodelay(true);
        // Binding comes before the thread starts, so the port the system picked is already known
        // to whoever builds the device's settings.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Holds the constructor until the server's loop runs, so the owner can connect, or stop
        // the server, from the moment it has the object.
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~Registry()
    {
        server.stop();
        thread.join();
    }
    void Forget()
    {
        std::lock_guard<std::mutex> lock(mutex);
        known = false;
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    bool known = false;
    bool keep = true;
    std::vector<std::string> bodies;
};

// The registration thread's events, timed as they come; the hook runs on
// that thread and does not throw.
struct Events {
    std::mutex mutex;
    std::condition_variable cv;
    // Overwritten by each failed heartbeat, so a measurement starts at the latest failure before
    // the registration that ends it.
    Clock::time_point failed;
    Clock::time_point done;
    // Counts first and repeated registrations alike: 1 after the start, 2 after the first Again.
    // Waiters compare this number, so a notification that came before they waited is not lost.
    long registrations = 0;
};

// A started node registered with the loopback registry, shared by both benchmarks. The constructor
// waits for the first registration, whose bodies the registry keeps; ready stays false when the
// set-up or that wait fails.
struct Registering {
    Registering()
    {
        // 83 of each kind: 996 sources, flows, senders and receivers, the
        // device and the node.
        soak::SampleDevice device(83);
        device.general.registry_mode = 1;
        device.general.ip = "127.0.0.1";
        device.general.port = static_cast<uint16_t>(registry.port);
        device.hasGeneral = true;
        // Installed before StartNmos so that the first registration is seen.
        sim::setRegistryHook([this](const sim::RegistryEvent& event) {
            std::lock_guard<std::mutex> lock(events.mutex);
            if (event.kind == "heartbeat_failed")
                events.failed = Clock::now();
            if (event.kind == "registered" || event.kind == "re_registered") {
                events.done = Clock::now();
                ++events.registrations;
                events.cv.notify_all();
            }
        });
        sim::RegistrationOptions options;
        options.enabled = true;
        // A short interval makes the node notice Forget soon. The wait for that heartbeat is not
        // in the result, which starts at the failure.
        options.heartbeatMilliseconds = 5;
        sim::setRegistration(options);
        broadcaster = Nmos::BroadcasterTestPeer::Make(dir.Path());
        if (dir.Path().empty() || !device.AddTo(*broadcaster) || !broadcaster->StartNmos())
            return;
        std::unique_lock<std::mutex> lock(events.mutex);
        ready = events.cv.wait_for(lock, std::chrono::seconds(30), [this] { return events.registrations > 0; });
        // Released before the registry's mutex is taken, so the two locks are not held together.
        lock.unlock();
        std::lock_guard<std::mutex> registryLock(registry.mutex);
        registry.keep = false;
    }
    ~Registering()
    {
        // The node stops while the registry still answers and the hook's target still exists; only
        // then is the hook, which captures this object, removed.
        if (broadcaster)
            broadcaster->StopNmos();
        sim::setRegistryHook(nullptr);
        sim::setRegistration(sim::RegistrationOptions());
    }

    // One registration of everything again; its time, or a negative one.
    double Again()
    {
        long before;
        {
            // The count is read before Forget, so even a registration that finishes before the
            // wait begins satisfies the predicate.
            std::lock_guard<std::mutex> lock(events.mutex);
            before = events.registrations;
        }
        registry.Forget();
        std::unique_lock<std::mutex> lock(events.mutex);
        if (!events.cv.wait_for(lock, std::chrono::seconds(30), [&] { return events.registrations > before; }))
            return -1;
        return std::chrono::duration<double>(events.done - events.failed).count();
    }

    // Members are destroyed in reverse order, so the broadcaster goes before its folder, the
    // events and the registry.
    Registry registry;
    Events events;
    bench::ScratchDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> broadcaster;
    bool ready = false;
};

Registering& Get()
{
    // Initialised before the node's static, so printing is already silenced when the node starts.
    static const XP::PrintHandler quiet = XP::SetPrintHandler([](const std::string&) {});
    (void)quiet;
    static Registering registering;
    return registering;
}

void BM_NodeRegistration(benchmark::State& state)
{
    Registering& r = Get();
    if (!r.ready)
        return state.SkipWithError("the node did not register");
    for (auto _ : state) {
        const double seconds = r.Again();
        if (seconds < 0)
            return state.SkipWithError("no re-registration");
        // Only the span from failure to completion counts: a heartbeat failing at 100 ms and a
        // registration done at 340 ms give 0.24 s, however long Again itself took.
        state.SetIterationTime(seconds);
    }
    state.counters["resources"] = static_cast<double>(r.registry.bodies.size());
}
BENCHMARK(BM_NodeRegistration)->UseManualTime()->Unit(benchmark::kMillisecond);

size_t Ignore(char*, size_t size, size_t count, void*)
{
    // libcurl takes a smaller count than it offered as a write error, and without a callback it
    // would print the answers to stdout.
    return size * count;
}

void BM_PlainPosts(benchmark::State& state)
{
    Registering& r = Get();
    if (!r.ready)
        return state.SkipWithError("the node did not register");
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // An empty value removes the header, so libcurl does not hold back a larger body to wait for a
    // 100 Continue.
    headers = curl_slist_append(headers, "Expect:");
    const std::string url = "http://127.0.0.1:" + std::to_string(r.registry.port) + kApi + "/resource";
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (const std::string& body : r.registry.bodies) {
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            // libcurl does not copy this data; the body stays in the registry's list throughout
            // the transfer.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Ignore);
            if (curl_easy_perform(curl) != CURLE_OK)
                return state.SkipWithError("a POST failed");
        }
        // One iteration is the whole set of bodies, to stand against one full registration by the
        // node.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
BENCHMARK(BM_PlainPosts)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
