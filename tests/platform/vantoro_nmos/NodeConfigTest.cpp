/*
 * Checks how a node is built from config.json, its patch files and the templates: what it holds
 * afterwards, which input is refused with what message, and what the hooks report. The tests edit
 * the documents held by a NodeFiles, have them written, let a node apply and finish them, and
 * compare the resulting objects and trees. ConfiguredNode takes a node through these steps where
 * only the outcome matters; other tests call create, apply, finish and destroy themselves.
 * Injected failures and the reason and journal hooks are not tied to one node, so they are cleared
 * again after use.
 */
#include "tests/platform/vantoro_nmos/NodeFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

namespace {

using namespace nodetest;
using vantoro::nmos::Node;
using vantoro::nmos::Resource;

// Copies a cJSON tree into a value of its own by printing and parsing it, so the result outlives
// the node that owns the tree. A null tree becomes JSON null. cJSON prints a raw item as the text
// it holds, so entries kept raw come back parsed and compare like ordinary objects.
json Tree(const cJSON* tree)
{
    if (!tree)
        return nullptr;
    char* text = cJSON_PrintUnformatted(tree);
    json value = json::parse(text);
    cJSON_free(text);
    return value;
}

std::vector<std::string> Names(const std::vector<vantoro::nmos::Sender*>& list)
{
    std::vector<std::string> names;
    for (auto* item : list)
        names.push_back(item->name());
    return names;
}

// An injected failure waits for the next node, so one left over from a test that stopped early
// would hit an unrelated test; clearing at both ends prevents that. GoogleTest makes a new fixture
// object for each test, so changes to files do not carry over.
class NodeConfig : public ::testing::Test {
protected:
    void SetUp() override { sim::clearFailures(); }
    void TearDown() override { sim::clearFailures(); }
    NodeFiles files;
};

TEST_F(NodeConfig, MergesThePatchFilesMemberByMember)
{
    files.config["patch_configs"].push_back("extra.json");
    files.Write();
    // Named after the others: the last patch wins for a member it sets.
    WriteText(files.dir.File("extra.json"), R"({"node": {"label": "later"}})");
    vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(nullptr);
    ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
    // The tree belongs to the node, so it is copied before the node is destroyed.
    const json full = Tree(node->fullConfig());
    vantoro::nmos::nmos_node_destroy(node);

    EXPECT_EQ(full["node"]["host_name"], "unit");          // config.json
    EXPECT_EQ(full["node"]["node_type"], "default");       // product.json
    EXPECT_EQ(full["node"]["label"], "later");             // extra.json
    EXPECT_EQ(full["hw-interface"]["num_control_interfaces"], 2); // product's {} keeps system's members
    EXPECT_EQ(full["is-09"]["enable"], "true");
    EXPECT_TRUE(full["node"]["resources"].contains("video_sender_s"));
}

TEST_F(NodeConfig, CreatesEveryListedResourceUnderItsListingName)
{
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    Node& node = *configured.node;

    ASSERT_EQ(node.devices().size(), 1u);
    EXPECT_EQ(node.devices()[0]->name(), "device_d");
    // Other tests depend on this order: they take senders().back() for video_sender_s and the
    // second sender in state() for audio_sender_a.
    EXPECT_EQ(Names(node.senders()), (std::vector<std::string>{"anc_sender_x", "audio_sender_a", "video_sender_s"}));
    ASSERT_EQ(node.receivers().size(), 1u);
    ASSERT_EQ(node.inputs().size(), 1u);
    ASSERT_EQ(node.outputs().size(), 1u);
    EXPECT_EQ(node.getResourceWithName("nothing"), nullptr);

    // type and media are the plain numbers that resourceType() and mediaKind() return. A flow
    // gives type 6 whatever it carries; the media number is 1 for the video rows, 2 for audio, 3
    // for anc, and 0 for the device, the input and the output.
    struct Kind {
        const char* name;
        int type;
        int media;
    };
    for (const Kind& kind : {Kind{"device_d", 0, 0}, Kind{"video_source_s", 1, 1}, Kind{"video_flow_s", 6, 1},
                             Kind{"video_sender_s", 2, 1}, Kind{"audio_flow_a", 6, 2}, Kind{"audio_sender_a", 2, 2},
                             Kind{"anc_source_x", 1, 3}, Kind{"anc_sender_x", 2, 3}, Kind{"video_receiver_r", 3, 1},
                             Kind{"input_i", 4, 0}, Kind{"output_o", 5, 0}}) {
        Resource* resource = node.getResourceWithName(kind.name);
        ASSERT_NE(resource, nullptr) << kind.name;
        EXPECT_EQ(resource->resourceType(), kind.type) << kind.name;
        EXPECT_EQ(resource->mediaKind(), kind.media) << kind.name;
    }
}

TEST_F(NodeConfig, SendersAndReceiversCarryTheirEntrysLegsAndValues)
{
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    // The lookup returns the common base type; the cast gives null when the resource is of another
    // kind, so the check after it covers both a missing and a wrongly typed resource.
    auto* sender = dynamic_cast<vantoro::nmos::Sender*>(configured.node->getResourceWithName("video_sender_s"));
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(sender->transportParamCount(), 2u);
    const auto& legs = sender->transportParams();
    // Per-leg members of an entry are arrays, and element i belongs to leg i: the ports 5000 and
    // 5002 end up in legs 0 and 1. Values that differ between the legs would reveal a mix-up.
    EXPECT_EQ(legs[0].destination_port, 5000);
    EXPECT_EQ(legs[1].destination_port, 5002);
    EXPECT_EQ(legs[0].destination_ip, "239.0.0.1");
    EXPECT_EQ(legs[1].source_port, 6002);
    EXPECT_EQ(legs[1].rtp_payload, 97);
    EXPECT_EQ(legs[0].ext_privacy_protocol, "RTP");
    EXPECT_EQ(legs[1].ext_privacy_protocol, "RTP_KV");
    EXPECT_TRUE(sender->stagedEnabled());
    ASSERT_NE(sender->flow(), nullptr);
    EXPECT_EQ(sender->flow()->name(), "video_flow_s");
    EXPECT_EQ(sender->resourceId(), "20:0");
    EXPECT_EQ(sender->tags().at("location"), (std::vector<std::string>{"studio", "rack 2"}));

    auto* audio = dynamic_cast<vantoro::nmos::Sender*>(configured.node->getResourceWithName("audio_sender_a"));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->num_channels, 16);
    EXPECT_EQ(audio->packet_time, 125);
    EXPECT_EQ(audio->resourceId(), "30:0");

    auto* receiver = dynamic_cast<vantoro::nmos::Receiver*>(configured.node->getResourceWithName("video_receiver_r"));
    ASSERT_NE(receiver, nullptr);
    ASSERT_EQ(receiver->transportParamCount(), 2u);
    EXPECT_EQ(receiver->transportParams()[1].multicast_ip, "239.1.1.1");
    EXPECT_FALSE(receiver->stagedEnabled());
}

TEST_F(NodeConfig, OneLegEntriesGiveOneTransportRecord)
{
    // Replaces the two-leg entries by ones with a single leg, so the record count of sender and
    // receiver has to drop from 2 to 1 and is not fixed.
    files.resources()["video_sender_s"] = SenderEntry("video_flow_s", "s", "20:0", 1);
    files.resources()["video_receiver_r"] = ReceiverEntry("device_d", "r", "20:0", 1);
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    auto* sender = dynamic_cast<vantoro::nmos::Sender*>(configured.node->getResourceWithName("video_sender_s"));
    auto* receiver = dynamic_cast<vantoro::nmos::Receiver*>(configured.node->getResourceWithName("video_receiver_r"));
    ASSERT_TRUE(sender && receiver);
    EXPECT_EQ(sender->transportParamCount(), 1u);
    EXPECT_EQ(receiver->transportParamCount(), 1u);
}

TEST_F(NodeConfig, FlowsCarryTheirAttributes)
{
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    auto* video = dynamic_cast<vantoro::nmos::Flow*>(configured.node->getResourceWithName("video_flow_s"));
    auto* audio = dynamic_cast<vantoro::nmos::Flow*>(configured.node->getResourceWithName("audio_flow_a"));
    auto* anc = dynamic_cast<vantoro::nmos::Flow*>(configured.node->getResourceWithName("anc_flow_x"));
    ASSERT_TRUE(video && audio && anc);
    EXPECT_EQ(video->frame_width, 1920);
    EXPECT_EQ(video->frame_height, 1080);
    EXPECT_EQ(video->frame_rate, "29.97");
    EXPECT_EQ(video->bit_depth, 10);
    EXPECT_EQ(video->colorimetry, "BT709");
    EXPECT_EQ(video->media_type, "video/raw");
    EXPECT_TRUE(video->video_ipmx);
    EXPECT_EQ(audio->sample_rate, 48000);
    EXPECT_EQ(audio->sample_mode, "L24");
    EXPECT_EQ(audio->channel_count, 16);
    EXPECT_FALSE(audio->audio_ipmx);
    EXPECT_EQ(anc->media_type, "video/smpte291");
    EXPECT_EQ(anc->ancDidSdid(), R"({"DID_SDID":[]})");
}

TEST_F(NodeConfig, DataTreesAreTheTemplatesWithTheEntrysValues)
{
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    Resource* input = configured.node->getResourceWithName("input_i");
    Resource* output = configured.node->getResourceWithName("output_o");
    Resource* sender = configured.node->getResourceWithName("video_sender_s");
    json inputData, outputData, senderData;
    {
        // data() is read under the mutex of its resource. Each lock ends with its own block, so no
        // two resource mutexes are held at the same time, and the comparisons below work on copies
        // without a lock.
        std::lock_guard<std::mutex> lock(input->mutex());
        inputData = Tree(input->data());
    }
    {
        std::lock_guard<std::mutex> lock(output->mutex());
        outputData = Tree(output->data());
    }
    {
        std::lock_guard<std::mutex> lock(sender->mutex());
        senderData = Tree(sender->data());
    }
    EXPECT_EQ(inputData["connected"], true);
    EXPECT_EQ(inputData["status"], json({{"state", "signal_present"}}));
    EXPECT_EQ(inputData["edid_support"], false);
    EXPECT_EQ(inputData["base_edid_support"], true);
    EXPECT_EQ(inputData["adjust_to_caps"], false); // the template's
    EXPECT_EQ(inputData["label"], "in");
    EXPECT_EQ(outputData["connected"], false);
    EXPECT_FALSE(outputData.contains("base_edid_support"));
    EXPECT_EQ(senderData["label"], "s");
    EXPECT_EQ(senderData["tags"], json({{"location", {"studio", "rack 2"}}}));
    // The same sender has its staged state enabled by its entry, yet the subscription stays
    // inactive: configuring a node does not activate it.
    EXPECT_EQ(senderData["subscription"], json({{"active", false}}));
}

// A data tree is made when first asked for; state() shows the same tree
// before and after, with the entry's own members and its configured tags.
TEST_F(NodeConfig, ADataTreeMadeLateIsTheOneStateShows)
{
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    Node& node = *configured.node;
    // Changes the tags before this test has asked for a data tree. The tree must still be made
    // from the configured tags, while the tags of the resource itself already show the new value;
    // the two checks on audio below tell them apart.
    node.getResourceWithName("audio_sender_a")->updateTags("location", {"later"});
    const json before = sim::state(&node);

    EXPECT_EQ(before["inputs"][0]["data"]["connected"], true); // the entry's, not the template's
    const json& audio = before["senders"][1];
    ASSERT_EQ(audio["name"], "audio_sender_a");
    EXPECT_EQ(audio["data"]["tags"], json({{"location", {"studio", "rack 2"}}}));
    EXPECT_EQ(audio["tags"], json({{"location", {"later"}}}));
    // Counts the comparisons, since empty lists would let the loops pass without checking
    // anything. The total has to equal the number of listed entries.
    size_t compared = 0;
    for (const char* list : {"devices", "sources", "flows", "senders", "receivers", "inputs", "outputs"}) {
        for (const json& item : before[list]) {
            Resource* resource = node.getResourceWithName(item["name"].get<std::string>());
            ASSERT_NE(resource, nullptr);
            // Held for one round only, so no resource mutex is still locked when state() is called
            // again after the loops.
            std::lock_guard<std::mutex> lock(resource->mutex());
            EXPECT_EQ(Tree(resource->data()), item["data"]) << item["name"];
            ++compared;
        }
    }
    EXPECT_EQ(compared, files.resources().size());
    EXPECT_EQ(sim::state(&node), before);
}

TEST_F(NodeConfig, ANodeWithoutDevicesHasNoResources)
{
    // Both the listing and the list of the node type have to go: a node type that names an
    // unlisted resource makes the configuration fail.
    files.product["node"]["resources"] = nullptr;
    files.product["node"]["node_type_resources"]["default"] = json::array();
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    EXPECT_TRUE(configured.node->devices().empty());
    EXPECT_TRUE(configured.node->senders().empty());
}

TEST_F(NodeConfig, ConfigurationIsAppliedOnceAndFinishedAfterIt)
{
    LogRecorder log(3);
    Node* node = vantoro::nmos::nmos_node_create(nullptr);
    // Finishing before anything was applied is refused but does not spoil the node; the apply that
    // follows still succeeds. After that each step works once: the second apply and the second
    // finish both return false.
    EXPECT_FALSE(vantoro::nmos::nmos_node_finish_config(node));
    ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.Write()));
    EXPECT_FALSE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
    EXPECT_TRUE(vantoro::nmos::nmos_node_finish_config(node));
    EXPECT_FALSE(vantoro::nmos::nmos_node_finish_config(node));
    EXPECT_TRUE(log.Contains(3, "already applied"));
    vantoro::nmos::nmos_node_destroy(node);
}

// One way to make the files unusable. before edits the documents ahead of Write(), after damages
// what Write() has put on disk, and either may be null. logged is a piece of text that a message
// of level 3 has to contain.
struct Broken {
    const char* name;
    std::function<void(NodeFiles&)> before; // changes the documents
    std::function<void(NodeFiles&)> after;  // changes the written files
    const char* logged;
};

void Remove(NodeFiles& files, const char* name)
{
    std::remove(files.dir.File(name).c_str());
}

// Each row starts from the usual files and breaks one thing. Content that is still JSON, such as a
// wrong type, is changed in before; missing files and malformed text need after, because Write()
// would put the intact files back. With destination_port set to {5000}, for example, one element
// stands against two legs, and the message has to name destination_port.
// TheReasonOfAFailedConfigurationNamesTheFileAndTheMember picks rows by name, so renaming a row
// here means renaming it there too.
const Broken kBroken[] = {
    {"missing config", nullptr, [](NodeFiles& f) { Remove(f, "config.json"); }, "cannot read"},
    {"malformed config", nullptr, [](NodeFiles& f) { WriteText(f.ConfigPath(), "{\"node\": "); }, "not valid JSON"},
    {"config not an object", nullptr, [](NodeFiles& f) { WriteText(f.ConfigPath(), "[1]"); }, "JSON object"},
    {"missing patch", nullptr, [](NodeFiles& f) { Remove(f, "product.json"); }, "product.json"},
    {"malformed patch", nullptr, [](NodeFiles& f) { WriteText(f.dir.File("system.json"), "nonsense"); }, "system.json"},
    {"patch list not an array", [](NodeFiles& f) { f.config["patch_configs"] = "product.json"; }, nullptr,
     "patch_configs"},
    {"patch name not a text", [](NodeFiles& f) { f.config["patch_configs"].push_back(5); }, nullptr, "patch_configs"},
    {"missing node template", nullptr, [](NodeFiles& f) { Remove(f, "node.json"); }, "node.json"},
    {"missing sender template", nullptr, [](NodeFiles& f) { Remove(f, "sender.json"); }, "sender.json"},
    {"missing staged template", nullptr, [](NodeFiles& f) { Remove(f, "receiver_staged.json"); },
     "receiver_staged.json"},
    {"template without data", [](NodeFiles& f) { f.templates["flow"].erase("data"); }, nullptr, "flow.json"},
    {"resources not an object", [](NodeFiles& f) { f.resources() = json::array(); }, nullptr, "resources"},
    {"entry not an object", [](NodeFiles& f) { f.resources()["video_flow_s"] = 3; }, nullptr, "video_flow_s"},
    {"entry without type", [](NodeFiles& f) { f.resources()["input_i"].erase("type"); }, nullptr, "input_i"},
    {"entry of unknown type", [](NodeFiles& f) { f.resources()["input_i"]["type"] = "gadget"; }, nullptr, "gadget"},
    {"sender under a device", [](NodeFiles& f) { f.resources()["video_sender_s"]["parent"] = "device_d"; }, nullptr,
     "video_sender_s"},
    {"source without parent", [](NodeFiles& f) { f.resources()["video_source_s"].erase("parent"); }, nullptr,
     "video_source_s"},
    {"receiver of an unlisted device", [](NodeFiles& f) { f.resources()["video_receiver_r"]["parent"] = "device_z"; },
     nullptr, "device_z"},
    {"legs that disagree", [](NodeFiles& f) { f.resources()["video_sender_s"]["destination_port"] = {5000}; },
     nullptr, "destination_port"},
    {"leg value of the wrong type",
     [](NodeFiles& f) { f.resources()["video_receiver_r"]["destination_port"] = {"5000", "5002"}; }, nullptr,
     "destination_port"},
    {"per-leg member not an array", [](NodeFiles& f) { f.resources()["video_sender_s"]["rtp_payload"] = 96; },
     nullptr, "rtp_payload"},
    {"tags not an object", [](NodeFiles& f) { f.resources()["device_d"]["tags"] = json::array(); }, nullptr, "tags"},
    {"tag value not a text", [](NodeFiles& f) { f.resources()["device_d"]["tags"] = {{"k", {1}}}; }, nullptr, "tag k"},
    {"attribute of the wrong type", [](NodeFiles& f) { f.resources()["video_flow_s"]["frame_width"] = "1920"; },
     nullptr, "frame_width"},
    {"status not an object", [](NodeFiles& f) { f.resources()["input_i"]["status"] = "ok"; }, nullptr, "status"},
    {"node type naming an unlisted resource",
     [](NodeFiles& f) { f.product["node"]["node_type_resources"]["default"].push_back("video_sender_z"); }, nullptr,
     "video_sender_z"},
};

TEST_F(NodeConfig, UnusableFilesAndEntriesFailWithAMessage)
{
    for (const Broken& broken : kBroken) {
        SCOPED_TRACE(broken.name);
        // New files for every row, so the damage of one row cannot make the next one fail for the
        // wrong reason.
        NodeFiles local;
        if (broken.before)
            broken.before(local);
        const std::string path = local.Write();
        if (broken.after)
            broken.after(local);
        LogRecorder log(3);
        Node* node = vantoro::nmos::nmos_node_create(nullptr);
        EXPECT_FALSE(vantoro::nmos::nmos_node_apply_config_from_file(node, path));
        // A failed apply must not leave a node that can be finished, nor, as checked below,
        // senders from a configuration read halfway.
        EXPECT_FALSE(vantoro::nmos::nmos_node_finish_config(node));
        EXPECT_TRUE(log.Contains(3, broken.logged)) << (log.Lines().empty() ? "" : log.Lines()[0]);
        EXPECT_TRUE(node->senders().empty());
        vantoro::nmos::nmos_node_destroy(node);
    }
}

// The reason hook: what failed, in which file and member; the logged text
// stays as it was.
class ReasonRecorder {
public:
    ReasonRecorder()
    {
        // The hook keeps a pointer to this recorder, so the destructor has to take it out again;
        // otherwise a later reason would be written into a destroyed object.
        sim::setReasonHook([this](const sim::Reason& reason) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reasons.push_back(reason);
        });
    }
    ~ReasonRecorder() { sim::setReasonHook(nullptr); }
    std::vector<sim::Reason> Reasons()
    {
        // Returns a copy made under the lock the hook also takes, so the caller can index it
        // freely.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reasons;
    }

private:
    std::mutex m_mutex;
    std::vector<sim::Reason> m_reasons;
};

// "/a/b/system.json" gives "system.json". Without a slash find_last_of returns npos, and npos + 1
// wraps around to 0, so the whole name comes back.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST_F(NodeConfig, TheReasonOfAFailedConfigurationNamesTheFileAndTheMember)
{
    // file is compared without its directory, which differs from run to run. An empty member means
    // that the failure concerns the file as a whole. textEnd is only the end of the text, because
    // its beginning contains the path.
    struct Case {
        const char* broken; // a name in kBroken, or "product.json a directory"
        const char* file;
        const char* member;
        const char* textEnd;
    };
    const Case cases[] = {
        {"missing config", "config.json", "", "config.json: No such file or directory"},
        {"malformed patch", "system.json", "", "system.json: not valid JSON"},
        {"patch list not an array", "config.json", "patch_configs", "config.json: patch_configs: is not an array"},
        {"template without data", "flow.json", "data", "flow.json: data: has no data object"},
        {"entry without type", "product.json", "input_i", "resource input_i: no type"},
        {"legs that disagree", "product.json", "video_sender_s",
         "resource video_sender_s: member destination_port does not have one element per leg"},
        {"node type naming an unlisted resource", "product.json", "node_type_resources/default",
         "node type default: \"video_sender_z\" is not a listed resource"},
        {"product.json a directory", "product.json", "", "product.json: a directory stands where the file belongs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken);
        NodeFiles local;
        // Applies the row of that name in the same order as above: before, Write(), after. A name
        // without a row changes nothing, which the directory case relies on: it is set up by hand
        // once the files are written.
        for (const Broken& broken : kBroken) {
            if (std::string(broken.name) == c.broken && broken.before)
                broken.before(local);
        }
        const std::string path = local.Write();
        for (const Broken& broken : kBroken) {
            if (std::string(broken.name) == c.broken && broken.after)
                broken.after(local);
        }
        if (std::string(c.broken) == "product.json a directory") {
            // mkdir fails while the name is taken, so the written file has to go first.
            Remove(local, "product.json");
            ASSERT_EQ(0, ::mkdir(local.dir.File("product.json").c_str(), 0700));
        }
        ReasonRecorder recorder;
        Node* node = vantoro::nmos::nmos_node_create(nullptr);
        EXPECT_FALSE(vantoro::nmos::nmos_node_apply_config_from_file(node, path));
        vantoro::nmos::nmos_node_destroy(node);
        const std::vector<sim::Reason> reasons = recorder.Reasons();
        // Exactly one reason: a failure must not be reported a second time by the steps it passes
        // through on its way out.
        ASSERT_EQ(1u, reasons.size());
        EXPECT_EQ("configuration_failed", reasons[0].code);
        EXPECT_EQ(c.file, BaseName(reasons[0].file));
        EXPECT_EQ(c.member, reasons[0].member);
        const std::string text = reasons[0].text;
        EXPECT_EQ(0u, text.find("configuration from " + path + " failed: ")) << text;
        // Holds when the text ends with textEnd: in a text of 60 characters an ending of 20 must
        // have its last occurrence at 40. If it does not occur at all, rfind gives npos and the
        // check fails.
        EXPECT_EQ(text.size() - std::string(c.textEnd).size(), text.rfind(c.textEnd)) << text;
    }
}

TEST_F(NodeConfig, RefusedCallsGiveTheirReasons)
{
    // Stands before the first call, so the reasons are recorded in call order. The successful
    // configuration in between adds none, which leaves four for the four refused calls.
    ReasonRecorder recorder;
    {
        Node* node = vantoro::nmos::nmos_node_create(nullptr);
        EXPECT_FALSE(vantoro::nmos::nmos_node_finish_config(node));
        EXPECT_FALSE(vantoro::nmos::nmos_node_start(node));
        vantoro::nmos::nmos_node_destroy(node);
    }
    ConfiguredNode configured(files);
    ASSERT_TRUE(configured.finished);
    EXPECT_FALSE(vantoro::nmos::nmos_node_apply_config_from_file(configured.node, files.ConfigPath()));
    vantoro::nmos::Sender* sender = configured.node->senders().back();
    // Legs count from 0, so with two legs the index 2 is the first one past the end. The value is
    // dropped, and the reason names both the leg and the number of legs.
    sender->addDestinationPort(static_cast<int>(sender->transportParamCount()), 5000);

    const std::vector<sim::Reason> reasons = recorder.Reasons();
    ASSERT_EQ(4u, reasons.size());
    EXPECT_EQ("finish_failed", reasons[0].code);
    EXPECT_EQ("the configuration to finish was never applied", reasons[0].text);
    EXPECT_EQ("start_failed", reasons[1].code);
    EXPECT_EQ("cannot start a node that is not configured", reasons[1].text);
    EXPECT_EQ("configuration_repeated", reasons[2].code);
    EXPECT_EQ(files.ConfigPath(), reasons[2].file);
    EXPECT_EQ("no_such_leg", reasons[3].code);
    EXPECT_EQ(sender->name(), reasons[3].resource);
    EXPECT_EQ("addDestinationPort", reasons[3].member);
    EXPECT_EQ(sender->name() + ".addDestinationPort names leg 2 of 2; the value is ignored", reasons[3].text);
}

TEST_F(NodeConfig, TheJournalHookSeesTheLifecycleCallsAndEveryEntry)
{
    // The hook refers to both of these locals, so it has to be removed before they go out of
    // scope.
    std::vector<std::string> seen;
    std::mutex mutex;
    sim::setJournalHook([&](const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(entry);
    });
    {
        // The inner block destroys the node while the hook is still set; without it
        // nmos_node_destroy() would be missing from the list at the end.
        ConfiguredNode configured(files);
        ASSERT_TRUE(configured.finished);
        configured.node->senders().back()->updateStaged(true);
        // The journal keeps the calls into the node's objects only.
        EXPECT_EQ(std::vector<std::string>{configured.node->senders().back()->name() + ".updateStaged(true)"},
                  sim::journal(configured.node));
    }
    sim::setJournalHook(nullptr);
    const std::string sender = "video_sender_s";
    EXPECT_EQ((std::vector<std::string>{"nmos_node_create()", "nmos_node_apply_config_from_file(" + files.ConfigPath() + ")",
                                        "nmos_node_finish_config()", sender + ".updateStaged(true)",
                                        "nmos_node_destroy()"}),
              seen);
}

TEST_F(NodeConfig, InjectedFailuresHitTheNextNodeOnly)
{
    LogRecorder log(3);
    // Each call arms one failure of one step. The first node uses up the ApplyConfig failure and
    // leaves the other armed, so the second node applies its files and fails at finishing. Nothing
    // is left for the third.
    sim::failNext(sim::FailStep::ApplyConfig);
    sim::failNext(sim::FailStep::FinishConfig);
    {
        ConfiguredNode first(files);
        EXPECT_FALSE(first.applied);
    }
    {
        ConfiguredNode second(files);
        EXPECT_TRUE(second.applied);
        EXPECT_FALSE(second.finished);
    }
    ConfiguredNode third(files);
    EXPECT_TRUE(third.finished);
    EXPECT_TRUE(log.Contains(3, "injected"));
}

// Notes which node is set at the moment createSystem() is called, and how often that happens.
// routes is what addHttpRoutes() answers, so a test can make the application refuse.
class RecordingApp : public vantoro::nmos::Application {
public:
    vantoro::nmos::System* createSystem() override
    {
        seenNode = node;
        ++systems;
        return vantoro::nmos::reference_system::createSystem(node);
    }
    bool addHttpRoutes() override { return routes; }
    Node* seenNode = nullptr;
    int systems = 0;
    bool routes = true;
};

TEST_F(NodeConfig, TheApplicationCreatesTheSystemOfItsNode)
{
    RecordingApp app;
    {
        ConfiguredNode configured(files, &app);
        ASSERT_TRUE(configured.finished);
        EXPECT_EQ(app.node, configured.node);
        EXPECT_EQ(app.seenNode, configured.node);
        EXPECT_EQ(app.systems, 1);
        ASSERT_NE(configured.node->system(), nullptr);
        EXPECT_EQ(configured.node->system()->node(), configured.node);
    }
    // Destroying the node detaches the application, which can then serve a second node.
    EXPECT_EQ(app.node, nullptr);

    // A refusal from addHttpRoutes() shows only at finishing; applying the files still succeeds.
    app.routes = false;
    ConfiguredNode refused(files, &app);
    EXPECT_TRUE(refused.applied);
    EXPECT_FALSE(refused.finished);
}

TEST_F(NodeConfig, DestroyingFreesTheNode)
{
    // Counts relative to what was there before, so the check does not depend on other nodes.
    // Destroying null is allowed and leaves the count alone.
    const int before = sim::liveNodeCount();
    Node* node = vantoro::nmos::nmos_node_create(nullptr);
    EXPECT_EQ(sim::liveNodeCount(), before + 1);
    vantoro::nmos::nmos_node_destroy(node);
    vantoro::nmos::nmos_node_destroy(nullptr);
    EXPECT_EQ(sim::liveNodeCount(), before);
}

// The full configuration: the merged documents, listing included.

// Objects merged member by member, anything else replaced.
void Merge(json& base, const json& patch)
{
    // With base {"a": {"x": 1}}, the patch {"a": {"y": 2}} gives both members, while {"a": null}
    // puts null in place of the object: null is a value here and does not delete the member.
    // Members found only in base stay as they are.
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        // contains() comes first because operator[] on a non-const object would insert a missing
        // key as null.
        if (base.contains(it.key()) && base[it.key()].is_object() && it->is_object())
            Merge(base[it.key()], *it);
        else
            base[it.key()] = *it;
    }
}

TEST(FullConfig, IsTheMergedDocumentsWithEveryListingEntry)
{
    NodeFiles files;
    // Values of every kind, texts that need escaping, and members the node
    // does not read: all of them reach the full configuration unchanged.
    json& device = files.resources()["device_d"];
    device["tags"] = {{"room", {"a\"b\\c", "\xc3\xa9t\xc3\xa9", "line\nbreak", ""}}, {"empty", json::array()}};
    // 4294967296 is one more than 32 unsigned bits can hold, so narrowing the number anywhere on
    // the way would show up in the comparison.
    device["extra"] = {{"negative", -7}, {"large", 4294967296ULL}, {"half", 1.5}, {"none", nullptr},
                       {"nested", {{"list", {1, "two", false, json::object()}}}}};
    files.config["patch_configs"].push_back("extra.json");
    files.Write();
    const json extra = {{"node", {{"label", "later"}, {"more", {{"x", 1}}}}}, {"top", "level"}};
    WriteText(files.dir.File("extra.json"), extra.dump());

    vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(nullptr);
    ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
    const json full = Tree(node->fullConfig());
    vantoro::nmos::nmos_node_destroy(node);

    // Builds the expected tree with the test's own Merge, in the order in which the patches take
    // effect. extra comes last, so its label wins, and its node object adds to the earlier one
    // instead of replacing it.
    json expected = files.config;
    Merge(expected, files.system);
    Merge(expected, files.product);
    Merge(expected, extra);
    EXPECT_EQ(full, expected);
    EXPECT_EQ(full["node"]["resources"].size(), files.resources().size());
}

TEST(FullConfig, ListingThatIsNullStaysNull)
{
    NodeFiles files;
    files.product["node"]["resources"] = nullptr;
    // With a null listing every name given for a node type would be unlisted and applying would
    // fail, so the lists by node type are removed as well.
    files.product["node"].erase("node_type_resources");
    files.Write();
    vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(nullptr);
    ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
    const json full = Tree(node->fullConfig());
    vantoro::nmos::nmos_node_destroy(node);
    EXPECT_TRUE(full["node"]["resources"].is_null());
    EXPECT_EQ(full["node"]["host_name"], "unit");
}

// The listing may stand in several files; it merges as the files do, entry
// by entry and member by member, and a later "node" or "resources" that
// replaces it takes it away.
TEST(FullConfig, AListingInSeveralFilesMergesAsTheFilesDo)
{
    struct Case {
        const char* what;
        const char* extra; // the text of a patch named after product.json
        bool listed;       // whether the merged listing still holds device_d
    };
    const Case cases[] = {
        {"an entry listed again", R"({"node": {"resources": {"device_d": {"label": "later", "more": [1]}}}})", true},
        {"an entry added", R"({"node": {"resources": {"device_e": {"type": "device"}}}})", true},
        {"the listing replaced by null", R"({"node": {"resources": null}})", false},
        {"the node without a listing", R"({"node": {"label": "later"}})", true},
        {"node repeated, the last without a listing",
         R"({"node": {"resources": {"device_f": {"type": "device"}}}, "node": {"label": "last"}})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeFiles files;
        // In the case that takes the listing away, the names given for the node types would no
        // longer be listed, and applying would fail before there was a tree to compare.
        if (!c.listed)
            files.product["node"].erase("node_type_resources");
        files.config["patch_configs"].push_back("extra.json");
        files.Write();
        WriteText(files.dir.File("extra.json"), c.extra);
        Node* node = vantoro::nmos::nmos_node_create(nullptr);
        ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
        const json full = Tree(node->fullConfig());
        // Read before the node is destroyed, like the tree.
        const size_t devices = node->devices().size();
        vantoro::nmos::nmos_node_destroy(node);

        json expected = files.config;
        Merge(expected, files.system);
        Merge(expected, files.product);
        Merge(expected, json::parse(c.extra)); // nlohmann keeps the last of a repeated member
        EXPECT_EQ(full, expected);
        // In the last case only the second "node" counts: device_f goes with the first one, and
        // the listing from product.json stays, device_d included.
        EXPECT_EQ(full["node"]["resources"].is_object() && full["node"]["resources"].contains("device_d"), c.listed);
        // Counts the devices in the expected listing and not in the node's own tree, so a wrong
        // merge cannot confirm itself. The cases give 1, 2, 0, 1 and 1; a null listing takes the
        // branch that gives 0.
        EXPECT_EQ(devices, expected["node"]["resources"].is_object()
                               ? static_cast<size_t>(std::count_if(
                                     expected["node"]["resources"].begin(), expected["node"]["resources"].end(),
                                     [](const json& e) { return e.value("type", "") == "device"; }))
                               : 0u);
    }
}

// The listing is read in pieces with its blanks folded: what the files say
// arrives unchanged, strings with blanks, escapes and tabs and a value
// longer than a piece included, and what is not JSON stays refused.
TEST(FullConfig, TheListingArrivesAsWrittenWhateverItsLayout)
{
    std::string label = "  a \" quoted \" \t\\ label  ";
    // Each round adds 4 characters, so the label grows by 80000, and by 100000 in the file, where
    // each tab is written as two characters. Rounds also meet with two blanks in a row, which must
    // survive inside a string although blanks between tokens are folded.
    for (int i = 0; i < 20000; ++i)
        label += " x\t ";
    const json decoded = label; // written escaped
    NodeFiles files;
    files.resources()["device_d"]["label"] = decoded;
    files.resources()["device_d"]["nested"] = {{"list", {1, " two ", false, json::object()}}, {"n", -1.5}};
    files.Write();
    // Tabs and line breaks between the tokens, as another writer may lay
    // the file out.
    WriteText(files.dir.File("product.json"), files.product.dump(1, '\t'));
    {
        Node* node = vantoro::nmos::nmos_node_create(nullptr);
        ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
        ASSERT_TRUE(vantoro::nmos::nmos_node_finish_config(node));
        const json full = Tree(node->fullConfig());
        const json state = sim::state(node);
        // Each entry is found by its name, its text a raw item.
        const cJSON* entry = vantoro::nmos::vto_json_get(node->fullConfig(), {"node", "resources", "device_d"});
        // entry points into the node's tree, so the answer is taken before the node is destroyed
        // and checked after it.
        const bool raw = cJSON_IsRaw(entry);
        vantoro::nmos::nmos_node_destroy(node);
        EXPECT_TRUE(raw);
        EXPECT_EQ(full["node"]["resources"], files.resources());
        // The decoded label has to arrive twice: in the resource itself and in its data tree.
        EXPECT_EQ(state["devices"][0]["label"], decoded);
        EXPECT_EQ(state["devices"][0]["data"]["label"], decoded);
    }
    // Blanks alone between two values do not make them one.
    std::string text = files.product.dump(4);
    const std::string member = "\"controls\": [";
    // The search depends on the exact spacing that dump(4) writes. The check stops the test if the
    // text is not there, since replace() throws for the position npos.
    ASSERT_NE(text.find(member), std::string::npos);
    // Puts the new member in front of "controls" and writes the searched text back after it, so [1
    // 2] is the only error in the file. A reader that dropped the blank entirely would see [12],
    // which is valid JSON, and accept the file.
    text.replace(text.find(member), member.size(), "\"count\": [1 2], " + member);
    WriteText(files.dir.File("product.json"), text);
    ReasonRecorder recorder;
    Node* node = vantoro::nmos::nmos_node_create(nullptr);
    EXPECT_FALSE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
    vantoro::nmos::nmos_node_destroy(node);
    ASSERT_EQ(recorder.Reasons().size(), 1u);
    EXPECT_NE(recorder.Reasons()[0].text.find("product.json: not valid JSON"), std::string::npos);
}

} // namespace
