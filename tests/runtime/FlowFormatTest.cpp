#include "tests/runtime/RuntimeAccess.h"

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using Nmos::AudioSender_t;
using Nmos::VideoSender_t;
using runtimetest::Access;
using B = Nmos::VantoroNmosBroadcaster;

B::VideoFormat_t VideoSnapshot(const VideoSender_t& r)
{
    B::VideoFormat_t s;
    s.frame_width = r.frame_width;
    s.frame_height = r.frame_height;
    s.frame_rate = r.frame_rate;
    s.colorspace = r.colorspace;
    s.colorimetry = r.colorimetry;
    s.bit_depth = r.bit_depth;
    s.interlace_mode = r.interlace_mode;
    s.transfer_characteristics = r.transfer_characteristics;
    s.jpeg_xs_number = r.jpeg_xs_number;
    for (int i = 0; i < 3; ++i) {
        s.jpeg_xs_texts[i] = r.jpeg_xs_texts[i];
        s.info_numbers[i] = r.info_numbers[i];
    }
    return s;
}

B::AudioFormat_t AudioSnapshot(const AudioSender_t& r)
{
    B::AudioFormat_t s;
    s.sample_mode = r.sample_mode;
    s.sample_rate = r.sample_rate;
    s.bit_depth = r.bit_depth;
    s.num_channels = r.num_channels;
    s.packet_time = r.packet_time;
    s.ipmx_number = r.ipmx_number;
    return s;
}

VideoSender_t BaseVideo()
{
    VideoSender_t r;
    r.device = "d";
    r.label = "s";
    r.jpeg_xs_number = 5;
    r.jpeg_xs_texts[0] = "a";
    r.jpeg_xs_texts[1] = "b";
    r.jpeg_xs_texts[2] = "c";
    r.info_numbers[0] = 1;
    r.info_numbers[1] = 2;
    r.info_numbers[2] = 3;
    return r;
}

struct VideoCase {
    const char* what;
    std::function<void(VideoSender_t&)> change;
    bool differs;
};

class VideoFormatCompare : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoFormatCompare, SnapshotAgainstChangedRecord)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    VideoSender_t r = BaseVideo();
    Access::VideoFormats(*b)["s"] = VideoSnapshot(r);
    GetParam().change(r);
    Access::VideoSenders(*b)["s"] = r;
    EXPECT_EQ(GetParam().differs, Access::CompareVideoFormat(*b, "s")) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, VideoFormatCompare,
    ::testing::Values(
        VideoCase{"nothing", [](VideoSender_t&) {}, false},
        VideoCase{"colorimetry", [](VideoSender_t& r) { r.colorimetry = Nmos::COLORIMETRY_BT2020; }, true},
        VideoCase{"colorspace", [](VideoSender_t& r) { r.colorspace = Nmos::COLORSPACE_RGB; }, true},
        VideoCase{"frame_width", [](VideoSender_t& r) { r.frame_width = Nmos::FRAME_WIDTH_1280; }, true},
        VideoCase{"frame_height", [](VideoSender_t& r) { r.frame_height = Nmos::FRAME_HEIGHT_720; }, true},
        VideoCase{"frame_rate", [](VideoSender_t& r) { r.frame_rate = Nmos::FRAME_RATE_50; }, true},
        VideoCase{"interlace_mode", [](VideoSender_t& r) { r.interlace_mode = Nmos::SCAN_INTERLACED_TFF; }, true},
        VideoCase{"transfer", [](VideoSender_t& r) { r.transfer_characteristics = Nmos::TRANSFER_HLG; }, true},
        VideoCase{"bit_depth", [](VideoSender_t& r) { r.bit_depth = 10; }, true},
        VideoCase{"jpeg_xs_number", [](VideoSender_t& r) { r.jpeg_xs_number = 6; }, true},
        VideoCase{"jpeg_xs_text 0", [](VideoSender_t& r) { r.jpeg_xs_texts[0] = "A"; }, true},
        VideoCase{"jpeg_xs_text 1", [](VideoSender_t& r) { r.jpeg_xs_texts[1] = "b "; }, true},
        VideoCase{"jpeg_xs_text 2", [](VideoSender_t& r) { r.jpeg_xs_texts[2].clear(); }, true},
        VideoCase{"info_number 0", [](VideoSender_t& r) { r.info_numbers[0] = 0; }, true},
        VideoCase{"info_number 1", [](VideoSender_t& r) { r.info_numbers[1] = -2; }, true},
        VideoCase{"info_number 2", [](VideoSender_t& r) { r.info_numbers[2] = 4; }, true},
        VideoCase{"ipmx", [](VideoSender_t& r) { r.ipmx = true; }, false},
        VideoCase{"jpeg_xs flag", [](VideoSender_t& r) { r.jpeg_xs = true; }, false},
        VideoCase{"media type", [](VideoSender_t& r) { r.media_type = Nmos::MEDIA_TYPE_VIDEO_JXSV; }, false},
        VideoCase{"legs, tags, label",
                  [](VideoSender_t& r) {
                      r.legs[0].destination_port = 6000;
                      r.tags["k"] = {"v"};
                      r.interface_bindings[0] = "eth1";
                  },
                  false}));

struct AudioCase {
    const char* what;
    std::function<void(AudioSender_t&)> change;
    bool differs;
};

class AudioFormatCompare : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioFormatCompare, SnapshotAgainstChangedRecord)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    AudioSender_t r;
    r.label = "a";
    Access::AudioFormats(*b)["a"] = AudioSnapshot(r);
    GetParam().change(r);
    Access::AudioSenders(*b)["a"] = r;
    EXPECT_EQ(GetParam().differs, Access::CompareAudioFormat(*b, "a")) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AudioFormatCompare,
    ::testing::Values(AudioCase{"nothing", [](AudioSender_t&) {}, false},
                      AudioCase{"bit_depth", [](AudioSender_t& r) { r.bit_depth = 16; }, true},
                      AudioCase{"num_channels", [](AudioSender_t& r) { r.num_channels = 2; }, true},
                      AudioCase{"sample_mode", [](AudioSender_t& r) { r.sample_mode = Nmos::SAMPLE_MODE_L16; }, true},
                      AudioCase{"sample_rate", [](AudioSender_t& r) { r.sample_rate = 96000; }, true},
                      AudioCase{"packet_time", [](AudioSender_t& r) { r.packet_time = 1000; }, true},
                      AudioCase{"ipmx_number", [](AudioSender_t& r) { r.ipmx_number = 7; }, true},
                      AudioCase{"ipmx", [](AudioSender_t& r) { r.ipmx = true; }, false},
                      AudioCase{"aux number, legs, tags",
                                [](AudioSender_t& r) {
                                    r.aux_number = 9;
                                    r.legs[1].destination_port = 7000;
                                    r.tags["k"] = {"v"};
                                },
                                false}));

TEST(FormatCompare, NameWithoutSnapshotOrRecordThrowsAndReleasesTheMutex)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    Access::VideoSenders(*b)["s"] = BaseVideo();
    EXPECT_THROW(Access::CompareVideoFormat(*b, "s"), std::out_of_range);
    Access::AudioFormats(*b)["a"] = B::AudioFormat_t();
    EXPECT_THROW(Access::CompareAudioFormat(*b, "a"), std::out_of_range);
    EXPECT_TRUE(Access::MutexFree(*b));
}

TEST(FlowFormatPush, WithoutNodeOnlyTheLookupReports)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    Access::VideoSenders(*b)["s"] = BaseVideo();
    testsupport::PrintCapture print;
    Access::UpdateFlowFormat(*b, "s");
    EXPECT_EQ(std::vector<std::string>{"FindSender()907: Cannot find sender when node is not running."},
              print.Messages());
}

} // namespace
