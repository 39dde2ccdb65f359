// Entry builders at the edges the whole files do not reach.

#include "config/EntryOut.h"
#include "tests/support/BroadcasterTestPeer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
// Carries no data; it only selects the TestAccess specialization below. The unnamed namespace
// keeps it distinct from the tags of other test files.
struct EntriesTag {};
} // namespace

namespace Nmos {
template <>
class TestAccess<EntriesTag> {
public:
    static nlohmann::json Device(VantoroNmosBroadcaster& b, const Device_t& d)
    {
        return Built([&](EntryOut& out) { b.CreateDeviceJson(d, out); });
    }
    static nlohmann::json Source(VantoroNmosBroadcaster& b, MediaType_e kind)
    {
        return Built([&](EntryOut& out) { b.CreateSourceJson("src", "device_d", kind, out); });
    }
    static nlohmann::json AncSender(VantoroNmosBroadcaster& b, const AncSender_t& s, unsigned long index)
    {
        return Built([&](EntryOut& out) { b.CreateAncSenderJson("anc_flow_s", s, index, out); });
    }

private:
    template <class Build>
    static nlohmann::json Built(Build build)
    {
        // The builder writes into value through out, so value has to exist before out and is
        // returned only after build has run.
        nlohmann::json value;
        JsonEntry out(value);
        build(out);
        return value;
    }
};
} // namespace Nmos

using Access = Nmos::TestAccess<EntriesTag>;

namespace {

TEST(Entries, DeviceLabelFallsBackToTheNameOnlyWhenEmpty)
{
    // An empty directory is enough, since the builders are called directly and no file is written.
    auto b = Nmos::BroadcasterTestPeer::Make("");
    Nmos::Device_t device;
    device.name = "dev";
    EXPECT_EQ(Access::Device(*b, device).at("label"), "dev");
    // A single space counts as a label: the fallback depends on the string being empty, not on it
    // being blank.
    device.label = " ";
    EXPECT_EQ(Access::Device(*b, device).at("label"), " ");
    EXPECT_FALSE(Access::Device(*b, device).contains("data"));
}

TEST(Entries, SourceOfAnUnknownKindHasOnlyTheCommonMembers)
{
    auto b = Nmos::BroadcasterTestPeer::Make("");
    // For a kind the builder doesn't know, format is left out altogether; the MEDIA_ANC check
    // below shows it present for a known kind.
    EXPECT_EQ(Access::Source(*b, static_cast<Nmos::MediaType_e>(7)),
              nlohmann::json({{"label", "src"}, {"parent", "device_d"}, {"type", "source"}}));
    EXPECT_EQ(Access::Source(*b, Nmos::MEDIA_ANC).at("format"), "urn:x-nmos:format:data");
}

TEST(Entries, ResourceNumberIsPlainDecimal)
{
    auto b = Nmos::BroadcasterTestPeer::Make("");
    Nmos::AncSender_t sender;
    sender.legs[0].enabled = false;
    sender.legs[1].enabled = false;
    const nlohmann::json entry = Access::AncSender(*b, sender, 12);
    // Index 12 must appear as the digits 12; hexadecimal output would end in c.
    EXPECT_EQ(entry.at("resource_id"), "40:12");
    EXPECT_EQ(entry.at("enable_on_startup"), false);
    EXPECT_FALSE(entry.contains("default_constraint"));
    EXPECT_FALSE(entry.contains("asynchronous_media"));
}

} // namespace
