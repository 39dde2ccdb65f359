// The IS-04 Node API of the simulated node, through a real HTTP client.

#include "tests/platform/vantoro_nmos/HttpFixture.h"
#include "tests/platform/vantoro_nmos/ResourceShapes.h"

#include <set>

namespace httptest {
namespace {

using NodeApi = HttpNodeTest;

// "<seconds>:<nanoseconds>" as a number of nanoseconds.
long double Time(const json& version)
{
    // The seconds are scaled to nanoseconds and the rest is added, so "12:5" becomes 12000000005
    // and two versions can be ordered by a plain comparison. A clock reading of today is near
    // 1.8e18 nanoseconds, more than the 53 bits of a double can hold exactly, hence the wider
    // type.
    const std::string text = version.get<std::string>();
    const size_t colon = text.find(':');
    return std::stold(text.substr(0, colon)) * 1e9L + std::stold(text.substr(colon + 1));
}

using shapes::Joined;

// Goes through the collections first and gathers their documents by id, then follows the links
// between the gathered documents, and at the end looks at values that come from the settings of
// single streams.
TEST_F(NodeApi, EveryResourceHasItsSchemaShapeAndLinksResolve)
{
    StartServing();
    const json self = Get(kNode + "self/");
    EXPECT_EQ("", Joined(shapes::Node(self)));
    EXPECT_EQ(port, self["api"]["endpoints"][0]["port"]);
    EXPECT_EQ("127.0.0.1", self["api"]["endpoints"][0]["host"]);
    EXPECT_EQ("unit-host", self["hostname"]);
    ASSERT_EQ(1u, self["clocks"].size());
    EXPECT_EQ("ptp", self["clocks"][0]["ref_type"]);
    EXPECT_EQ(2u, self["interfaces"].size());

    // One row for each collection. Joined turns the faults that a check returns into one text, so
    // an empty string means the document fits and a failure prints what is wrong with it.
    struct Kind {
        const char* path;
        shapes::Faults (*check)(const json&);
        size_t count;
    };
    const Kind kinds[] = {{"devices", shapes::Device, 1},   {"sources", shapes::Source, 3},
                          {"flows", shapes::Flow, 3},       {"senders", shapes::Sender, 3},
                          {"receivers", shapes::Receiver, 3}};
    // ids keeps the ids apart by collection, so that a link can be shown to lead to the right kind
    // of resource. all holds the documents of all five kinds under the id alone.
    std::map<std::string, std::set<std::string>> ids;
    std::map<std::string, json> all;
    for (const Kind& kind : kinds) {
        const json list = Get(kNode + kind.path + "/");
        ASSERT_TRUE(list.is_array()) << kind.path;
        EXPECT_EQ(kind.count, list.size()) << kind.path;
        for (const json& item : list) {
            EXPECT_EQ("", Joined(kind.check(item))) << item.dump(2);
            // value() gives an empty string for a missing id instead of throwing, so such an item
            // is reported by the expectations and the loop goes on.
            ids[kind.path].insert(item.value("id", ""));
            all[item.value("id", "")] = item;
            // By id the same document, with and without the trailing slash.
            EXPECT_EQ(item, Get(kNode + kind.path + "/" + item.value("id", "") + "/"));
            EXPECT_EQ(item, Get(kNode + kind.path + "/" + item.value("id", "")));
        }
    }
    // The chain of links: sender -> flow -> source -> device -> node.
    for (const std::string& id : ids["senders"]) {
        const json& sender = all[id];
        // This has to come before the lookup below: operator[] on the map would add a null
        // document for an unknown flow id and hide the broken link.
        ASSERT_TRUE(ids["flows"].count(sender["flow_id"])) << sender.dump();
        const json& flow = all[sender["flow_id"]];
        EXPECT_TRUE(ids["sources"].count(flow["source_id"]));
        EXPECT_EQ(flow["device_id"], sender["device_id"]);
        EXPECT_EQ(json({"eth0", "eth1"}), sender["interface_bindings"]);
        EXPECT_NE(std::string::npos, sender["manifest_href"].get<std::string>().find("/transportfile"));
    }
    const json device = Get(kNode + "devices/").at(0);
    EXPECT_EQ(self["id"], device["node_id"]);
    // Compared as sets, so the device may list its senders in another order than the collection
    // does.
    EXPECT_EQ(ids["senders"], std::set<std::string>(device["senders"].begin(), device["senders"].end()));
    EXPECT_EQ(ids["receivers"], std::set<std::string>(device["receivers"].begin(), device["receivers"].end()));
    EXPECT_EQ("urn:x-nmos:control:sr-ctrl/v1.1", device["controls"][0]["type"]);
    // The path is put straight behind the node's href, so the href has to end in a slash.
    EXPECT_EQ(self["href"].get<std::string>() + "x-nmos/connection/v1.1/", device["controls"][0]["href"]);

    // Formats from the flows' attributes.
    const json video = ByLabel("flows", "video_flow_vs");
    // 30000 / 1001 is about 29.97 frames a second. It is compared as two whole numbers, so no
    // rounding is involved.
    EXPECT_EQ(json({{"numerator", 30000}, {"denominator", 1001}}), video["grain_rate"]);
    EXPECT_EQ(1920, video["frame_width"]);
    EXPECT_EQ("BT709", video["colorspace"]);
    EXPECT_EQ("SDR", video["transfer_characteristic"]);
    ASSERT_EQ(3u, video["components"].size());
    // The colour-difference component has one sample for two of luma on a line, so 1920 / 2 = 960.
    EXPECT_EQ(960, video["components"][1]["width"]); // 4:2:2
    const json audio = ByLabel("flows", "audio_flow_as");
    EXPECT_EQ("audio/L24", audio["media_type"]);
    EXPECT_EQ(48000, audio["sample_rate"]["numerator"]);
    EXPECT_EQ(16u, ByLabel("sources", "audio_source_as")["channels"].size());
    EXPECT_EQ("video/smpte291", ByLabel("flows", "anc_flow_ds")["media_type"]);
    EXPECT_EQ(json({"audio/L24"}), ByLabel("receivers", "ar")["caps"]["media_types"]);
}

TEST_F(NodeApi, IdsAreTheSameOnEveryStartAndDifferForAnotherNode)
{
    // The comparison uses the first listed sender, so the list also has to keep its order across
    // the restart.
    StartServing("studio-a");
    const json first = Get(kNode + "senders/");
    const std::string nodeId = Get(kNode + "self/")["id"];
    ASSERT_TRUE(b->ReRegister());
    // The node and its port may both be new after the restart, so they are fetched again before
    // the next request.
    node = Peer::Node(*b);
    port = sim::httpPort(node);
    EXPECT_EQ(first[0]["id"], Get(kNode + "senders/")[0]["id"]);
    EXPECT_EQ(nodeId, Get(kNode + "self/")["id"]);
    b->StopNmos();

    Nmos::GeneralConfig_t general = connectiontest::General(true);
    // A new host name has to bring new ids, for the node itself and for its senders. It is set
    // while the node is stopped, so the next start builds from it.
    general.host_name = "studio-b";
    ASSERT_TRUE(b->SetGeneralConfig(general));
    ASSERT_TRUE(b->StartNmos());
    node = Peer::Node(*b);
    port = sim::httpPort(node);
    ASSERT_GT(port, 0);
    EXPECT_NE(nodeId, Get(kNode + "self/")["id"]);
    EXPECT_NE(first[0]["id"], Get(kNode + "senders/")[0]["id"]);
}

TEST_F(NodeApi, WhatThePlugInPushesShowsWithANewVersion)
{
    StartServing();
    // Taken before the update, as the versions below are judged by comparing the two readings.
    const json before = ByLabel("senders", "vs");
    const json flowBefore = ByLabel("flows", "video_flow_vs");

    Nmos::VideoSender_t vs = connectiontest::Stream<Nmos::VideoSender_t>("vs");
    vs.legs[0] = connectiontest::Leg("239.9.9.9", 7000, 7100);
    // The frame size is served by the flow, so this one update of the sender has to raise the
    // flow's version along with the sender's.
    vs.frame_width = Nmos::FRAME_WIDTH_3840;
    vs.frame_height = Nmos::FRAME_HEIGHT_2160;
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_MODIFY, vs, false, true));
    Nmos::NmosBroadcaster::PtpStatus_t ptp;
    ptp.locked = true;
    ptp.gmid = "AA-BB-CC-DD-EE-FF-00-11";
    // Read after the sender's update and just before the PTP status is set, so that the rise
    // checked below belongs to the PTP status.
    const std::string nodeVersion = Get(kNode + "self/")["version"];
    b->SetPtpStatus(ptp);

    const json after = ByLabel("senders", "vs");
    const json flowAfter = ByLabel("flows", "video_flow_vs");
    EXPECT_GT(Time(after["version"]), Time(before["version"]));
    EXPECT_EQ(before["id"], after["id"]);
    EXPECT_EQ(3840, flowAfter["frame_width"]);
    EXPECT_GT(Time(flowAfter["version"]), Time(flowBefore["version"]));
    const json self = Get(kNode + "self/");
    EXPECT_GT(Time(self["version"]), Time(json(nodeVersion)));
    // The grandmaster id was given in capitals and is served in small letters.
    EXPECT_EQ("aa-bb-cc-dd-ee-ff-00-11", self["clocks"][0]["gmid"]);
    EXPECT_EQ(true, self["clocks"][0]["locked"]);

    // The new leg is the sender's staged and active transport.
    const json staged = Get(kConnection + "single/senders/" + after["id"].get<std::string>() + "/staged");
    EXPECT_EQ("239.9.9.9", staged["transport_params"][0]["destination_ip"]);
    EXPECT_EQ(7000, staged["transport_params"][0]["destination_port"]);
}

TEST_F(NodeApi, PathsMethodsErrorsAndCors)
{
    StartServing();
    const std::string sender = ByLabel("senders", "vs")["id"];
    struct Case {
        const char* method;
        std::string path;
        long status;
    };
    // The 404 rows cover another API version, a surplus path segment, a well-formed id that
    // nothing has, an id of the wrong kind, an unknown collection and an empty segment. A query
    // string must not disturb the match of the path. The 405 rows name paths that exist but don't
    // take the method.
    const Case cases[] = {
        {"GET", "/", 200},
        {"GET", "/x-nmos/", 200},
        {"GET", "/x-nmos/node/", 200},
        {"GET", kNode, 200},
        {"HEAD", kNode + "senders/", 200},
        {"GET", "/x-nmos/node/v1.2/self/", 404},
        {"GET", kNode + "senders/" + sender + "/extra", 404},
        {"GET", kNode + "senders/00000000-0000-4000-8000-000000000000", 404},
        {"GET", kNode + "receivers/" + sender, 404}, // a sender's id is no receiver
        {"GET", kNode + "nothing/", 404},
        {"GET", kNode + "senders//", 404},
        {"GET", "/x-nmos/node/v1.3/self/?query=1", 200},
        {"POST", kNode + "senders/", 405},
        {"DELETE", kNode + "self/", 405},
        {"PATCH", kConnection + "single/senders/", 405},
    };
    for (const Case& c : cases) {
        const HttpResponse response = Http(c.method, port, c.path);
        EXPECT_EQ(c.status, response.status) << c.method << " " << c.path << ": " << response.body;
        // Checked for errors too: without this header a browser would keep the answer, and so the
        // reason for the error, from a page of another origin.
        EXPECT_EQ("*", response.Header("access-control-allow-origin")) << c.path;
        // An error body repeats the status as its code, gives a text and has a debug member, whose
        // value may be anything, null included. The defaults passed to value() make a missing
        // member fail the expectation instead of throwing.
        if (c.status >= 400) {
            const json error = response.Json();
            EXPECT_EQ(c.status, error.value("code", 0L)) << c.path << ": " << response.body;
            EXPECT_TRUE(error.value("error", json()).is_string()) << c.path;
            EXPECT_TRUE(error.contains("debug")) << c.path;
        }
        // HTTP asks for an Allow header with a 405, so that the client learns which methods would
        // do.
        if (c.status == 405) {
            EXPECT_FALSE(response.Header("allow").empty()) << c.path;
        }
    }
    // A preflight request is answered for every path.
    const HttpResponse preflight = Http("OPTIONS", port, kConnection + "single/senders/" + sender + "/staged");
    EXPECT_EQ(200, preflight.status);
    // A browser sends this request before a PATCH with a JSON body to another origin, and goes on
    // only if both the method and the Content-Type header are allowed.
    EXPECT_NE(std::string::npos, preflight.Header("access-control-allow-methods").find("PATCH"));
    EXPECT_NE(std::string::npos, preflight.Header("access-control-allow-headers").find("Content-Type"));
}

} // namespace
} // namespace httptest
