// The resource listing: order, running numbers, name maps and failures.

#include "tests/config/DirectoryEntries.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// The empty type picks the TestAccess specialization below. The unnamed namespace makes it local,
// so that specialization stays apart from any tag in another test file.
struct ProductTag {};
} // namespace

namespace Nmos {
template <>
class TestAccess<ProductTag> {
public:
    static bool WriteProduct(VantoroNmosBroadcaster& b) { return b.CreateProductJson(); }
    static nlohmann::json Listing(VantoroNmosBroadcaster& b) { return b.CreateResourcesJson(); }
    // Empties the resource name list and the sender and receiver names, so that the names seen
    // after a later Listing call come from that call and not from the write before it.
    static void ForgetListing(VantoroNmosBroadcaster& b)
    {
        b.m_resourceNames.clear();
        b.ClearSenderReceiverResourceNames();
    }
    // Does not wait for the lock. After a successful try_lock the mutex has to be released again,
    // or the probe itself would leave the broadcaster locked for the calls that follow.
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

// ASSERT_TRUE needs a function returning void and leaves only this helper: when an add fails, the
// failure is recorded but the calling test goes on.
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
    // Senders and receivers count separately, and a count goes on from one device to the next.
    // Device a comes first although it was added last, so its sender y is 20:0. Device b follows
    // with sender x as 20:1, and its receiver r starts the receiver count at 20:0.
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
    // Input, receiver and sender are added in the reverse of the order expected in the default
    // list, which shows that the kind decides and not the time of adding.
    Nmos::Input_t input;
    input.device = "d";
    input.name = "i";
    ASSERT_TRUE(b->UpdateIs11Input(Nmos::UPDATE_ADD, input));
    ASSERT_TRUE(b->UpdateAudioReceiver(Nmos::UPDATE_ADD, Named<Nmos::AudioReceiver_t>("d", "r"), false, false));
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, Named<Nmos::VideoSender_t>("d", "s"), false, false));

    ASSERT_TRUE(Access::WriteProduct(*b));
    const nlohmann::json node = Product(dir).at("node");
    // nlohmann::json keeps object keys sorted, so this comparison shows which entries exist and
    // says nothing about the order they were listed in. The one video sender gives three entries,
    // a source, a flow and the sender, and a device without resources still gets its own.
    std::vector<std::string> keys;
    for (const auto& entry : node.at("resources").items())
        keys.push_back(entry.key());
    EXPECT_EQ(keys, (Names{"audio_receiver_r", "device_d", "device_empty", "input_i", "video_flow_s",
                           "video_sender_s", "video_source_s"}));
    EXPECT_EQ(node.at("node_type_resources").at("default"),
              nlohmann::json({"video_sender_s", "audio_receiver_r", "input_i"}));
    // The lookup goes from the listed name back to the label: video_sender_s gives s, without the
    // kind prefix.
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
    // Both records name device d, which is not registered. The updates accept them anyway, and the
    // listing, which goes device by device, does not reach them.
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, Named<Nmos::VideoSender_t>("d", "s"), false, false));
    ASSERT_TRUE(b->UpdateAncReceiver(Nmos::UPDATE_ADD, Named<Nmos::AncReceiver_t>("d", "r"), false));

    ASSERT_TRUE(Access::WriteProduct(*b));
    const nlohmann::json node = Product(dir).at("node");
    // at() throws for a missing key, so the key has to be present with the value null.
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

    // The write fails for lack of a directory, yet the listing is still built, so the names are
    // there for lookups. A false result therefore does not mean that the maps are unchanged.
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
    // Each case puts one enum value without text into the model. The three record cases use device
    // b, which is listed after a, so the good sender on a has its name before the bad value is
    // met.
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
             // The clocks belong to the general config and not to a device, yet the checks below
             // expect the good sender's name here too: the listing has to be built before the
             // clock types are turned into text.
             config.clocks = {{"clk", static_cast<Nmos::ClockType_e>(7)}};
             b.SetGeneralConfig(config);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto b = BroadcasterTestPeer::Make(dir.Path());
        {
            // The stream is a temporary and closes at the end of this statement, so the old
            // content is in the file before the write starts.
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
            // This is the text libstdc++ gives for std::map::at, so the check also depends on the
            // standard library in use.
            EXPECT_STREQ(e.what(), "map::at");
        }
        EXPECT_TRUE(Access::MutexFree(*b));
        // The files written before the throw were only staged: the previous
        // set stays as it was and no temporary file is left.
        EXPECT_EQ(ReadFile(dir.File("product.json")), "previous");
        EXPECT_EQ(testsupport::DirectoryEntries(dir.Path()), std::set<std::string>{"product.json"});
        EXPECT_EQ(BroadcasterTestPeer::SenderNames(*b).at("good"), "video_sender_good");
        // The good sender comes first because device a is listed before b. Whether the bad
        // record's name was already added behind it is left open.
        EXPECT_EQ(BroadcasterTestPeer::ResourceNames(*b).front(), "video_sender_good");
    }
}

// product.json on random models: its bytes are exactly the whole document
// dumped at once, with the listing as CreateResourcesJson builds it.

const nlohmann::json::error_handler_t kReplace = nlohmann::json::error_handler_t::replace;

// The seed fixes the sequence of draws, so the seed in a failure's trace gives the same model
// again with the same standard library. The helpers share one generator: a draw added, removed or
// moved changes what is drawn after it.
class RandomModel {
public:
    explicit RandomModel(unsigned seed) : m_random(seed) {}

    // Names that sort around each other, need escaping, are not UTF-8 or
    // repeat across kinds.
    std::string Name()
    {
        static const char* const kParts[] = {"a", "b", "B", "_", "0", "9", "\"", "\\", "\n", "\t", "\xc3\xa9",
                                             "\xff", "\xe2\x82", " ", "/", "\x7f", "\x01", "zz", "\xf0\x9f\x98\x80"};
        std::string name;
        for (int i = Pick(0, 4); i > 0; --i)
            name += kParts[Pick(0, sizeof(kParts) / sizeof(kParts[0]) - 1)];
        return name;
    }
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool Coin() { return Pick(0, 1) == 1; }

    Nmos::Tags_t Tags()
    {
        Nmos::Tags_t tags;
        for (int i = Pick(0, 2); i > 0; --i) {
            // operator[] creates the key even when no value follows, so empty value lists occur. A
            // key drawn twice collects the values of both rounds in one list.
            std::vector<std::string>& values = tags[Name()];
            for (int j = Pick(0, 2); j > 0; --j)
                values.push_back(Name());
        }
        return tags;
    }

    template <class Record>
    Record Resource(const std::vector<std::string>& devices)
    {
        Record record;
        // Now and then a device that is not registered.
        const int device = Pick(-1, static_cast<int>(devices.size()) - 1);
        // -1 stands for a device outside the list. With four devices Pick(-1, 3) gives it in one
        // of five draws, with one device in one of two. The free name drawn then may still happen
        // to match a registered device.
        record.device = device < 0 ? Name() : devices[static_cast<size_t>(device)];
        record.label = Name();
        record.tags = Tags();
        for (int leg = 0; leg < 2; ++leg) {
            record.interface_bindings[leg] = Name();
            record.legs[leg].rtp_payload = static_cast<uint8_t>(Pick(0, 255));
            record.legs[leg].destination_port = static_cast<uint16_t>(Pick(0, 65535));
            record.legs[leg].destination_ip = XP::CIpAddress("239.1." + std::to_string(Pick(0, 255)) + ".1");
            record.legs[leg].enabled = Coin();
            record.legs[leg].ext_privacy_iv = Name();
            record.legs[leg].ext_privacy_ecdh_curve = Name();
        }
        return record;
    }

    void Fill(Nmos::VantoroNmosBroadcaster& b)
    {
        Nmos::GeneralConfig_t config;
        config.label = Name();
        config.redundant_interfaces = Coin();
        if (Coin())
            config.clocks = {{Name(), Nmos::CLOCK_PTP}, {Name(), Nmos::CLOCK_INTERNAL}};
        b.SetGeneralConfig(config);

        std::vector<std::string> devices;
        for (int i = Pick(1, 4); i > 0; --i) {
            Nmos::Device_t device;
            device.name = Name();
            device.label = Coin() ? Name() : "";
            device.type = Coin() ? "generic" : "";
            device.tags = Tags();
            b.UpdateDevice(Nmos::UPDATE_ADD, device, false);
            // The name goes in even when the add was refused as a repeat. It then stands in the
            // list twice, which makes Resource pick it more often.
            devices.push_back(device.name);
        }
        for (int i = Pick(0, 12); i > 0; --i) {
            switch (Pick(0, 7)) {
            case 0: {
                Nmos::VideoSender_t sender = Resource<Nmos::VideoSender_t>(devices);
                sender.default_constraint = Coin() ? Name() : "";
                sender.bit_depth = static_cast<uint8_t>(Pick(8, 12));
                b.UpdateVideoSender(Nmos::UPDATE_ADD, sender, false, false);
                break;
            }
            case 1: {
                Nmos::AudioSender_t sender = Resource<Nmos::AudioSender_t>(devices);
                sender.num_channels = static_cast<uint8_t>(Pick(1, 16));
                b.UpdateAudioSender(Nmos::UPDATE_ADD, sender, false, false);
                break;
            }
            case 2: b.UpdateAncSender(Nmos::UPDATE_ADD, Resource<Nmos::AncSender_t>(devices), false); break;
            case 3:
                b.UpdateVideoReceiver(Nmos::UPDATE_ADD, Resource<Nmos::VideoReceiver_t>(devices), false, false);
                break;
            case 4:
                b.UpdateAudioReceiver(Nmos::UPDATE_ADD, Resource<Nmos::AudioReceiver_t>(devices), false, false);
                break;
            case 5: b.UpdateAncReceiver(Nmos::UPDATE_ADD, Resource<Nmos::AncReceiver_t>(devices), false); break;
            case 6: {
                Nmos::Input_t input;
                input.name = Name();
                // Inputs go to the first device and outputs to the last, so neither gets a free
                // device name as Resource can give. front() and back() need a non-empty list,
                // which the lower bound of 1 in the device loop ensures.
                input.device = devices.front();
                input.label = Name();
                input.state = Name();
                input.tags = Tags();
                b.UpdateIs11Input(Nmos::UPDATE_ADD, input);
                break;
            }
            default: {
                Nmos::Output_t output;
                output.name = Name();
                output.device = devices.back();
                output.label = Name();
                output.tags = Tags();
                b.UpdateIs11Output(Nmos::UPDATE_ADD, output);
                break;
            }
            }
        }
    }

private:
    std::mt19937 m_random;
};

TEST(ProductFile, RandomModelsGiveTheBytesOfTheWholeDocumentDumpedAtOnce)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempDir dir;
        std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = BroadcasterTestPeer::Make(dir.Path());
        {
            testsupport::PrintCapture refusals; // repeated names are refused
            RandomModel(seed).Fill(*b);
        }

        ASSERT_TRUE(Access::WriteProduct(*b));
        const std::string written = ReadFile(dir.File("product.json"));
        const std::vector<std::string> names = BroadcasterTestPeer::ResourceNames(*b);
        const auto senderNames = BroadcasterTestPeer::SenderNames(*b);
        const auto receiverNames = BroadcasterTestPeer::ReceiverNames(*b);

        Access::ForgetListing(*b);
        // Builds the listing a second time from the same model. Filling the name list and maps is
        // a side effect of the call, and the checks below need it to give the same names in the
        // same order.
        nlohmann::json listing = Access::Listing(*b);
        EXPECT_EQ(BroadcasterTestPeer::ResourceNames(*b), names);
        EXPECT_EQ(BroadcasterTestPeer::SenderNames(*b), senderNames);
        EXPECT_EQ(BroadcasterTestPeer::ReceiverNames(*b), receiverNames);

        // The whole document with the listing and the names as values: its
        // one dump must be the file's bytes.
        nlohmann::json document = nlohmann::json::parse(written);
        // The raw listing goes in instead of the parsed one. Two keys that differ only in bytes
        // that are not UTF-8 can be written as the same text, and parsing would then keep just one
        // of them. The move gives up the content of listing, so it must not be read after this.
        document["node"]["resources"] = std::move(listing);
        document["node"]["node_type_resources"]["default"] = names;
        // The raw names can hold bytes that are not UTF-8, on which dump throws by default;
        // kReplace writes a replacement character there. The false leaves other non-ASCII text
        // unescaped, and 4 is the indent the file has to show.
        EXPECT_EQ(document.dump(4, ' ', false, kReplace), written);
    }
}

} // namespace
