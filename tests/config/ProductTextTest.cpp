// product.json on random resource models: its bytes are exactly the whole
// document dumped at once, with the listing as CreateResourcesJson builds it.

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace {
// A tag of its own gives this file a TestAccess specialization separate from the one in any other
// test file; the unnamed namespace makes the type local to the file.
struct ProductTextTag {};
} // namespace

namespace Nmos {
template <>
class TestAccess<ProductTextTag> {
public:
    static bool WriteProduct(VantoroNmosBroadcaster& b) { return b.CreateProductJson(); }
    static nlohmann::json Listing(VantoroNmosBroadcaster& b) { return b.CreateResourcesJson(); }
    // Needed between the write and the second Listing call: names left from the write would
    // otherwise be mixed with the new ones or mistaken for them.
    static void ForgetListing(VantoroNmosBroadcaster& b)
    {
        b.m_resourceNames.clear();
        b.ClearSenderReceiverResourceNames();
    }
};
} // namespace Nmos

using Access = Nmos::TestAccess<ProductTextTag>;
using Nmos::BroadcasterTestPeer;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

const nlohmann::json::error_handler_t kReplace = nlohmann::json::error_handler_t::replace;

// Builds a broadcaster's content from one generator: Fill sets the config, then registers devices,
// then adds resources that refer to them. The draws happen in a fixed order, so a seed stands for
// one model under a given standard library, and an extra draw changes what follows it.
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
        // The number of parts is drawn once, as the loop starts; at zero the name is empty.
        for (int i = Pick(0, 4); i > 0; --i)
            name += kParts[Pick(0, sizeof(kParts) / sizeof(kParts[0]) - 1)];
        return name;
    }
    // Both ends are included, so Pick(0, 7) has eight possible results; low must not exceed high.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool Coin() { return Pick(0, 1) == 1; }

    Nmos::Tags_t Tags()
    {
        Nmos::Tags_t tags;
        for (int i = Pick(0, 2); i > 0; --i) {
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
        // With two devices Pick(-1, 1) gives -1, 0 or 1: about a third of the records get a free
        // name, the others devices[0] or devices[1].
        record.device = device < 0 ? Name() : devices[static_cast<size_t>(device)];
        record.label = Name();
        record.tags = Tags();
        for (int leg = 0; leg < 2; ++leg) {
            record.interface_bindings[leg] = Name();
            // The casts here and on the next line lose nothing, because the ranges match the
            // types: 255 fits a uint8_t and 65535 a uint16_t.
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
        // The two clock names stand in a braced list, which is evaluated from left to right, so
        // the order of their draws is fixed.
        if (Coin())
            config.clocks = {{Name(), Nmos::CLOCK_PTP}, {Name(), Nmos::CLOCK_INTERNAL}};
        b.SetGeneralConfig(config);

        // Resource, the inputs and the outputs take their device from this list. It gets at least
        // one name, so front() and back() below are valid; a refused repeat is in it twice.
        std::vector<std::string> devices;
        for (int i = Pick(1, 4); i > 0; --i) {
            Nmos::Device_t device;
            device.name = Name();
            device.label = Coin() ? Name() : "";
            device.type = Coin() ? "generic" : "";
            device.tags = Tags();
            b.UpdateDevice(Nmos::UPDATE_ADD, device, false);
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
                input.device = devices.front();
                input.label = Name();
                input.state = Name();
                input.tags = Tags();
                b.UpdateIs11Input(Nmos::UPDATE_ADD, input);
                break;
            }
            // Reached for 7, the one result of Pick(0, 7) that has no case of its own.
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

TEST(ProductText, RandomModelsGiveTheBytesOfTheWholeDocumentDumpedAtOnce)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Declared before the broadcaster and so destroyed after it: the directory object outlives
        // the object that writes there.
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

        // The expected names were copied above, so clearing the originals here does not touch
        // them.
        Access::ForgetListing(*b);
        nlohmann::json listing = Access::Listing(*b);
        EXPECT_EQ(BroadcasterTestPeer::ResourceNames(*b), names);
        EXPECT_EQ(BroadcasterTestPeer::SenderNames(*b), senderNames);
        EXPECT_EQ(BroadcasterTestPeer::ReceiverNames(*b), receiverNames);

        // The whole document with the listing as a value: its one dump must
        // be the file's bytes.
        nlohmann::json document = nlohmann::json::parse(written);
        // Only this member is exchanged for its unparsed value: the file may hold the same key
        // text twice where raw names differ in invalid bytes, and parse keeps one. The default
        // name list is an array, which keeps repeats, so its parsed form dumps back unchanged.
        document["node"]["resources"] = std::move(listing);
        EXPECT_EQ(document.dump(4, ' ', false, kReplace), written);
    }
}

TEST(ProductText, NoDeviceListsNull)
{
    TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = BroadcasterTestPeer::Make(dir.Path());
    ASSERT_TRUE(Access::WriteProduct(*b));
    const std::string written = ReadFile(dir.File("product.json"));
    // Eight spaces are two levels of four, since resources sits inside node; the comma shows that
    // another member follows.
    EXPECT_NE(written.find("\n        \"resources\": null,\n"), std::string::npos);
    // The default error handler is enough here: the text came through parse, which refuses invalid
    // UTF-8.
    EXPECT_EQ(nlohmann::json::parse(written).dump(4), written);
}

} // namespace
