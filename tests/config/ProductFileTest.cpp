// The resource listing: order, running numbers, name maps and failures.

#include "tests/config/DirectoryEntries.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
struct ProductTag {};
} // namespace

namespace Nmos {
template <>
class TestAccess<ProductTag> {
public:
    static bool WriteProduct(VantoroNmosBroadcaster& b) { return b.CreateProductJson(); }
    static bool MutexFree(VantoroNmosBroadcaster& b)
    {
        if (!b.m_mutex.try_lock())
            return false;
        b.m_mutex.unlock();
        return true;
    }
    static bool HostNameOf(const VantoroNmosBroadcaster& b, const std::string& node, std::string& host)
    {
        return b.HostNameOf(node, host);
    }
};
} // namespace Nmos

using Access = Nmos::TestAccess<ProductTag>;
using Nmos::BroadcasterTestPeer;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

using Names = std::vector<std::string>;
using NameMap = std::map<std::string, std::string>;

void AddDevice(Nmos::VantoroNmosBroadcaster& b, const std::string& name)
{
    Nmos::Device_t device;
    device.name = name;
    ASSERT_TRUE(b.UpdateDevice(Nmos::UPDATE_ADD, device, false));
}

template <class Record>
Record Named(const std::string& device, const std::string& label)
{
    Record record;
    record.device = device;
    record.label = label;
    return record;
}

nlohmann::json Product(const TempDir& dir)
{
    return nlohmann::json::parse(ReadFile(dir.File("product.json")));
}

TEST(ProductFile, RunningNumbersCountAcrossDevicesInDeviceOrder)
{
    TempDir dir;
    auto b = BroadcasterTestPeer::Make(dir.Path());
    AddDevice(*b, "b");
    AddDevice(*b, "a");
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, Named<Nmos::VideoSender_t>("b", "x"), false, false));
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, Named<Nmos::VideoSender_t>("a", "y"), false, false));
    ASSERT_TRUE(b->UpdateVideoReceiver(Nmos::UPDATE_ADD, Named<Nmos::VideoReceiver_t>("b", "r"), false, false));

    ASSERT_TRUE(Access::WriteProduct(*b));
    const nlohmann::json resources = Product(dir).at("node").at("resources");
    EXPECT_EQ(resources.at("video_sender_y").at("resource_id"), "20:0");
    EXPECT_EQ(resources.at("video_sender_x").at("resource_id"), "20:1");
    EXPECT_EQ(resources.at("video_receiver_r").at("resource_id"), "20:0");
    EXPECT_EQ(resources.at("video_receiver_r").at("parent"), "device_b");
    EXPECT_EQ(Product(dir).at("node").at("node_type_resources").at("default"),
              nlohmann::json({"video_sender_y", "video_sender_x", "video_receiver_r"}));
    EXPECT_EQ(BroadcasterTestPeer::ResourceNames(*b), (Names{"video_sender_y", "video_sender_x", "video_receiver_r"}));
}

TEST(ProductFile, OneDeviceListsItsResourcesKindByKind)
{
    TempDir dir;
    auto b = BroadcasterTestPeer::Make(dir.Path());
    AddDevice(*b, "d");
    AddDevice(*b, "empty");
    Nmos::Input_t input;
    input.device = "d";
    input.name = "i";
    ASSERT_TRUE(b->UpdateIs11Input(Nmos::UPDATE_ADD, input));
    ASSERT_TRUE(b->UpdateAudioReceiver(Nmos::UPDATE_ADD, Named<Nmos::AudioReceiver_t>("d", "r"), false, false));
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, Named<Nmos::VideoSender_t>("d", "s"), false, false));

    ASSERT_TRUE(Access::WriteProduct(*b));
    const nlohmann::json node = Product(dir).at("node");
    std::vector<std::string> keys;
    for (const auto& entry : node.at("resources").items())
        keys.push_back(entry.key());
    EXPECT_EQ(keys, (Names{"audio_receiver_r", "device_d", "device_empty", "input_i", "video_flow_s",
                           "video_sender_s", "video_source_s"}));
    EXPECT_EQ(node.at("node_type_resources").at("default"),
              nlohmann::json({"video_sender_s", "audio_receiver_r", "input_i"}));
    std::string host;
    EXPECT_TRUE(Access::HostNameOf(*b, "video_sender_s", host));
    EXPECT_EQ(host, "s");
    EXPECT_TRUE(Access::HostNameOf(*b, "audio_receiver_r", host));
    EXPECT_EQ(host, "r");
}

TEST(ProductFile, NoDeviceGivesNullResourcesAndLeavesTheNameMaps)
{
    TempDir dir;
    auto b = BroadcasterTestPeer::Make(dir.Path());
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, Named<Nmos::VideoSender_t>("d", "s"), false, false));
    ASSERT_TRUE(b->UpdateAncReceiver(Nmos::UPDATE_ADD, Named<Nmos::AncReceiver_t>("d", "r"), false));

    ASSERT_TRUE(Access::WriteProduct(*b));
    const nlohmann::json node = Product(dir).at("node");
    EXPECT_TRUE(node.at("resources").is_null());
    EXPECT_EQ(node.at("node_type_resources").at("default"), nlohmann::json::array());
    EXPECT_TRUE(BroadcasterTestPeer::DeviceNames(*b).empty());
    EXPECT_TRUE(BroadcasterTestPeer::SenderNames(*b).empty());
    EXPECT_TRUE(BroadcasterTestPeer::ReceiverNames(*b).empty());
    EXPECT_TRUE(BroadcasterTestPeer::ResourceNames(*b).empty());
}

TEST(ProductFile, EmptyDirectoryStillFillsTheNameMaps)
{
    auto b = BroadcasterTestPeer::Make("");
    AddDevice(*b, "d");
    ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_ADD, Named<Nmos::AudioSender_t>("d", "s"), false, false));

    EXPECT_FALSE(Access::WriteProduct(*b));
    EXPECT_EQ(BroadcasterTestPeer::DeviceNames(*b), (NameMap{{"d", "device_d"}}));
    EXPECT_EQ(BroadcasterTestPeer::SenderNames(*b), (NameMap{{"s", "audio_sender_s"}}));
    EXPECT_EQ(BroadcasterTestPeer::ResourceNames(*b), Names{"audio_sender_s"});
}

TEST(ProductFile, ClockTypes)
{
    TempDir dir;
    auto b = BroadcasterTestPeer::Make(dir.Path());
    Nmos::GeneralConfig_t config;
    config.clocks = {{"clk0", Nmos::CLOCK_PTP}, {"clk1", Nmos::CLOCK_INTERNAL}};
    b->SetGeneralConfig(config);
    ASSERT_TRUE(Access::WriteProduct(*b));
    EXPECT_EQ(Product(dir).at("node").at("clocks"),
              nlohmann::json::parse(R"([{"name": "clk0", "ref_type": "ptp"}, {"name": "clk1", "ref_type": "internal"}])"));
}

// A value without text stops the writing: no file of the pass replaces its
// previous version, the listing's names so far stay.
TEST(ProductFile, ValueWithoutTextThrowsAndKeepsWhatWasDone)
{
    struct Case {
        const char* name;
        void (*spoil)(Nmos::VantoroNmosBroadcaster&);
    };
    const Case cases[] = {
        {"video receiver frame rate",
         [](Nmos::VantoroNmosBroadcaster& b) {
             auto receiver = Named<Nmos::VideoReceiver_t>("b", "bad");
             receiver.frame_rate = static_cast<Nmos::FrameRate_e>(99);
             ASSERT_TRUE(b.UpdateVideoReceiver(Nmos::UPDATE_ADD, receiver, false, false));
         }},
        {"video sender media type",
         [](Nmos::VantoroNmosBroadcaster& b) {
             auto sender = Named<Nmos::VideoSender_t>("b", "bad");
             sender.media_type = static_cast<Nmos::FlowMediaType_e>(0);
             ASSERT_TRUE(b.UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false));
         }},
        {"audio sender sample mode",
         [](Nmos::VantoroNmosBroadcaster& b) {
             auto sender = Named<Nmos::AudioSender_t>("b", "bad");
             sender.sample_mode = static_cast<Nmos::AudioSampleMode_e>(-1);
             ASSERT_TRUE(b.UpdateAudioSender(Nmos::UPDATE_ADD, sender, false, false));
         }},
        {"clock type",
         [](Nmos::VantoroNmosBroadcaster& b) {
             Nmos::GeneralConfig_t config;
             config.clocks = {{"clk", static_cast<Nmos::ClockType_e>(7)}};
             b.SetGeneralConfig(config);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto b = BroadcasterTestPeer::Make(dir.Path());
        {
            std::ofstream(dir.File("product.json")) << "previous";
        }
        AddDevice(*b, "a");
        AddDevice(*b, "b");
        ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, Named<Nmos::VideoSender_t>("a", "good"), false, false));
        c.spoil(*b);

        try {
            BroadcasterTestPeer::WriteAllFiles(*b);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "map::at");
        }
        EXPECT_TRUE(Access::MutexFree(*b));
        // The files written before the throw were only staged: the previous
        // set stays as it was and no temporary file is left.
        EXPECT_EQ(ReadFile(dir.File("product.json")), "previous");
        EXPECT_EQ(testsupport::DirectoryEntries(dir.Path()), std::set<std::string>{"product.json"});
        EXPECT_EQ(BroadcasterTestPeer::SenderNames(*b).at("good"), "video_sender_good");
        EXPECT_EQ(BroadcasterTestPeer::ResourceNames(*b).front(), "video_sender_good");
    }
}

} // namespace
