#include "tests/platform/vantoro_nmos/NodeFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

using namespace nodetest;
using vantoro::nmos::Node;
using vantoro::nmos::Resource;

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
    EXPECT_EQ(Names(node.senders()), (std::vector<std::string>{"anc_sender_x", "audio_sender_a", "video_sender_s"}));
    ASSERT_EQ(node.receivers().size(), 1u);
    ASSERT_EQ(node.inputs().size(), 1u);
    ASSERT_EQ(node.outputs().size(), 1u);
    EXPECT_EQ(node.getResourceWithName("nothing"), nullptr);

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
    auto* sender = dynamic_cast<vantoro::nmos::Sender*>(configured.node->getResourceWithName("video_sender_s"));
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(sender->transportParamCount(), 2u);
    const auto& legs = sender->transportParams();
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
    EXPECT_EQ(senderData["subscription"], json({{"active", false}}));
}

TEST_F(NodeConfig, ANodeWithoutDevicesHasNoResources)
{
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
    EXPECT_FALSE(vantoro::nmos::nmos_node_finish_config(node));
    ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.Write()));
    EXPECT_FALSE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
    EXPECT_TRUE(vantoro::nmos::nmos_node_finish_config(node));
    EXPECT_FALSE(vantoro::nmos::nmos_node_finish_config(node));
    EXPECT_TRUE(log.Contains(3, "already applied"));
    vantoro::nmos::nmos_node_destroy(node);
}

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
        NodeFiles local;
        if (broken.before)
            broken.before(local);
        const std::string path = local.Write();
        if (broken.after)
            broken.after(local);
        LogRecorder log(3);
        Node* node = vantoro::nmos::nmos_node_create(nullptr);
        EXPECT_FALSE(vantoro::nmos::nmos_node_apply_config_from_file(node, path));
        EXPECT_FALSE(vantoro::nmos::nmos_node_finish_config(node));
        EXPECT_TRUE(log.Contains(3, broken.logged)) << (log.Lines().empty() ? "" : log.Lines()[0]);
        EXPECT_TRUE(node->senders().empty());
        vantoro::nmos::nmos_node_destroy(node);
    }
}

TEST_F(NodeConfig, InjectedFailuresHitTheNextNodeOnly)
{
    LogRecorder log(3);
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
    EXPECT_EQ(app.node, nullptr);

    app.routes = false;
    ConfiguredNode refused(files, &app);
    EXPECT_TRUE(refused.applied);
    EXPECT_FALSE(refused.finished);
}

TEST_F(NodeConfig, DestroyingFreesTheNode)
{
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
    for (auto it = patch.begin(); it != patch.end(); ++it) {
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
    files.product["node"].erase("node_type_resources");
    files.Write();
    vantoro::nmos::Node* node = vantoro::nmos::nmos_node_create(nullptr);
    ASSERT_TRUE(vantoro::nmos::nmos_node_apply_config_from_file(node, files.ConfigPath()));
    const json full = Tree(node->fullConfig());
    vantoro::nmos::nmos_node_destroy(node);
    EXPECT_TRUE(full["node"]["resources"].is_null());
    EXPECT_EQ(full["node"]["host_name"], "unit");
}

} // namespace
