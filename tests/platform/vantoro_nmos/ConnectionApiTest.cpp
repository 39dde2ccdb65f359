// The IS-05 Connection API of the simulated node, through a real HTTP
// client, with the plug-in's callbacks behind it: each activation reaches
// the host's subscribers.

#include "tests/platform/vantoro_nmos/HttpFixture.h"
#include "tests/platform/vantoro_nmos/ResourceShapes.h"

#include <arpa/inet.h>

#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace httptest {
namespace {

using ConnectionApi = HttpNodeTest;
using Status = Nmos::NmosBroadcaster::ResourceStatus_t;

// A UUID standing for the other end of the connection. It goes into receiver_id when a sender is
// patched and into sender_id when a receiver is, and it must have UUID form because the API
// answers 400 to anything else there, as the bad-request cases show.
const char kPeer[] = "3b8be755-08ff-452b-b217-c9151eb21193";

// Builds the path of one endpoint of one resource: Single("receivers", id, "staged") yields
// kConnection followed by "single/receivers/<id>/staged". No slash is put after kConnection, so
// that constant has to end in one. The id is not checked here, which lets the tests pass malformed
// ones on purpose.
std::string Single(const char* kind, const std::string& id, const char* what)
{
    return kConnection + "single/" + kind + "/" + id + "/" + what;
}

// Gives the TAI time that lies the given number of seconds ahead, as "<seconds>:<nanoseconds>",
// for use as the requested_time of an absolute activation. The clock must be TAI and not UTC,
// since the two differ by the leap seconds and the activation would otherwise be due at a
// different moment.
std::string TaiIn(double seconds)
{
    timespec now{};
    clock_gettime(CLOCK_TAI, &now);
    // The sum is made in whole nanoseconds so that a carry into the seconds comes out right: 100 s
    // and 800000000 ns plus 0.3 s is 101100000000 ns, which prints as "101:100000000". The
    // nanoseconds are not padded with zeros.
    const long long total = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec +
                            static_cast<long long>(seconds * 1e9);
    return std::to_string(total / 1000000000LL) + ":" + std::to_string(total % 1000000000LL);
}

// One row of the round-trip test. The sender flag repeats what collection says, so the two must
// agree: collection picks the URL, while sender picks the parameter names, the peer member and the
// list of the status record that is read.
struct Kind {
    const char* collection; // senders or receivers
    const char* label;
    bool sender;
};
// Each label must exist in its collection of the served node, and each stream must have two legs,
// because the test asks for exactly two elements in the constraints and in the status record.
const Kind kKinds[] = {{"senders", "vs", true},    {"senders", "as", true},    {"senders", "ds", true},
                       {"receivers", "vr", false}, {"receivers", "ar", false}, {"receivers", "dr", false}};

// Transport parameters for a two-leg stream, one object per leg in leg order. Each variant leaves
// one address at "auto", source_ip on the first leg of a sender and interface_ip on the second leg
// of a receiver, so that the caller can tell the resolved value in active from the one kept in
// staged.
json Params(bool sender)
{
    if (sender)
        return json::array({{{"destination_ip", "239.1.2.3"}, {"destination_port", 6000}, {"source_ip", "auto"}},
                            {{"destination_ip", "239.1.2.4"}, {"destination_port", 6002}}});
    return json::array({{{"multicast_ip", "239.1.2.3"}, {"destination_port", 6000}, {"source_ip", "10.0.0.1"}},
                        {{"multicast_ip", "239.1.2.4"}, {"destination_port", 6002}, {"interface_ip", "auto"}}});
}

// For each kind of stream this checks the endpoints before any change, activates with new
// parameters, compares the host's record with the active and staged endpoints and the Node API
// resource, and then deactivates. The rows share one node and one subscriber.
TEST_F(ConnectionApi, APatchRoundTripOfEachKindReachesTheHostsSubscriber)
{
    StartServing();
    testsupport::RecordingSubscriber subscriber(*b);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.label);
        const std::string id = ByLabel(kind.collection, kind.label)["id"];
        const json constraints = Get(Single(kind.collection, id, "constraints"));
        const json staged = Get(Single(kind.collection, id, "staged"));
        EXPECT_EQ("", shapes::Joined(shapes::Staged(staged, kind.sender, 2)));
        EXPECT_EQ("", shapes::Joined(shapes::Constraints(constraints, 2)));
        ASSERT_EQ(2u, constraints.size());
        // Every parameter that staged offers on a leg needs an entry in the constraints of the
        // same leg. The check runs in that direction only, so a constraint without a staged
        // parameter would not be noticed.
        for (size_t leg = 0; leg < 2; ++leg)
            for (auto it = staged["transport_params"][leg].begin(); it != staged["transport_params"][leg].end(); ++it)
                EXPECT_TRUE(constraints[leg].contains(it.key())) << it.key();
        EXPECT_EQ(json("urn:x-nmos:transport:rtp"), Get(Single(kind.collection, id, "transporttype")));

        // The subscriber goes on collecting over all six kinds, so the counts below are relative
        // to this one. For the second kind, for example, the first has already left two records,
        // an activation and a deactivation.
        const size_t before = subscriber.Info().size();
        json patch = {{"master_enable", true},
                      {"activation", {{"mode", "activate_immediate"}}},
                      {"transport_params", Params(kind.sender)}};
        // The member names the opposite side: a sender is told its receiver_id and a receiver its
        // sender_id.
        patch[kind.sender ? "receiver_id" : "sender_id"] = kPeer;
        const HttpResponse response = Http("PATCH", port, Single(kind.collection, id, "staged"), patch.dump());
        ASSERT_EQ(200, response.status) << response.body;
        const json answer = response.Json();
        EXPECT_EQ("activate_immediate", answer["activation"]["mode"]);
        EXPECT_TRUE(shapes::IsVersion(answer["activation"]["activation_time"])) << answer.dump();

        // The plug-in's Activation ran on a node thread, one record per leg.
        const std::vector<Status> info = subscriber.Info();
        // Read straight after the response with no waiting, so the test relies on an immediate
        // activation having reached the subscriber before the 200 is sent. One activation gives
        // one status record, and its legs are the elements of senders or receivers inside it.
        ASSERT_EQ(before + 1, info.size());
        const Status& status = info.back();
        EXPECT_EQ(kind.label, status.name);
        EXPECT_TRUE(status.active);
        EXPECT_EQ("activate_immediate", status.first_text);
        if (kind.sender) {
            // ASSERT and not EXPECT, because the lines below index both legs and would read past
            // the end of a shorter list.
            ASSERT_EQ(2u, status.senders.size());
            EXPECT_EQ("239.1.2.3", status.senders[0].destination_ip);
            EXPECT_EQ(6000, status.senders[0].destination_port);
            EXPECT_EQ("239.1.2.4", status.senders[1].destination_ip);
        } else {
            ASSERT_EQ(2u, status.receivers.size());
            EXPECT_EQ("239.1.2.3", status.receivers[0].multicast_ip);
            EXPECT_EQ("10.0.0.1", status.receivers[0].source_ip);
            EXPECT_EQ(6002, status.receivers[1].destination_port);
        }

        // Active holds the resolved values; staged keeps "auto" and resets
        // its activation.
        const json active = Get(Single(kind.collection, id, "active"));
        // The active endpoint has the same shape as the staged one, so the same checker serves for
        // both.
        EXPECT_EQ("", shapes::Joined(shapes::Staged(active, kind.sender, 2)));
        EXPECT_EQ(true, active["master_enable"]);
        EXPECT_EQ(kPeer, active[kind.sender ? "receiver_id" : "sender_id"]);
        // Staged is fetched again after the activation. Its mode must be null by now, although the
        // answer to the PATCH still showed "activate_immediate".
        const json after = Get(Single(kind.collection, id, "staged"));
        EXPECT_TRUE(after["activation"]["mode"].is_null());
        if (kind.sender) {
            EXPECT_EQ("192.168.1.10", active["transport_params"][0]["source_ip"]);
            EXPECT_EQ("auto", after["transport_params"][0]["source_ip"]);
            // The patch gave no RTCP port, so it follows the RTP port of that leg: 6000 + 1 =
            // 6001.
            EXPECT_EQ(6001, active["transport_params"][0]["rtcp_destination_port"]);
        } else {
            EXPECT_EQ("192.168.2.10", active["transport_params"][1]["interface_ip"]);
            EXPECT_EQ("auto", after["transport_params"][1]["interface_ip"]);
        }
        // The resource is looked up afresh because its subscription changes with the activation;
        // the copy used earlier for the id would still hold the old state.
        const json resource = ByLabel(kind.collection, kind.label);
        EXPECT_EQ(true, resource["subscription"]["active"]);
        EXPECT_EQ(kPeer, resource["subscription"][kind.sender ? "receiver_id" : "sender_id"]);

        // master_enable false reaches the plug-in's Deactivation.
        const HttpResponse off = Http("PATCH", port, Single(kind.collection, id, "staged"),
                                      R"({"master_enable": false, "activation": {"mode": "activate_immediate"}})");
        EXPECT_EQ(200, off.status) << off.body;
        // One record for the activation and one for the deactivation, hence before + 2. The ASSERT
        // also guards the call to back() on the next line.
        ASSERT_EQ(before + 2, subscriber.Info().size());
        EXPECT_FALSE(subscriber.Info().back().active);
        EXPECT_EQ(false, ByLabel(kind.collection, kind.label)["subscription"]["active"]);
    }
}

// A stream the device gave no address and no ports of its own.
template <class Record>
Record Unaddressed(const char* label)
{
    Record r = connectiontest::Stream<Record>(label);
    r.legs[0] = connectiontest::Leg("0.0.0.0", 0);
    r.legs[1] = connectiontest::Leg("0.0.0.0", 0);
    return r;
}

bool AdministrativelyScoped(const json& ip)
{
    in_addr address{};
    return ip.is_string() && inet_pton(AF_INET, ip.get<std::string>().c_str(), &address) == 1 &&
           ip.get<std::string>().rfind("239.", 0) == 0;
}

// "auto" as the RTP transport schemas define it, for each parameter: the
// active endpoint and the plug-in's Activation get the resolved value, the
// staged endpoint keeps "auto", the transport file uses what is active.
TEST_F(ConnectionApi, AutoResolvesPerParameterAndThePlugInGetsTheResolvedValues)
{
    // The extra streams are added through the callback given to StartServing. An ASSERT_TRUE that
    // fails in here returns from the lambda only, so the test body still runs on and then fails at
    // the lookups by label.
    StartServing("unit-host", [](B& broadcaster) {
        ASSERT_TRUE(broadcaster.UpdateVideoSender(Nmos::UPDATE_ADD, Unaddressed<Nmos::VideoSender_t>("nv"), false, false));
        ASSERT_TRUE(broadcaster.UpdateAudioSender(Nmos::UPDATE_ADD, Unaddressed<Nmos::AudioSender_t>("na"), false, false));
        ASSERT_TRUE(
            broadcaster.UpdateVideoReceiver(Nmos::UPDATE_ADD, Unaddressed<Nmos::VideoReceiver_t>("nr"), false, false));
    });
    testsupport::RecordingSubscriber subscriber(*b);
    const json senderAuto = {{"source_ip", "auto"},           {"destination_ip", "auto"},
                             {"source_port", "auto"},         {"destination_port", "auto"},
                             {"rtcp_destination_ip", "auto"}, {"rtcp_destination_port", "auto"},
                             {"rtcp_source_port", "auto"}};
    // Starts as a copy with "auto" everywhere and then fixes three values. The source address and
    // the RTCP parameters stay "auto", so their expected results, such as 7001 and 7101, must be
    // derived from the given ports 7000 and 7100.
    json explicitLeg = senderAuto;
    explicitLeg["destination_ip"] = "239.9.9.9";
    explicitLeg["destination_port"] = 7000;
    explicitLeg["source_port"] = 7100;
    // multicast_ip needs a real address here, since "auto" is refused for it with a 400.
    const json receiverAuto = {{"interface_ip", "auto"}, {"destination_port", "auto"}, {"multicast_ip", "239.7.7.7"}};
    // "group" stands for the sender's own multicast group on that leg.
    auto sent = [](const char* source, const char* destination, int port, int sourcePort, const char* rtcp) {
        // Spells out the seven active parameters of one sender leg. Both RTCP ports are derived as
        // one above their RTP port, so port 5004 expects 5005, and rtcp_destination_ip is passed
        // separately to show that it follows the destination.
        return json{{"source_ip", source},          {"destination_ip", destination},
                    {"destination_port", port},     {"source_port", sourcePort},
                    {"rtcp_destination_ip", rtcp},  {"rtcp_destination_port", port + 1},
                    {"rtcp_source_port", sourcePort + 1}};
    };
    struct Case {
        const char* what;
        const char* label;
        bool sender;
        json patch;    // one object per leg
        json expected; // the active values, one object per leg
    };
    const Case cases[] = {
        {"no address of its own: its own groups, port 5004, RTCP one above", "nv", true,
         {senderAuto, senderAuto},
         {sent("192.168.1.10", "group", 5004, 5004, "group"), sent("192.168.2.10", "group", 5004, 5004, "group")}},
        {"given values: RTCP follows them", "nv", true,
         {explicitLeg, senderAuto},
         {sent("192.168.1.10", "239.9.9.9", 7000, 7100, "239.9.9.9"),
          sent("192.168.2.10", "group", 5004, 5004, "group")}},
        {"auto again: the sender's own choice, not the last given", "nv", true,
         {senderAuto, senderAuto},
         {sent("192.168.1.10", "group", 5004, 5004, "group"), sent("192.168.2.10", "group", 5004, 5004, "group")}},
        {"another sender: groups of its own", "na", true,
         {senderAuto, senderAuto},
         {sent("192.168.1.10", "group", 5004, 5004, "group"), sent("192.168.2.10", "group", 5004, 5004, "group")}},
        {"the plug-in pushed its legs: they stay", "vs", true,
         {senderAuto, senderAuto},
         {sent("192.168.1.10", "239.0.0.1", 5000, 6000, "239.0.0.1"),
          sent("192.168.2.10", "239.0.1.1", 5002, 6002, "239.0.1.1")}},
        {"a receiver without a port: its interface, port 5004", "nr", false,
         {receiverAuto, {{"interface_ip", "auto"}, {"destination_port", "auto"}}},
         {{{"interface_ip", "192.168.1.10"}, {"destination_port", 5004}, {"multicast_ip", "239.7.7.7"}, {"source_ip", nullptr}},
          {{"interface_ip", "192.168.2.10"}, {"destination_port", 5004}, {"multicast_ip", nullptr}, {"source_ip", nullptr}}}},
        {"a receiver whose plug-in pushed ports keeps them", "vr", false,
         {receiverAuto, {{"interface_ip", "auto"}, {"destination_port", "auto"}}},
         {{{"interface_ip", "192.168.1.10"}, {"destination_port", 5000}, {"multicast_ip", "239.7.7.7"}},
          {{"interface_ip", "192.168.2.10"}, {"destination_port", 5002}}}},
    };

    // Before any activation, active already shows what "auto" means.
    std::map<std::string, std::string> groups; // "<label>/<leg>"
    // The groups are read before the first patch, while they are still the node's own choice. They
    // then serve as the expected values for the "group" entries below and for the comparison after
    // the restart.
    for (const char* label : {"nv", "na"}) {
        const std::string id = ByLabel("senders", label)["id"];
        const json staged = Get(Single("senders", id, "staged"));
        const json active = Get(Single("senders", id, "active"));
        // The Node API resource carries the multicast subclass of the transport, whereas the
        // transporttype endpoint of the Connection API gives plain "urn:x-nmos:transport:rtp" in
        // the round-trip test.
        EXPECT_EQ("urn:x-nmos:transport:rtp.mcast", ByLabel("senders", label)["transport"]);
        for (size_t leg = 0; leg < 2; ++leg) {
            EXPECT_EQ("auto", staged["transport_params"][leg]["destination_ip"]);
            const json group = active["transport_params"][leg]["destination_ip"];
            EXPECT_TRUE(AdministrativelyScoped(group)) << label << " leg " << leg << ": " << group;
            // A value that is not a string is stored as an empty one, because get<std::string>()
            // would throw and end the test. The failure itself has already been recorded by the
            // check above.
            groups[std::string(label) + "/" + std::to_string(leg)] = group.is_string() ? group.get<std::string>() : "";
        }
    }
    // A set drops duplicates, so two legs or two senders sharing a group would leave fewer than
    // the 2 x 2 = 4 entries expected.
    std::set<std::string> distinct;
    for (const auto& group : groups)
        distinct.insert(group.second);
    EXPECT_EQ(4u, distinct.size()) << "two senders, two legs each";

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.what);
        const char* collection = c.sender ? "senders" : "receivers";
        const std::string id = ByLabel(collection, c.label)["id"];
        const size_t before = subscriber.Info().size();
        const json patch = {{"master_enable", true},
                            {"activation", {{"mode", "activate_immediate"}}},
                            {"transport_params", c.patch}};
        const HttpResponse response = Http("PATCH", port, Single(collection, id, "staged"), patch.dump());
        ASSERT_EQ(200, response.status) << response.body;
        // Staged and active are both fetched after the activation, so that each leg can be checked
        // for what was asked and for what it turned into.
        const json staged = Get(Single(collection, id, "staged"));
        const json active = Get(Single(collection, id, "active"));
        EXPECT_EQ("", shapes::Joined(shapes::Staged(active, c.sender, 2)));
        const std::vector<Status> info = subscriber.Info();
        ASSERT_EQ(before + 1, info.size());
        const Status& status = info.back();
        // Makes sure that the record has both legs before the loop indexes them.
        ASSERT_EQ(2u, c.sender ? status.senders.size() : status.receivers.size());
        for (size_t leg = 0; leg < 2; ++leg) {
            SCOPED_TRACE("leg " + std::to_string(leg));
            const json& got = active["transport_params"][leg];
            // Staged has to echo each patched parameter exactly as sent, including "auto" and
            // explicit values. Parameters outside the patch are not compared.
            for (auto it = c.patch[leg].begin(); it != c.patch[leg].end(); ++it)
                EXPECT_EQ(it.value(), staged["transport_params"][leg][it.key()]) << it.key();
            // Only the parameters named in expected are compared. The "vr" row leaves out
            // source_ip, for instance, so whatever that receiver holds there does not matter to
            // the test.
            for (auto it = c.expected[leg].begin(); it != c.expected[leg].end(); ++it) {
                // Turns the placeholder into the group noted earlier, so leg 1 of "nv" looks up
                // "nv/1". The key must be built just as it was when the map was filled: operator[]
                // would add an empty string for an unknown key, and the comparison would then
                // fail.
                const json want = it.value() == "group" ? json(groups[std::string(c.label) + "/" + std::to_string(leg)])
                                                        : it.value();
                EXPECT_EQ(want, got[it.key()]) << it.key();
            }
            // The plug-in's Activation gets the active values.
            if (c.sender) {
                EXPECT_EQ(got["destination_ip"], status.senders[leg].destination_ip);
                EXPECT_EQ(got["destination_port"], status.senders[leg].destination_port);
                EXPECT_EQ(got["source_port"], status.senders[leg].source_port);
            } else {
                EXPECT_EQ(got["destination_port"], status.receivers[leg].destination_port);
                // JSON null and an empty string mean the same here: the second leg of "nr" has no
                // multicast group, which active shows as null and the plug-in's record as "".
                EXPECT_EQ(got["multicast_ip"].is_null() ? json("") : got["multicast_ip"], status.receivers[leg].multicast_ip);
            }
        }
        if (c.sender) {
            const std::string sdp = Http("GET", port, Single(collection, id, "transportfile")).body;
            // "na" is the one audio sender among the rows. A further audio row needs its label
            // handled here, or the test would look for an "m=video" line.
            const std::string media = std::string(c.label) == "na" ? "audio" : "video";
            for (size_t leg = 0; leg < 2; ++leg) {
                const json& got = active["transport_params"][leg];
                // dump() prints the port as a bare number, giving for example "m=video 5004
                // RTP/AVP 96". Building the line from the active values ties the transport file to
                // them and not to what was staged.
                const std::string m = "m=" + media + " " + got["destination_port"].dump() + " RTP/AVP 96\r\n";
                const std::string address = "c=IN IP4 " + got["destination_ip"].get<std::string>() + "/64\r\n";
                EXPECT_NE(std::string::npos, sdp.find(m)) << m << " in\n" << sdp;
                EXPECT_NE(std::string::npos, sdp.find(address)) << address << " in\n" << sdp;
            }
        }
    }

    // The same device sends to the same groups after a restart.
    b->StopNmos();
    ASSERT_TRUE(b->StartNmos());
    // The restart replaces what the fixture knew, so both the node pointer and the HTTP port are
    // taken again before the next request.
    node = Peer::Node(*b);
    ASSERT_NE(nullptr, node);
    port = sim::httpPort(node);
    ASSERT_GT(port, 0);
    for (const char* label : {"nv", "na"}) {
        // The id is looked up by label again instead of being kept from before the restart. What
        // has to survive is the group of each leg, even though nobody has patched the restarted
        // node.
        const json active = Get(Single("senders", ByLabel("senders", label)["id"], "active"));
        for (size_t leg = 0; leg < 2; ++leg)
            EXPECT_EQ(groups[std::string(label) + "/" + std::to_string(leg)],
                      active["transport_params"][leg]["destination_ip"])
                << label << " leg " << leg;
    }
}

// Covers a relative and an absolute activation, each pending, locked and then carried out,
// followed by one that is cancelled. Three different resources are used, so no step meets a lock
// or an activation left by another.
TEST_F(ConnectionApi, ScheduledActivationsHappenAtTheirTimeAndCanBeCancelled)
{
    StartServing();
    testsupport::RecordingSubscriber subscriber(*b);
    const std::string receiver = ByLabel("receivers", "vr")["id"];
    const std::string sender = ByLabel("senders", "vs")["id"];
    const std::string audio = ByLabel("receivers", "ar")["id"];

    struct Case {
        std::string id;
        const char* collection;
        const char* mode;
        bool absolute;
    };
    const Case cases[] = {{receiver, "receivers", "activate_scheduled_relative", false},
                          {sender, "senders", "activate_scheduled_absolute", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const size_t before = subscriber.Info().size();
        // Both forms fall due about 0.3 s from now: the absolute one is a TAI time and the
        // relative one a plain delay. The checks up to WaitForTotal must finish within that time,
        // since they expect the activation to be still pending.
        const std::string requested = c.absolute ? TaiIn(0.3) : "0:300000000";
        const json patch = {{"master_enable", true}, {"activation", {{"mode", c.mode}, {"requested_time", requested}}}};
        const HttpResponse response = Http("PATCH", port, Single(c.collection, c.id, "staged"), patch.dump());
        // A scheduled activation is answered with 202, as it has been accepted but not yet carried
        // out; an immediate one gets 200.
        ASSERT_EQ(202, response.status) << response.body;
        const json staged = response.Json();
        EXPECT_EQ(c.mode, staged["activation"]["mode"]);
        EXPECT_EQ(requested, staged["activation"]["requested_time"]);
        // activation_time is filled in while the activation is pending, for the relative mode too,
        // where the request held no more than a delay.
        EXPECT_TRUE(shapes::IsVersion(staged["activation"]["activation_time"]));
        // While it is pending, other changes are refused.
        const HttpResponse locked = Http("PATCH", port, Single(c.collection, c.id, "staged"), R"({"master_enable": false})");
        EXPECT_EQ(423, locked.status) << locked.body;
        EXPECT_EQ(before, subscriber.Info().size());
        // Returns once the record arrives, with five seconds as the upper limit, so a slow machine
        // does not fail the test and a fast one does not wait.
        ASSERT_TRUE(subscriber.WaitForTotal(before + 1, std::chrono::seconds(5)));
        EXPECT_TRUE(subscriber.Info().back().active);
        EXPECT_EQ(c.mode, subscriber.Info().back().first_text);
        // Once done, the staged activation is reset and active says when.
        for (int i = 0; i < 100 && !Get(Single(c.collection, c.id, "staged"))["activation"]["mode"].is_null(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The subscriber may be called before the staged endpoint is reset, so the loop above
        // polls up to 100 times with 10 ms between tries, about a second in all. This check then
        // decides whether the reset took place.
        EXPECT_TRUE(Get(Single(c.collection, c.id, "staged"))["activation"]["mode"].is_null());
        EXPECT_EQ(c.mode, Get(Single(c.collection, c.id, "active"))["activation"]["mode"]);
    }

    // A cancelled activation never happens.
    const size_t before = subscriber.Info().size();
    const HttpResponse later = Http("PATCH", port, Single("receivers", audio, "staged"),
                                    R"({"activation": {"mode": "activate_scheduled_relative", "requested_time": "0:300000000"}})");
    ASSERT_EQ(202, later.status) << later.body;
    // A null mode is the one change tried here that a pending activation accepts: it removes the
    // schedule and gets 200, where the master_enable patch above got 423.
    const HttpResponse cancel = Http("PATCH", port, Single("receivers", audio, "staged"), R"({"activation": {"mode": null}})");
    EXPECT_EQ(200, cancel.status) << cancel.body;
    EXPECT_TRUE(cancel.Json()["activation"]["mode"].is_null());
    // Waiting 500 ms passes the 300 ms after which the activation was due, so one that had
    // survived the cancel would have added a record by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(before, subscriber.Info().size());
}

TEST_F(ConnectionApi, BadRequestsAreRefusedWithAReasonAndChangeNothing)
{
    StartServing();
    testsupport::RecordingSubscriber subscriber(*b);
    const std::string receiver = ByLabel("receivers", "vr")["id"];
    const std::string sender = ByLabel("senders", "vs")["id"];
    // A refused request and its expected answer. toSender matters because the two sides accept
    // different members: sender_id is valid for a receiver but unknown to a sender.
    struct Case {
        bool toSender;
        std::string body;
        long status;
        const char* reason; // part of the error text
    };
    const Case cases[] = {
        {false, "{not json", 400, "not JSON"},
        {false, "[]", 400, "not a JSON object"},
        {false, "", 400, "empty"},
        {false, R"({"master_enable": "yes"})", 400, "master_enable must be a boolean"},
        {false, R"({"sender_id": "nope"})", 400, "sender_id must be a UUID"},
        {true, R"({"sender_id": null})", 400, "unknown member sender_id"},
        {false, R"({"transport_params": [{}]})", 400, "2 elements"},
        {false, R"({"transport_params": {}})", 400, "must be an array"},
        {false, R"({"transport_params": [{"destination_port": 70000}, {}]})", 400, "1 to 65535"},
        {false, R"({"transport_params": [{"destination_port": "5000"}, {}]})", 400, "destination_port"},
        {false, R"({"transport_params": [{"multicast_ip": "not-an-ip"}, {}]})", 400, "IP address"},
        {false, R"({"transport_params": [{}, {"interface_ip": "10.9.9.9"}]})", 400, "is not one of"},
        {true, R"({"transport_params": [{"source_ip": "10.9.9.9"}, {}]})", 400, "is not one of"},
        {true, R"({"transport_params": [{"bogus": 1}, {}]})", 400, "not a parameter"},
        {true, R"({"transport_params": [{"rtp_enabled": 1}, {}]})", 400, "boolean"},
        // Where the RTP transport schemas allow no "auto".
        {true, R"({"transport_params": [{"rtp_enabled": "auto"}, {}]})", 400, "boolean"},
        {false, R"({"transport_params": [{"multicast_ip": "auto"}, {}]})", 400, "IP address or null"},
        {false, R"({"transport_params": [{}, {"source_ip": "auto"}]})", 400, "IP address or null"},
        {false, R"({"activation": {"mode": "activate_later"}})", 400, "activation.mode"},
        {false, R"({"activation": {"mode": "activate_scheduled_relative"}})", 400, "requested_time"},
        {false, R"({"activation": {"mode": "activate_scheduled_absolute", "requested_time": "soon"}})", 400, "requested_time"},
        {false, R"({"transport_file": {"data": "hello", "type": "application/sdp"}})", 400, "transport_file.data"},
        {false, R"({"transport_file": {"data": "v=0\r\n", "type": "text/plain"}})", 400, "application/sdp"},
        {false, std::string(300 * 1024, ' '), 413, "larger"},
    };
    // Snapshots taken before the first bad request. Comparing them once after the loop is enough
    // to show that none of the requests left a partial change behind.
    const json stagedBefore = Get(Single("receivers", receiver, "staged"));
    const json senderBefore = Get(Single("senders", sender, "staged"));
    for (const Case& c : cases) {
        // Cuts the trace to 80 characters, which keeps the body of 300 * 1024 = 307200 spaces out
        // of the failure output. That body is refused for its size with 413, not for its syntax
        // with 400.
        SCOPED_TRACE(c.body.substr(0, 80));
        const HttpResponse response =
            Http("PATCH", port, Single(c.toSender ? "senders" : "receivers", c.toSender ? sender : receiver, "staged"), c.body);
        EXPECT_EQ(c.status, response.status) << response.body;
        const json error = response.Json();
        // The code in the error body must equal the HTTP status. A missing member yields the
        // default 0, so it shows up as a failed comparison instead of an exception.
        EXPECT_EQ(c.status, error.value("code", 0L)) << response.body;
        EXPECT_NE(std::string::npos, error.value("error", std::string()).find(c.reason)) << response.body;
    }
    EXPECT_EQ(stagedBefore, Get(Single("receivers", receiver, "staged")));
    EXPECT_EQ(senderBefore, Get(Single("senders", sender, "staged")));
    EXPECT_EQ(0u, subscriber.Info().size());

    // Ids that name nothing, or the wrong kind.
    for (const std::string& path : {Single("receivers", "00000000-0000-4000-8000-000000000000", "staged"),
                                    Single("receivers", sender, "staged"), Single("receivers", receiver, "transportfile"),
                                    Single("senders", "not-a-uuid", "active")}) {
        const HttpResponse response = Http("PATCH", port, path, "{}");
        // Either status will do: the id may be unknown or belong to the other collection, or the
        // endpoint may not exist for that kind or not take PATCH. The body is an empty object, so
        // nothing in it can be the reason for the refusal.
        EXPECT_TRUE(response.status == 404 || response.status == 405) << path << ": " << response.status;
        EXPECT_EQ(response.status, response.Json().value("code", 0L)) << path;
    }
}

// An exception from the host's callback becomes a 500 that carries its message. The active
// endpoint stays as it was and the staged activation is reset, but the transport parameters of the
// failed patch remain staged.
TEST_F(ConnectionApi, AnActivationWhoseSubscriberThrowsFailsAndChangesNothing)
{
    StartServing();
    struct Thrower {
        static void OnInfo(void*, const Status&) { throw std::runtime_error("the host refused"); }
    };
    // Held in a named variable because the same functor is needed again to unsubscribe. The null
    // second argument is the context pointer, which OnInfo ignores.
    const Nmos::NmosBroadcaster::InfoFunctor thrower(&Thrower::OnInfo, nullptr);
    b->SubscribeInfo(thrower);
    const std::string id = ByLabel("receivers", "vr")["id"];
    const json activeBefore = Get(Single("receivers", id, "active"));
    const HttpResponse response = Http("PATCH", port, Single("receivers", id, "staged"),
                                       R"({"master_enable": true, "transport_params": [{"multicast_ip": "239.5.5.5"}, {}],
                                          "activation": {"mode": "activate_immediate"}})");
    EXPECT_EQ(500, response.status) << response.body;
    EXPECT_NE(std::string::npos, response.Json().value("error", std::string()).find("the host refused")) << response.body;
    EXPECT_EQ(activeBefore, Get(Single("receivers", id, "active")));
    EXPECT_TRUE(Get(Single("receivers", id, "staged"))["activation"]["mode"].is_null());

    // The node carries on: without the throwing subscriber it activates.
    b->UnsubscribeInfo(thrower);
    const HttpResponse again = Http("PATCH", port, Single("receivers", id, "staged"),
                                    R"({"activation": {"mode": "activate_immediate"}})");
    EXPECT_EQ(200, again.status) << again.body;
    EXPECT_EQ("239.5.5.5", Get(Single("receivers", id, "active"))["transport_params"][0]["multicast_ip"]);
}

// Fetches the transport file of a two-leg sender, checks its lines, and then feeds the same text
// to a receiver to see that it reads back the addresses and ports.
TEST_F(ConnectionApi, TransportFilesGroupRedundantLegsAndFeedAReceiver)
{
    StartServing();
    const std::string video = ByLabel("senders", "vs")["id"];
    const HttpResponse sdp = Http("GET", port, Single("senders", video, "transportfile"));
    ASSERT_EQ(200, sdp.status);
    // rfind with position 0 is a prefix test, so a content type with parameters after
    // "application/sdp" passes as well.
    EXPECT_EQ(0u, sdp.Header("content-type").rfind("application/sdp", 0)) << sdp.Header("content-type");
    for (const char* line :
         {"v=0\r\n", "a=group:DUP primary secondary\r\n", "m=video 5000 RTP/AVP 96\r\n", "m=video 5002 RTP/AVP 96\r\n",
          "c=IN IP4 239.0.0.1/64\r\n", "a=source-filter: incl IN IP4 239.0.0.1 192.168.1.10\r\n",
          "a=source-filter: incl IN IP4 239.0.1.1 192.168.2.10\r\n", "a=rtpmap:96 raw/90000\r\n",
          "a=fmtp:96 sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate=30000/1001; depth=8; TCS=SDR; "
          "colorimetry=BT709; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPN; \r\n",
          "a=ts-refclk:ptp=IEEE1588-2008:00-00-00-00-00-00-00-00:127\r\n", "a=mediaclk:direct=0\r\n", "a=mid:primary\r\n",
          "a=mid:secondary\r\n"})
        EXPECT_NE(std::string::npos, sdp.body.find(line)) << line << " in\n" << sdp.body;
    const std::string audio = ByLabel("senders", "as")["id"];
    // In an rtpmap this reads as 24-bit linear samples, 48000 Hz and 16 channels.
    EXPECT_NE(std::string::npos, Http("GET", port, Single("senders", audio, "transportfile")).body.find("L24/48000/16"));

    // The sender's file, staged on a receiver, gives its parameters.
    const std::string receiver = ByLabel("receivers", "vr")["id"];
    // There are no transport_params in this patch, so the values checked below must have been read
    // from the file.
    const json patch = {{"sender_id", video},
                        {"master_enable", true},
                        {"transport_file", {{"data", sdp.body}, {"type", "application/sdp"}}},
                        {"activation", {{"mode", "activate_immediate"}}}};
    const HttpResponse response = Http("PATCH", port, Single("receivers", receiver, "staged"), patch.dump());
    ASSERT_EQ(200, response.status) << response.body;
    const json active = Get(Single("receivers", receiver, "active"));
    EXPECT_EQ("239.0.0.1", active["transport_params"][0]["multicast_ip"]);
    EXPECT_EQ("192.168.1.10", active["transport_params"][0]["source_ip"]);
    EXPECT_EQ("239.0.1.1", active["transport_params"][1]["multicast_ip"]);
    EXPECT_EQ(5002, active["transport_params"][1]["destination_port"]);
    // The file must come back byte for byte, line endings included, not rebuilt from the parsed
    // values.
    EXPECT_EQ(sdp.body, active["transport_file"]["data"]);
}

TEST_F(ConnectionApi, BulkRequestsAnswerEachEntry)
{
    StartServing();
    testsupport::RecordingSubscriber subscriber(*b);
    const std::string vr = ByLabel("receivers", "vr")["id"];
    const std::string ar = ByLabel("receivers", "ar")["id"];
    // One valid entry, one with an unknown id and one with a wrong type. The valid one comes first
    // and a bad one sits in the middle, so the last answer shows that processing goes on after a
    // failure.
    const json request = json::array(
        {{{"id", vr}, {"params", {{"master_enable", true}, {"activation", {{"mode", "activate_immediate"}}}}}},
         {{"id", "00000000-0000-4000-8000-000000000000"}, {"params", json::object()}},
         {{"id", ar}, {"params", {{"master_enable", 3}}}}});
    const HttpResponse response = Http("POST", port, kConnection + "bulk/receivers", request.dump());
    // The request as a whole succeeds even though two entries fail; each result has its own code,
    // in the order of the request.
    ASSERT_EQ(200, response.status) << response.body;
    const json results = response.Json();
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ(200, results[0]["code"]);
    EXPECT_EQ(404, results[1]["code"]);
    EXPECT_EQ(400, results[2]["code"]);
    EXPECT_TRUE(results[2]["error"].is_string());
    // Just the first entry activated anything, so the two refused ones must not have reached the
    // host.
    EXPECT_EQ(1u, subscriber.Info().size());
    EXPECT_EQ(405, Http("GET", port, kConnection + "bulk/receivers").status);
    // A bulk body has to be an array, so a lone object is refused as a whole with 400 and not
    // answered entry by entry.
    EXPECT_EQ(400, Http("POST", port, kConnection + "bulk/senders", "{}").status);
}

} // namespace
} // namespace httptest
