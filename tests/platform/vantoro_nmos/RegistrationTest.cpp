#include "tests/platform/vantoro_nmos/NodeFiles.h"
#include "tests/platform/vantoro_nmos/ResourceShapes.h"
#include "host/registry/RegistryStandIn.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace nodetest;
using nmoshost::DnsResponder;
using nmoshost::RegistryStandIn;
using Request = RegistryStandIn::Request;
using Clock = std::chrono::steady_clock;

// The time limits in the tests are worked out from this value and the 300 ms request timeout set
// in SetUp.
constexpr unsigned int kInterval = 100; // ms
const std::string kApi = "/x-nmos/registration/v1.3";
// Parents stand before their children. A type's position serves as its rank, so a list of posts is
// in order when the rank never goes down.
const std::vector<std::string> kOrder = {"node", "device", "source", "flow", "sender", "receiver"};

// The registration events of the process, in order.
struct Events {
    // The hook keeps a pointer to this object, so the object must stay where it is until the
    // destructor takes the hook away. A kind and its text are added under one lock, so the same
    // index in both vectors means the same event.
    Events()
    {
        sim::setRegistryHook([this](const sim::RegistryEvent& event) {
            std::lock_guard<std::mutex> lock(mutex);
            kinds.push_back(event.kind);
            texts.push_back(event.text);
            cv.notify_all();
        });
    }
    // Taken away before the mutex and the vectors are destroyed, as a later event would otherwise
    // write into a dead object.
    ~Events() { sim::setRegistryHook(nullptr); }
    // Counts from the construction or the last Clear, so an event that has already come satisfies
    // the wait at once. Gives false after five seconds.
    bool WaitFor(const std::string& kind, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5),
                           [&] { return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), kind)) >= count; });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        kinds.clear();
        texts.clear();
    }
    std::vector<std::string> Kinds()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return kinds;
    }
    // The text of the first event of that kind, or an empty string if there was none; a test below
    // uses the empty string to show that a move has not happened.
    std::string TextOf(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i] == kind)
                return texts[i];
        return std::string();
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> kinds;
    std::vector<std::string> texts;
};

// The heartbeat callback's answers.
struct Beats {
    // The callback is a plain function, so the object comes back through the user pointer. It has
    // to outlive the node, which is why the tests declare their Beats before the node.
    static void Record(bool ok, void* user)
    {
        auto* self = static_cast<Beats*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->values.push_back(ok);
        self->cv.notify_all();
    }
    // Looks at the newest answer, not at the whole history: an earlier true does not count once a
    // false has followed it.
    bool WaitForLast(bool value)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return !values.empty() && values.back() == value; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values.size();
    }
    // from is an earlier result of Count(). Answers are added and never removed, so it can't lie
    // beyond the end.
    size_t FalseSince(size_t from)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(values.begin() + static_cast<std::ptrdiff_t>(from), values.end(), false));
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<bool> values;
};

// Counts by the start of the path: "/health/" covers the heartbeats of any node, and kApi alone
// covers every path of the API. A path shorter than the prefix doesn't match.
size_t Count(const std::vector<Request>& requests, const std::string& method, const std::string& prefix)
{
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [&](const Request& r) {
        return r.method == method && r.path.compare(0, prefix.size(), prefix) == 0;
    }));
}

// One full registration: 12 resources (the node, one device, three sources,
// three flows, three senders, one receiver; inputs and outputs are not
// IS-04 resources).
constexpr size_t kResources = 12;

// The responder is a member, so it already has its port when SetUp passes that port to the
// options.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::RegistrationOptions options;
        options.enabled = true;
        options.heartbeatMilliseconds = kInterval;
        // A request gives up after 300 ms, which is three heartbeat intervals. The delays the
        // tests set, 600 and 1500 ms, are chosen to lie beyond it.
        options.timeoutMilliseconds = 300;
        options.dnsTimeoutMilliseconds = 300;
        options.dnsPort = static_cast<unsigned int>(dns.Port());
        sim::setRegistration(options);
        // A separate setting from the registry heartbeat above: this is the simulated one, which
        // the node runs on when it has no registry.
        sim::setHeartbeatInterval(10);
    }
    // Both settings belong to the process, so they are put back for the tests that run after this
    // one.
    void TearDown() override
    {
        sim::setRegistration(sim::RegistrationOptions());
        sim::setHeartbeatInterval(1000);
    }
    // Names the registry directly in the config, so no DNS query is needed to find it. Must be
    // called before the node is made from files.
    void UseRegistry(int port)
    {
        files.config["dns-sd"]["reg"] = {{"host", nullptr}, {"ip", "127.0.0.1"}, {"port", port},
                                         {"secure", false}, {"version", "v1.3"}};
    }
    // Replaces the whole "dns-sd" part, so no directly named registry is left beside it. The
    // responder's port is not in here; it comes from dnsPort in SetUp.
    void UseDnsSd()
    {
        files.config["dns-sd"] = {{"dns_ip", "127.0.0.1"}, {"domain_name", "studio.test"},
                                  {"enable_unicast", true}, {"enable_multicast", true}};
    }
    // Counts posts, not distinct resources: times = 2 would ask for 24 of them. One heartbeat is
    // asked for as well, but it may have come before the posts, as it does when the node moves to
    // another registry.
    static bool Registered(const std::vector<Request>& requests, size_t times = 1)
    {
        return Count(requests, "POST", kApi + "/resource") >= kResources * times &&
               Count(requests, "POST", kApi + "/health/") >= 1;
    }

    DnsResponder dns;
    Events events;
    NodeFiles files;
};

// Core members of every resource, and each kind's own, as the IS-04 v1.3
// schemas require them; links must name resources registered before.
void CheckBody(const Request& request, std::map<std::string, std::string>& seen)
{
    // Takes small letters only, a UUID version from 1 to 5 and the variant digits 8, 9, a and b.
    static const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    static const std::regex version("^[0-9]+:[0-9]+$");
    static const std::map<std::string, std::vector<std::string>> required = {
        {"node", {"href", "caps", "api", "services", "clocks", "interfaces"}},
        {"device", {"type", "node_id", "senders", "receivers", "controls"}},
        {"source", {"caps", "device_id", "parents", "clock_name", "format"}},
        {"flow", {"source_id", "device_id", "parents", "format", "media_type"}},
        {"sender", {"flow_id", "transport", "device_id", "manifest_href", "interface_bindings", "subscription"}},
        {"receiver", {"device_id", "transport", "interface_bindings", "subscription", "format", "caps"}}};
    static const std::map<std::string, std::vector<std::string>> links = {
        {"device", {"node_id"}}, {"source", {"device_id"}}, {"flow", {"source_id", "device_id"}},
        {"sender", {"flow_id", "device_id"}}, {"receiver", {"device_id"}}};
    // An ASSERT here leaves this function, not the test that called it; the test is still marked
    // as failed.
    ASSERT_TRUE(request.body.is_object()) << request.path;
    const std::string type = request.body.at("type");
    const json& data = request.body.at("data");
    // Guards the lookups with at() below, which would throw for an unknown type.
    ASSERT_TRUE(required.count(type)) << type;
    EXPECT_TRUE(std::regex_match(data.at("id").get<std::string>(), uuid)) << data.dump();
    EXPECT_TRUE(std::regex_match(data.at("version").get<std::string>(), version)) << data.dump();
    EXPECT_TRUE(data.at("label").is_string());
    EXPECT_TRUE(data.at("description").is_string());
    EXPECT_TRUE(data.at("tags").is_object());
    for (const std::string& key : required.at(type))
        EXPECT_TRUE(data.contains(key)) << type << " lacks " << key;
    // A node has no entry in links, as it stands at the top. For the others each linked id must
    // have been posted earlier; that it exists is checked, not its type.
    if (links.count(type)) {
        for (const std::string& key : links.at(type)) {
            EXPECT_TRUE(seen.count(data.at(key).get<std::string>())) << type << "." << key << " names nothing before";
        }
    }
    static const std::map<std::string, shapes::Faults (*)(const json&)> shape = {
        {"node", &shapes::Node},     {"device", &shapes::Device}, {"source", &shapes::Source},
        {"flow", &shapes::Flow},     {"sender", &shapes::Sender}, {"receiver", &shapes::Receiver}};
    EXPECT_EQ(shapes::Joined(shape.at(type)(data)), "") << data.dump();
    // Added after the link check, so a resource that names itself as its parent is still reported.
    seen[data.at("id")] = type;
}

TEST_F(Registration, ConfiguredRegistryGetsEveryResourceInOrderThenHeartbeatsAndDeletesOnStop)
{
    RegistryStandIn registry;
    UseRegistry(registry.Port());
    Beats beats;
    {
        // The inner block ends the node's life before the requests are read, while the registry
        // and beats, which the node uses, live on around it. ConfiguredNode is used here because
        // the callback has to be set before the start.
        ConfiguredNode configured(files);
        ASSERT_TRUE(configured.finished);
        configured.node->setHeartbeatCallback(&Beats::Record, &beats);
        // The start gets its own thread because it holds its caller while the node runs; after the
        // stop that thread can be joined.
        std::thread runner([&] { vantoro::nmos::nmos_node_start(configured.node); });
        // Five heartbeats give four gaps to average over further down.
        ASSERT_TRUE(registry.WaitFor([](const std::vector<Request>& r) {
            return Count(r, "POST", kApi + "/health/") >= 5;
        }));
        EXPECT_TRUE(beats.WaitForLast(true));
        const json state = sim::state(configured.node);
        EXPECT_EQ(state["registry"]["mode"], "configured");
        EXPECT_EQ(state["registry"]["url"], "http://127.0.0.1:" + std::to_string(registry.Port()) + kApi);
        EXPECT_EQ(state["registry"]["registered"], true);

        vantoro::nmos::nmos_node_stop(configured.node);
        runner.join();
        vantoro::nmos::nmos_node_wait(configured.node);
    }

    // The node is gone by now, so this copy is complete, deletions included.
    const std::vector<Request> requests = registry.Requests();
    std::vector<Request> posts;
    std::vector<Clock::time_point> beatsAt;
    std::string nodeId;
    for (const Request& request : requests) {
        if (request.method == "POST" && request.path == kApi + "/resource")
            posts.push_back(request);
        if (request.method == "POST" && request.path.rfind(kApi + "/health/nodes/", 0) == 0)
            beatsAt.push_back(request.at);
    }
    // Exactly one post for each resource: a repeated one would fail here too.
    ASSERT_EQ(posts.size(), kResources);
    std::map<std::string, std::string> seen;
    size_t rank = 0;
    for (const Request& post : posts) {
        CheckBody(post, seen);
        // For example node 0, device 1 and three sources at 2 are in order; a device after a
        // source would give 1 where at least 2 is due. Equal ranks are fine. A type that is not in
        // kOrder gets 6.
        const size_t at = static_cast<size_t>(
            std::find(kOrder.begin(), kOrder.end(), post.body["type"].get<std::string>()) - kOrder.begin());
        EXPECT_GE(at, rank) << "out of order: " << post.body["type"];
        rank = at;
    }
    nodeId = posts.front().body["data"]["id"];
    EXPECT_EQ(posts.front().body["type"], "node");
    // Heartbeats name the node and come at the interval.
    ASSERT_GE(beatsAt.size(), 5u);
    for (const Request& request : requests) {
        if (request.path.rfind(kApi + "/health/", 0) == 0) {
            EXPECT_EQ(request.path, kApi + "/health/nodes/" + nodeId);
        }
    }
    // Five heartbeats that span 400 ms have four gaps, so the mean is 100 ms. The mean evens out
    // single late ones, and the upper bound of 300 ms leaves room for a busy machine.
    const double mean = std::chrono::duration<double, std::milli>(beatsAt.back() - beatsAt.front()).count() /
                        static_cast<double>(beatsAt.size() - 1);
    EXPECT_GE(mean, kInterval * 0.8);
    EXPECT_LE(mean, kInterval * 3.0);
    // Stop: every resource deleted, children before parents, the node last.
    std::vector<std::string> deleted;
    for (const Request& request : requests)
        if (request.method == "DELETE")
            deleted.push_back(request.path);
    ASSERT_EQ(deleted.size(), kResources);
    // Deletion runs against the order of registration, so the last kind posted, the receiver, goes
    // first.
    EXPECT_EQ(deleted.front().rfind(kApi + "/resource/receivers/", 0), 0u) << deleted.front();
    EXPECT_EQ(deleted.back(), kApi + "/resource/nodes/" + nodeId);
    EXPECT_TRUE(registry.Resources().empty());
    // The stop is reported to the callback as a last false. Read without the lock, as the node has
    // ended and no longer calls it.
    EXPECT_FALSE(beats.values.back());
    const std::vector<std::string> kinds = events.Kinds();
    EXPECT_EQ(kinds.front(), "found");
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "registered"), kinds.end());
    EXPECT_EQ(kinds.back(), "deleted");
}

TEST_F(Registration, A404HeartbeatReRegistersEverythingInOrder)
{
    RegistryStandIn registry;
    UseRegistry(registry.Port());
    RunningNode running(files);
    ASSERT_TRUE(registry.WaitFor([](const std::vector<Request>& r) { return Registered(r); }));
    // Cleared before the registry forgets, so that the posts found below can't be those of the
    // first registration. The next heartbeat then names a node the registry no longer has and is
    // answered with a 404.
    registry.ClearRequests();
    registry.Forget();
    // This event marks the end of the new registration, so the requests copied below hold all of
    // it.
    ASSERT_TRUE(events.WaitFor("re_registered"));
    // After the heartbeat that met the 404 (it may have been under way when
    // the requests were cleared): everything, in order.
    const std::vector<Request> requests = registry.Requests();
    // What comes before the node's own post is left out, as the registration starts with that
    // post.
    auto node = std::find_if(requests.begin(), requests.end(), [](const Request& r) {
        return r.path == kApi + "/resource" && r.body.is_object() && r.body["type"] == "node";
    });
    ASSERT_NE(node, requests.end());
    std::vector<Request> again(node, requests.end());
    std::map<std::string, std::string> seen;
    size_t rank = 0;
    size_t posts = 0;
    for (const Request& post : again) {
        // Heartbeats may stand among the posts and are passed over.
        if (post.path != kApi + "/resource")
            continue;
        ++posts;
        CheckBody(post, seen);
        const size_t at = static_cast<size_t>(
            std::find(kOrder.begin(), kOrder.end(), post.body["type"].get<std::string>()) - kOrder.begin());
        EXPECT_GE(at, rank) << "out of order: " << post.body["type"];
        rank = at;
    }
    EXPECT_EQ(posts, kResources);
    // The count above shows what was sent; this shows that the registry took it all.
    EXPECT_TRUE(registry.WaitForResources([](const std::map<std::string, json>& r) { return r.size() == kResources; }));
    const std::vector<std::string> kinds = events.Kinds();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "heartbeat_failed"), kinds.end());
}

TEST_F(Registration, DnsSdPicksTheBestUsableRegistryFailsOverByPriorityAndBack)
{
    auto best = std::make_unique<RegistryStandIn>();
    RegistryStandIn second;
    RegistryStandIn unusable; // offers only v1.2, or asks for authorization
    const int bestPort = best->Port();
    UseDnsSd();
    // A lower number is a better priority. The two unusable entries have 0 and would win if the
    // version and the authorization were not looked at first. "second" is added before "best", so
    // picking by the order of the entries would give the wrong one.
    dns.AddRegistry("studio.test", "old", unusable.Port(), "0", "v1.0,v1.2");
    dns.AddRegistry("studio.test", "auth", unusable.Port(), "0", "v1.3", "true");
    dns.AddRegistry("studio.test", "second", second.Port(), "20");
    dns.AddRegistry("studio.test", "best", bestPort, "10");
    Beats beats;
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    configured.node->setHeartbeatCallback(&Beats::Record, &beats);
    std::thread runner([&] { vantoro::nmos::nmos_node_start(configured.node); });

    ASSERT_TRUE(best->WaitFor([](const std::vector<Request>& r) { return Registered(r); }));
    EXPECT_NE(events.TextOf("found").find("best.", 0), std::string::npos) << events.TextOf("found");
    // The event's text names the candidates in the order they will be tried, so their positions in
    // the text show the ranking.
    EXPECT_LT(events.TextOf("found").find("best."), events.TextOf("found").find("second."));
    EXPECT_EQ(events.TextOf("found").find("old."), std::string::npos);
    EXPECT_EQ(events.TextOf("found").find("auth."), std::string::npos);

    // The best one goes: the node asks the next one first with a heartbeat
    // (it does not know the node) and registers everything there.
    best->Stop();
    const Clock::time_point lost = Clock::now();
    EXPECT_TRUE(beats.WaitForLast(false));
    // Up to 100 ms until the next heartbeat, 300 ms for a request to time out and 200 ms to spare
    // make 600 ms.
    EXPECT_LT(Clock::now() - lost, std::chrono::milliseconds(kInterval + 300 + 200));
    ASSERT_TRUE(second.WaitFor([](const std::vector<Request>& r) { return Registered(r); }));
    // The first request the second registry ever gets is a heartbeat, so nothing was sent to it
    // while the best one was in use.
    EXPECT_EQ(second.Requests().front().path.rfind(kApi + "/health/nodes/", 0), 0u);
    EXPECT_TRUE(events.WaitFor("failed_over"));
    EXPECT_TRUE(beats.WaitForLast(true));
    EXPECT_EQ(sim::state(configured.node)["registry"]["url"],
              "http://127.0.0.1:" + std::to_string(second.Port()) + kApi);

    // It comes back empty while the second still answers: the node asks it
    // within a few heartbeats, registers everything there and stays
    // registered throughout; the second gets no more heartbeats.
    const size_t beatsBefore = beats.Count();
    best = std::make_unique<RegistryStandIn>(bestPort);
    ASSERT_TRUE(best->WaitFor([](const std::vector<Request>& r) { return Registered(r); }, std::chrono::seconds(8)));
    ASSERT_TRUE(events.WaitFor("failed_back"));
    EXPECT_NE(events.TextOf("failed_back").find("re-registered " + std::to_string(kResources) + " resources"),
              std::string::npos)
        << events.TextOf("failed_back");
    EXPECT_EQ(best->Requests().front().path.rfind(kApi + "/health/nodes/", 0), 0u);
    EXPECT_EQ(sim::state(configured.node)["registry"]["url"], "http://127.0.0.1:" + std::to_string(bestPort) + kApi);
    // Taken after the move is over, then compared once the best has at least four heartbeats: a
    // node that kept both registries informed would have raised it by then.
    const size_t secondBeats = Count(second.Requests(), "POST", kApi + "/health/");
    ASSERT_TRUE(best->WaitFor([](const std::vector<Request>& r) { return Count(r, "POST", kApi + "/health/") >= 4; }));
    EXPECT_EQ(Count(second.Requests(), "POST", kApi + "/health/"), secondBeats);
    // Left to expire there, not deleted.
    EXPECT_EQ(Count(second.Requests(), "DELETE", kApi), 0u);
    // beatsBefore was read before the better registry came back, so this covers the whole move:
    // the callback heard of no failure.
    EXPECT_EQ(beats.FalseSince(beatsBefore), 0u);
    EXPECT_EQ(unusable.Requests().size(), 0u);

    vantoro::nmos::nmos_node_stop(configured.node);
    runner.join();
    vantoro::nmos::nmos_node_wait(configured.node);
}

// The best one only stops answering in time: the node fails over, and once
// the best answers again it still holds the node, so the move back is a
// heartbeat, with no POST; the heartbeat callback stays true across it.
TEST_F(Registration, BackToTheBetterRegistryThatStillHoldsTheNodeWithoutRegisteringAgain)
{
    RegistryStandIn best;
    RegistryStandIn second;
    UseDnsSd();
    dns.AddRegistry("studio.test", "second", second.Port(), "20");
    dns.AddRegistry("studio.test", "best", best.Port(), "10");
    Beats beats;
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    configured.node->setHeartbeatCallback(&Beats::Record, &beats);
    std::thread runner([&] { vantoro::nmos::nmos_node_start(configured.node); });

    ASSERT_TRUE(best.WaitFor([](const std::vector<Request>& r) { return Registered(r); }));
    // The registry still takes requests and keeps its resources; the node just stops waiting for
    // the answers. That is the difference from stopping it.
    best.SetDelay(std::chrono::milliseconds(600)); // longer than the 300 ms timeout
    ASSERT_TRUE(events.WaitFor("failed_over"));
    ASSERT_TRUE(second.WaitFor([](const std::vector<Request>& r) { return Registered(r); }));
    EXPECT_TRUE(beats.WaitForLast(true));
    const size_t beatsBefore = beats.Count();
    // Posts counted while the node is with the second registry. The number must be the same after
    // the return, which shows that nothing was registered again.
    const size_t bestPosts = Count(best.Requests(), "POST", kApi + "/resource");
    best.SetDelay(std::chrono::milliseconds(0));

    ASSERT_TRUE(events.WaitFor("failed_back"));
    EXPECT_NE(events.TextOf("failed_back").find("it still holds the node"), std::string::npos)
        << events.TextOf("failed_back");
    // Three more heartbeats after the move give a needless registration time to show up before the
    // posts are counted.
    const size_t bestBeats = Count(best.Requests(), "POST", kApi + "/health/");
    ASSERT_TRUE(best.WaitFor([&](const std::vector<Request>& r) {
        return Count(r, "POST", kApi + "/health/") >= bestBeats + 3;
    }));
    EXPECT_EQ(Count(best.Requests(), "POST", kApi + "/resource"), bestPosts);
    EXPECT_EQ(best.Resources().size(), kResources);
    EXPECT_EQ(sim::state(configured.node)["registry"]["url"],
              "http://127.0.0.1:" + std::to_string(best.Port()) + kApi);
    EXPECT_EQ(beats.FalseSince(beatsBefore), 0u);

    // Stopping deletes from the registry in use only.
    vantoro::nmos::nmos_node_stop(configured.node);
    runner.join();
    vantoro::nmos::nmos_node_wait(configured.node);
    // The best registry is the one in use at the stop, so it is emptied, while the second has had
    // no DELETE.
    EXPECT_TRUE(best.Resources().empty());
    EXPECT_EQ(Count(second.Requests(), "DELETE", kApi), 0u);
}

// A better registry that answers the look (404) but cannot take the node
// (500): the node stays where it is, still knowing what that registry holds,
// so a change there is one POST, not everything again; once the better one
// takes registrations, the node moves.
TEST_F(Registration, ABetterRegistryThatCannotTakeTheNodeLeavesItWhereItWas)
{
    RegistryStandIn best;
    RegistryStandIn second;
    UseDnsSd();
    dns.AddRegistry("studio.test", "second", second.Port(), "20");
    dns.AddRegistry("studio.test", "best", best.Port(), "10");
    Beats beats;
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    configured.node->setHeartbeatCallback(&Beats::Record, &beats);
    std::thread runner([&] { vantoro::nmos::nmos_node_start(configured.node); });

    ASSERT_TRUE(best.WaitFor([](const std::vector<Request>& r) { return Registered(r); }));
    best.SetDelay(std::chrono::milliseconds(600));
    ASSERT_TRUE(second.WaitFor([](const std::vector<Request>& r) { return Registered(r); }));
    EXPECT_TRUE(beats.WaitForLast(true));
    const size_t beatsBefore = beats.Count();
    // Refusing posts and forgetting the node are set before the delay is lifted, so that from its
    // first timely answer the registry has no such node and can't take it. In another order the
    // node could move back before the test is ready.
    best.SetPostStatus(500);
    best.Forget();
    best.SetDelay(std::chrono::milliseconds(0));
    best.ClearRequests();
    // Two refused posts show that the node has tried more than once, so its staying with the
    // second registry is not just a matter of time.
    ASSERT_TRUE(best.WaitFor([](const std::vector<Request>& r) { return Count(r, "POST", kApi + "/resource") >= 2; }));
    EXPECT_EQ(best.Requests().front().path.rfind(kApi + "/health/nodes/", 0), 0u);
    EXPECT_EQ(sim::state(configured.node)["registry"]["url"],
              "http://127.0.0.1:" + std::to_string(second.Port()) + kApi);

    second.ClearRequests();
    auto* sender = configured.node->getResourceWithName("video_sender_s");
    ASSERT_NE(sender, nullptr);
    sender->updateTags("location", {"truck"});
    sender->notifyChanged(true);
    // Waiting for three heartbeats gives further posts time to arrive, so the count of exactly one
    // below means that the rest was not sent again.
    ASSERT_TRUE(second.WaitFor([](const std::vector<Request>& r) { return Count(r, "POST", kApi + "/health/") >= 3; }));
    const std::vector<Request> posted = second.Matching("POST", kApi + "/resource");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted.front().body["data"]["tags"]["location"], json({"truck"}));
    // An empty text means that there has been no such event so far.
    EXPECT_EQ(events.TextOf("failed_back"), "");
    EXPECT_EQ(beats.FalseSince(beatsBefore), 0u);

    // Ends the 500 answers, after which the node's next try succeeds.
    best.SetPostStatus(0);
    ASSERT_TRUE(events.WaitFor("failed_back"));
    EXPECT_TRUE(best.WaitForResources([](const std::map<std::string, json>& r) { return r.size() == kResources; }));
    EXPECT_EQ(beats.FalseSince(beatsBefore), 0u);

    vantoro::nmos::nmos_node_stop(configured.node);
    runner.join();
    vantoro::nmos::nmos_node_wait(configured.node);
}

TEST_F(Registration, AChangedResourceIsPostedAgainWithANewerVersionAndAnUnregisteredDeviceDeleted)
{
    RegistryStandIn registry;
    UseRegistry(registry.Port());
    RunningNode running(files);
    ASSERT_TRUE(registry.WaitFor([](const std::vector<Request>& r) { return Registered(r); }));
    auto* sender = running.node()->getResourceWithName("video_sender_s");
    ASSERT_NE(sender, nullptr);
    const std::vector<Request> first = registry.Matching("POST", kApi + "/resource");
    json before;
    // The sender is found among the first posts by its label, as its id is not known here. The
    // body is kept to compare id and version later.
    for (const Request& request : first)
        if (request.body["data"]["label"] == "s")
            before = request.body["data"];
    ASSERT_TRUE(before.is_object());
    // From here on the recorded posts are those caused by the change.
    registry.ClearRequests();

    sender->updateTags("location", {"truck"});
    sender->notifyChanged(true);
    // The count itself is the condition: any number above zero ends the wait.
    ASSERT_TRUE(registry.WaitFor([](const std::vector<Request>& r) { return Count(r, "POST", kApi + "/resource"); }));
    const std::vector<Request> again = registry.Matching("POST", kApi + "/resource");
    // One changed tag gives one post; the sender's flow, source and device are not sent again.
    ASSERT_EQ(again.size(), 1u);
    const json& after = again.front().body["data"];
    EXPECT_EQ(after["id"], before["id"]);
    EXPECT_EQ(after["tags"]["location"], json({"truck"}));
    // Compared as a pair of numbers, seconds first: 9:5 is older than 10:1, while as texts the
    // order would be the other way round.
    auto parse = [](const std::string& v) {
        return std::make_pair(std::stoll(v.substr(0, v.find(':'))), std::stoll(v.substr(v.find(':') + 1)));
    };
    EXPECT_GT(parse(after["version"]), parse(before["version"]));

    registry.ClearRequests();
    // Unregistering the device takes everything below it along, which leaves the node as the one
    // resource.
    static_cast<vantoro::nmos::Device*>(running.node()->getResourceWithName("device_d"))->unregister();
    ASSERT_TRUE(registry.WaitFor([](const std::vector<Request>& r) { return Count(r, "DELETE", kApi); }));
    EXPECT_EQ(registry.Requests().front().path.rfind(kApi + "/resource/receivers/", 0), 0u);
    // The node stays.
    EXPECT_TRUE(registry.WaitForResources([](const std::map<std::string, json>& r) { return r.size() == 1; }));
    // All but the node, so 12 - 1 = 11 deletions.
    EXPECT_EQ(registry.Matching("DELETE", kApi).size(), kResources - 1);
}

// A registry that answers slowly, with garbage or too much never stalls the
// node: its handlers still run at once, the heartbeat says false, the stop
// comes within the request timeouts.
TEST_F(Registration, AMisbehavingRegistryNeverBlocksTheNode)
{
    // A listener that answers every connection with junk and closes.
    const int junk = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one at bind; getsockname then writes it back
    // into address, where the "garbage" case reads it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(junk, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(junk, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(junk, 8);
    std::atomic<bool> stop{false};
    std::thread junkThread([&] {
        while (!stop) {
            // The wait ends after 20 ms without a connection, so the loop sees the stop flag soon.
            // A plain accept would hold the thread until somebody connects.
            pollfd fd{junk, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0)
                continue;
            const int client = ::accept(junk, nullptr, nullptr);
            const char text[] = "\x01\x02 not HTTP at all\r\n\r\n";
            (void)!::write(client, text, sizeof text);
            ::close(client);
        }
    });

    struct Case {
        const char* what;
        std::function<int(RegistryStandIn&)> setUp;
    };
    // 1500 ms is five times the request timeout, and 4u << 20 bytes are 4 MiB.
    const Case cases[] = {
        {"slow", [](RegistryStandIn& r) { r.SetDelay(std::chrono::milliseconds(1500)); return r.Port(); }},
        {"huge", [](RegistryStandIn& r) { r.SetHugeAnswer(4u << 20); return r.Port(); }},
        {"garbage", [&](RegistryStandIn&) { return static_cast<int>(ntohs(address.sin_port)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Otherwise a "registration_failed" left from the case before would satisfy the wait below
        // at once.
        events.Clear();
        RegistryStandIn registry;
        NodeFiles own;
        // Starts from a fresh config, so that nothing the last case wrote is carried over.
        files.config = own.config;
        UseRegistry(c.setUp(registry));
        Beats beats;
        ConfiguredNode configured(files);
        ASSERT_TRUE(configured.finished);
        configured.node->setHeartbeatCallback(&Beats::Record, &beats);
        vantoro::nmos::reference_system::CustomResourceHandler handler;
        // The handler agrees at once, so the time measured below is that of the node and not of
        // the handler.
        handler.deactivate = [](const vantoro::nmos::System::DeactivateResource&, void*) { return true; };
        vantoro::nmos::reference_system::addCustomResourceHandler(configured.node->system(), handler);
        std::thread runner([&] { vantoro::nmos::nmos_node_start(configured.node); });
        // The start runs on the other thread, so the node may not be running yet when this line is
        // reached.
        ASSERT_NE(sim::waitForRunningNode(2000), nullptr);
        const Clock::time_point asked = Clock::now();
        EXPECT_TRUE(sim::deactivate("video_sender_s", configured.node));
        // 200 ms is less than the 300 ms request timeout, so a call that had to wait for a request
        // to time out would be too late.
        EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(200));
        EXPECT_TRUE(events.WaitFor("registration_failed"));
        EXPECT_FALSE(sim::state(configured.node)["registry"]["registered"].get<bool>());

        const Clock::time_point stopping = Clock::now();
        vantoro::nmos::nmos_node_stop(configured.node);
        runner.join();
        vantoro::nmos::nmos_node_wait(configured.node);
        // Less than the 1500 ms of the slow registry, so the stop can't have waited for its
        // answer.
        EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(1000));
        std::lock_guard<std::mutex> lock(beats.mutex);
        // A misbehaving registry must not be taken for a good one even once, so there is no true
        // in the whole history.
        EXPECT_EQ(std::count(beats.values.begin(), beats.values.end(), true), 0);
    }
    // The thread reads this flag between its waits; the socket is closed after the join, when
    // nobody uses it any more.
    stop = true;
    junkThread.join();
    ::close(junk);
}

// Without a usable registry the node says why once and runs peer to peer
// on the simulated heartbeat; a browse that finds nothing says so.
TEST_F(Registration, WithoutARegistryTheNodeSaysWhyAndRunsPeerToPeer)
{
    struct Case {
        const char* what;
        json dnsSd;
        const char* kind;
        const char* text;
    };
    // The first three cases are settled by the config alone and end in "peer_to_peer". The last
    // one gives a real address and domain, so DNS is asked and the outcome is "not_found", with
    // the name that was looked up in the text.
    const Case cases[] = {
        {"multicast only", {{"enable_unicast", false}, {"enable_multicast", true}}, "peer_to_peer",
         "multicast DNS-SD is not simulated"},
        {"unicast auto", {{"enable_unicast", true}, {"dns_ip", "auto"}, {"domain_name", "auto"}}, "peer_to_peer",
         "\"auto\""},
        {"reg without port", {{"reg", {{"ip", "127.0.0.1"}, {"port", 0}}}}, "peer_to_peer", "no usable ip and port"},
        {"nothing advertised",
         {{"enable_unicast", true}, {"dns_ip", "127.0.0.1"}, {"domain_name", "empty.test"}}, "not_found",
         "_nmos-register._tcp.empty.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole part, so no setting of the case before stays in it. The node reads it
        // when it is made in the next line.
        files.config["dns-sd"] = c.dnsSd;
        RunningNode running(files);
        ASSERT_TRUE(running.node()->isRunning());
        ASSERT_TRUE(events.WaitFor(c.kind));
        EXPECT_NE(events.TextOf(c.kind).find(c.text), std::string::npos) << events.TextOf(c.kind);
        // Lets the next case wait for its own event, as three of the four share the same kind.
        events.Clear();
    }
    // The last case is the one that points at the responder, so this shows that its "not_found"
    // came from a query really made.
    EXPECT_GT(dns.Queries(), 0);
}

} // namespace
