/*
 * Compares two JSON states of a node through NodeChanges and checks the resulting lines in full,
 * so their wording and their order both count. Most cases edit a copy of the state from Node() and
 * compare it with an untouched one. A null state stands for no node, and an optional limit
 * shortens the list.
 */
#include "host/steps/NodeChanges.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using nmoshost::Json;
using nmoshost::NodeChanges;

// A running node with one sender of two legs, as sim::state() gives it.
Json Node()
{
    // Parsed anew on each call, so a case can edit its copy without touching the state it is
    // compared with.
    return Json::parse(R"({
        "events": [], "ptp": null, "registered": true, "running": true,
        "flows": [{"name": "video_flow_vs1", "attributes": {"frame_rate": "59.94"}}],
        "senders": [{"name": "video_sender_vs1", "staged": true, "ipmx_connection_status": "",
                     "legs": [{"destination_ip": "239.10.1.1", "destination_port": 5004},
                              {"destination_ip": "239.20.1.1", "destination_port": 5004}]}]
    })");
}

TEST(NodeChanges, EachChangeIsOneLineByTheStatesNames)
{
    // One edit and the lines it must give, in order. An empty list means that no difference is
    // reported.
    struct Case {
        const char* what;
        std::function<void(Json&)> change; // applied to a copy of Node()
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"nothing", [](Json&) {}, {}},
        {"a leg's destination",
         [](Json& n) { n["senders"][0]["legs"][1]["destination_ip"] = "239.20.1.9"; },
         {"video_sender_vs1 leg 1 destination_ip 239.20.1.1 to 239.20.1.9"}},
        {"the staged enable and a text set from empty",
         [](Json& n) {
             // An empty text is shown as "" in the line, so that both sides of the change can be
             // seen.
             n["senders"][0]["staged"] = false;
             n["senders"][0]["ipmx_connection_status"] = "connected";
         },
         {"video_sender_vs1 staged true to false", "video_sender_vs1 ipmx_connection_status \"\" to connected"}},
        {"a flow's format", [](Json& n) { n["flows"][0]["attributes"]["frame_rate"] = "50"; },
         {"video_flow_vs1 attributes.frame_rate 59.94 to 50"}},
        {"a resource added and one removed",
         [](Json& n) {
             // Resources are matched by name, not by position: a new name at the same index is one
             // resource added and one removed, with the addition first and no lines about the
             // members.
             n["senders"][0]["name"] = "video_sender_vs2";
         },
         {"video_sender_vs2 added", "video_sender_vs1 removed"}},
        {"an event appended and the node's flags",
         [](Json& n) {
             // A new event is shown whole, as compact JSON with its members in the order they were
             // inserted, rather than as a change at an index.
             n["events"].push_back({{"kind", 2}, {"name", "video_sender_vs1"}});
             n["running"] = false;
         },
         {"events added {\"kind\":2,\"name\":\"video_sender_vs1\"}", "running true to false"}},
        {"a member that appears", [](Json& n) { n["ptp"] = {{"locked", true}, {"number", -1}}; },
         {"ptp.locked set to true", "ptp.number set to -1"}},
        {"many resources at once",
         [](Json& n) {
             // Several additions to one list share a line that names three and counts the others:
             // 12 - 3 = 9 more. The names go by text order, which puts a10 before a2.
             for (int i = 0; i < 12; ++i)
                 n["senders"].push_back({{"name", "video_sender_a" + std::to_string(i)}});
         },
         {"12 senders added: video_sender_a0, video_sender_a1, video_sender_a10 and 9 more"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json after = Node();
        c.change(after);
        // The first state is the one before the change; swapping the two would turn every "x to y"
        // around.
        EXPECT_EQ(c.lines, NodeChanges(Node(), after));
    }
}

// The edges of a node's life, with a default-made Json, which is null, on one side or both.
TEST(NodeChanges, ANodeThatComesAndGoes)
{
    EXPECT_EQ(std::vector<std::string>{}, NodeChanges(Json(), Json()));
    // A new node is announced first, then its resources, then its flags with their values alone,
    // as there is nothing to compare them with. The null ptp and the empty events give no line.
    EXPECT_EQ((std::vector<std::string>{"a node was created", "video_flow_vs1 added", "video_sender_vs1 added",
                                        "registered true", "running true"}),
              NodeChanges(Json(), Node()));
    // One line covers everything the node held; its resources are not listed as removed one by
    // one.
    EXPECT_EQ(std::vector<std::string>{"the node is gone"}, NodeChanges(Node(), Json()));
}

// Three changes with a limit of 1: the first is shown and the last line counts 3 - 1 = 2 more.
// That closing line comes on top of the limit.
TEST(NodeChanges, BeyondTheLimitALineCountsTheRest)
{
    Json after = Node();
    after["senders"][0]["legs"][0]["destination_port"] = 6004;
    after["senders"][0]["legs"][1]["destination_port"] = 6004;
    after["running"] = false;
    EXPECT_EQ((std::vector<std::string>{"video_sender_vs1 leg 0 destination_port 5004 to 6004",
                                        "and 2 more changes"}),
              NodeChanges(Node(), after, 1));
}

} // namespace
