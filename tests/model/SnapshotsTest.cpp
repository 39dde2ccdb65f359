// Format and connection snapshots.

#include "tests/support/BroadcasterTestPeer.h"

#include <gtest/gtest.h>

namespace {
// Empty tag that selects the TestAccess specialization below. The unnamed namespace makes it a
// different type in each test file, so specializations made for other tests cannot clash with this
// one.
struct SnapshotsTag {};
} // namespace

namespace Nmos {
template <>
class TestAccess<SnapshotsTag> {
public:
    using B = VantoroNmosBroadcaster;
    // The label is the map key, so it has to be set before Put. A second Put under the same label
    // replaces the first record, which the audio test relies on.
    static void Put(B& b, const VideoSender_t& s) { b.m_videoSenders[s.label] = s; }
    static void Put(B& b, const AudioSender_t& s) { b.m_audioSenders[s.label] = s; }
    static void Put(B& b, const AncReceiver_t& r) { b.m_ancReceivers[r.label] = r; }
    static void SaveVideo(B& b, const std::string& name) { b.SaveVideoFormat(name); }
    static void SaveAudio(B& b, const std::string& name) { b.SaveAudioFormat(name); }
    // The kind is passed on unchecked, so a test can hand over a value outside the media kinds it
    // names.
    static void SaveSender(B& b, const std::string& name, MediaType_e kind) { b.SaveConnectionInfo(name, kind); }
    static void SaveReceiver(B& b, const std::string& name, MediaType_e kind)
    {
        b.SaveReceiverConnectionInfo(name, kind);
    }
    // Adds up all six connection maps, so a snapshot filed under the wrong kind or direction still
    // counts. Saved formats are not included.
    static size_t SnapshotCount(const B& b)
    {
        return b.m_videoSenderConnections.size() + b.m_audioSenderConnections.size() +
               b.m_ancSenderConnections.size() + b.m_videoReceiverConnections.size() +
               b.m_audioReceiverConnections.size() + b.m_ancReceiverConnections.size();
    }
    // at() throws when nothing was saved under the name, so a missing snapshot ends the test
    // instead of adding an empty entry. The reference is good only while the broadcaster lives.
    static const B::ConnectionInfo_t& AncReceiverSnapshot(const B& b, const std::string& name)
    {
        return b.m_ancReceiverConnections.at(name);
    }
};
} // namespace Nmos

using Access = Nmos::TestAccess<SnapshotsTag>;
using Nmos::BroadcasterTestPeer;

namespace {

// Each enumeration and the bit depth differ from the sender's defaults (1920x1080, 29.97, 8 bits
// and so on), so a field skipped by the save cannot match by chance.
TEST(Snapshots, VideoFormatCopiesEveryFormatField)
{
    auto b = BroadcasterTestPeer::Make("");
    Nmos::VideoSender_t s;
    s.label = "v";
    s.frame_width = Nmos::FRAME_WIDTH_1280;
    s.frame_height = Nmos::FRAME_HEIGHT_720;
    s.frame_rate = Nmos::FRAME_RATE_60;
    s.colorspace = Nmos::COLORSPACE_RGB;
    s.colorimetry = Nmos::COLORIMETRY_BT2020;
    s.bit_depth = 12;
    s.interlace_mode = Nmos::SCAN_INTERLACED_PSF;
    s.transfer_characteristics = Nmos::TRANSFER_HLG;
    s.jpeg_xs_number = 5;
    s.jpeg_xs_texts[0] = "a";
    // Index 1 stays empty between two filled texts, which shows up a copy that shifts or packs the
    // array.
    s.jpeg_xs_texts[2] = "c";
    s.info_numbers[1] = 7;
    Access::Put(*b, s);
    Access::SaveVideo(*b, "v");

    const auto& f = BroadcasterTestPeer::VideoFormats(*b).at("v");
    EXPECT_EQ(f.frame_width, Nmos::FRAME_WIDTH_1280);
    EXPECT_EQ(f.frame_height, Nmos::FRAME_HEIGHT_720);
    EXPECT_EQ(f.frame_rate, Nmos::FRAME_RATE_60);
    EXPECT_EQ(f.colorspace, Nmos::COLORSPACE_RGB);
    EXPECT_EQ(f.colorimetry, Nmos::COLORIMETRY_BT2020);
    EXPECT_EQ(f.bit_depth, 12);
    EXPECT_EQ(f.interlace_mode, Nmos::SCAN_INTERLACED_PSF);
    EXPECT_EQ(f.transfer_characteristics, Nmos::TRANSFER_HLG);
    EXPECT_EQ(f.jpeg_xs_number, 5);
    EXPECT_EQ(f.jpeg_xs_texts[0], "a");
    EXPECT_EQ(f.jpeg_xs_texts[1], "");
    EXPECT_EQ(f.jpeg_xs_texts[2], "c");
    EXPECT_EQ(f.info_numbers[1], 7);
}

TEST(Snapshots, AudioFormatIsOverwrittenWhole)
{
    auto b = BroadcasterTestPeer::Make("");
    Nmos::AudioSender_t s;
    s.label = "a";
    s.sample_mode = Nmos::SAMPLE_MODE_AM824;
    s.sample_rate = 96000;
    s.bit_depth = 20;
    s.num_channels = 4;
    s.packet_time = 250;
    s.ipmx_number = 3;
    Access::Put(*b, s);
    Access::SaveAudio(*b, "a");
    // Changing the local record does not touch the stored one. It takes another Put and another
    // save before the format entry can go from 3 to 9.
    s.ipmx_number = 9;
    Access::Put(*b, s);
    Access::SaveAudio(*b, "a");

    const auto& f = BroadcasterTestPeer::AudioFormats(*b).at("a");
    EXPECT_EQ(f.sample_mode, Nmos::SAMPLE_MODE_AM824);
    EXPECT_EQ(f.sample_rate, 96000u);
    EXPECT_EQ(f.bit_depth, 20);
    EXPECT_EQ(f.num_channels, 4);
    EXPECT_EQ(f.packet_time, 250);
    EXPECT_EQ(f.ipmx_number, 9);
}

TEST(Snapshots, ConnectionInfoCopiesBothLegsAndBindings)
{
    auto b = BroadcasterTestPeer::Make("");
    Nmos::AncReceiver_t r;
    r.label = "r";
    // Each leg is changed in different fields, so swapping the legs or copying one of them twice
    // makes a comparison below fail.
    r.legs[0].ext_privacy_iv = "iv";
    r.legs[1].enabled = false;
    r.legs[1].destination_ip = XP::CIpAddress("239.9.9.9");
    r.interface_bindings[0] = "eth0";
    r.interface_bindings[1] = "eth1";
    Access::Put(*b, r);
    Access::SaveReceiver(*b, "r", Nmos::MEDIA_ANC);

    const auto& info = Access::AncReceiverSnapshot(*b, "r");
    EXPECT_FALSE(info.legs[0] != r.legs[0]);
    EXPECT_FALSE(info.legs[1] != r.legs[1]);
    EXPECT_EQ(info.interface_bindings[0], "eth0");
    EXPECT_EQ(info.interface_bindings[1], "eth1");
}

TEST(Snapshots, OtherKindSavesNothing)
{
    auto b = BroadcasterTestPeer::Make("");
    Nmos::VideoSender_t s;
    s.label = "v";
    Access::Put(*b, s);
    // A video sender "v" is stored, so here the kind, not an unknown name, is why nothing is
    // saved. The save with MEDIA_VIDEO further down proves that the same name does work.
    Access::SaveSender(*b, "v", static_cast<Nmos::MediaType_e>(0));
    Access::SaveReceiver(*b, "v", static_cast<Nmos::MediaType_e>(4));
    EXPECT_EQ(Access::SnapshotCount(*b), 0u);
    Access::SaveSender(*b, "v", Nmos::MEDIA_VIDEO);
    EXPECT_EQ(Access::SnapshotCount(*b), 1u);
}

} // namespace
