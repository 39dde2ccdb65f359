/*
 * Checks when a changed sender format counts as a change, and what then reaches the node. The
 * first tests need no node: an add takes a snapshot of the format, the stored record is edited
 * behind the broadcaster's back through Access, and the compare tells whether the two differ. The
 * others start a simulated node, change senders and read back the flow and sender attributes and
 * the journal of calls. A modify stores the record, compares it with the snapshot and, on a
 * difference, pushes the values and then notifies flow and sender. The snapshot moves on only if
 * that push succeeds.
 */
#include "tests/runtime/RuntimeAccess.h"
#include "tests/runtime/RunningNode.h"

#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>

namespace {

using Nmos::AudioSender_t;
using Nmos::VideoSender_t;
using runtimetest::Access;
using B = Nmos::VantoroNmosBroadcaster;
namespace sim = vantoro::nmos::sim;

// JPEG XS number 5, texts a b c, information numbers 1 2 3.
void SetJpegXsParameters(VideoSender_t& r)
{
    r.jpeg_xs_number = 5;
    r.jpeg_xs_texts[0] = "a";
    r.jpeg_xs_texts[1] = "b";
    r.jpeg_xs_texts[2] = "c";
    r.info_numbers[0] = 1;
    r.info_numbers[1] = 2;
    r.info_numbers[2] = 3;
}

// The JPEG XS texts and the information numbers all differ from their neighbours, so a compare
// that mixed up two indexes would not go unnoticed.
VideoSender_t BaseVideo()
{
    VideoSender_t r;
    r.device = "d";
    r.label = "s";
    SetJpegXsParameters(r);
    return r;
}

template <class Record>
struct FormatCase {
    const char* what;
    // Edits the stored record in place; differs is the answer the compare must then give.
    std::function<void(Record&)> change;
    bool differs;
};
using VideoCase = FormatCase<VideoSender_t>;
using AudioCase = FormatCase<AudioSender_t>;

// The add takes the snapshot; the stored record is then changed in place.
class VideoFormatCompare : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoFormatCompare, SnapshotAgainstChangedRecord)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    // The record is stored under its label, "s", which is the name used for the lookups below.
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_ADD, BaseVideo(), false, false));
    // Goes straight to the stored map. An UpdateVideoSender call here could move the snapshot
    // along with the record and leave nothing to compare.
    GetParam().change(Access::VideoSenders(*b).at("s"));
    EXPECT_EQ(GetParam().differs, Access::CompareVideoFormat(*b, "s")) << GetParam().what;
}

// A case marked true must set a value other than the one from BaseVideo or the record's default,
// or nothing would differ. Texts are compared exactly, so "b " with a trailing space is a change
// from "b". The ipmx and jpeg_xs flags and the media type do not count as format, although the
// numbers and texts that go with them do.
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
                      // Several fields outside the format are changed at once: if a single one of
                      // them were compared, the case would fail.
                      r.legs[0].destination_port = 6000;
                      r.tags["k"] = {"v"};
                      r.interface_bindings[0] = "eth1";
                  },
                  false}));

class AudioFormatCompare : public ::testing::TestWithParam<AudioCase> {};

// Works like the video test, but from a record with only its label set, so the cases are measured
// against the defaults of AudioSender_t.
TEST_P(AudioFormatCompare, SnapshotAgainstChangedRecord)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    AudioSender_t r;
    r.label = "a";
    ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_ADD, r, false, false));
    GetParam().change(Access::AudioSenders(*b).at("a"));
    EXPECT_EQ(GetParam().differs, Access::CompareAudioFormat(*b, "a")) << GetParam().what;
}

// As for video, the ipmx flag is not compared while ipmx_number is. The last case changes three
// things outside the format together.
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
    // Written straight into the map, so no add has taken a snapshot for "s". The next block is the
    // reverse case, a snapshot for "a" without a record.
    Access::VideoSenders(*b)["s"] = BaseVideo();
    EXPECT_THROW(Access::CompareVideoFormat(*b, "s"), std::out_of_range);
    Access::AudioFormats(*b)["a"] = B::AudioFormat_t();
    EXPECT_THROW(Access::CompareAudioFormat(*b, "a"), std::out_of_range);
    // The exceptions leave the compare while it works on shared state. A mutex still held
    // afterwards would block the next call that needs it.
    EXPECT_TRUE(Access::MutexFree(*b));
}

TEST(FlowFormatPush, WithoutNodeOnlyTheLookupReports)
{
    testsupport::TempDir dir;
    std::unique_ptr<B> b = Nmos::BroadcasterTestPeer::Make(dir.Path());
    // The record is there, so the missing node is the only reason the push cannot go through.
    Access::VideoSenders(*b)["s"] = BaseVideo();
    testsupport::PrintCapture print;
    Access::UpdateFlowFormat(*b, "s");
    // The whole list is compared: a second message from a later step of the push would fail the
    // test, as would an exception.
    EXPECT_EQ(std::vector<std::string>{"FindSender()907: Cannot find sender when node is not running."},
              print.Messages());
}

// Against the simulated node.

using runtimetest::RunningNode;

// Tests edit the fixture's video or audio record and then send it whole with ModifyVideo or
// ModifyAudio, so fields changed earlier in a test stay changed in later modifies. Flow and Sender
// take the node's object names, such as "video_flow_v" for the sender "v", and throw if there are
// no attributes.
class FlowFormatNode : public RunningNode {
protected:
    nlohmann::json Flow(const std::string& name) const { return Object("flows", name).at("attributes"); }
    nlohmann::json Sender(const std::string& name) const { return Object("senders", name).at("attributes"); }
    // A failed ASSERT leaves only this helper; the calling test goes on and reports its own checks
    // too.
    void ModifyVideo() { ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_MODIFY, video, false, false)); }
    void ModifyAudio() { ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_MODIFY, audio, false, false)); }
};

TEST_F(FlowFormatNode, StartPushesEveryVideoThenEveryAudioSenderBeforeTheInputs)
{
    // Start has assertions of its own, and a fatal one would end just Start. The macro ends the
    // test as well, before it looks at a node that is not there.
    ASSERT_NO_FATAL_FAILURE(Start());
    // Flow comes before sender within each pair. The ancillary sender has no entry, because its
    // format is not pushed.
    EXPECT_EQ((std::vector<std::string>{"video_flow_v.notifyChanged(false)", "video_sender_v.notifyChanged(false)",
                                        "video_flow_w.notifyChanged(false)", "video_sender_w.notifyChanged(false)",
                                        "audio_flow_a.notifyChanged(false)", "audio_sender_a.notifyChanged(false)",
                                        "input_in.notifyChanged(false)", "input_in2.notifyChanged(false)"}),
              Only(startJournal, "notifyChanged"));
}

// Names that are not UTF-8 reach the node respelled: "a\xf0" "b" sorts
// before "a\xfe" among the host's names but after it in the node. Every
// push finds its sender, in the host's order. "a\xfe" and "a\xff" read
// alike: the first is listed and pushed, the other is left out and pushes
// nothing.
TEST_F(FlowFormatNode, StartPushesFindSendersWhoseNamesTheNodeRespells)
{
    // The literal is split because a hex escape takes in all hex digits that follow: "\xf0b" would
    // be read as one number, not as a byte and the letter b.
    for (const char* name : {"a\xf0"
                             "b",
                             "a\xfe", "a\xff"})
        ASSERT_TRUE(
            b->UpdateVideoSender(Nmos::UPDATE_ADD, runtimetest::Stream<Nmos::VideoSender_t>(name), false, false));
    ASSERT_NO_FATAL_FAILURE(Start());
    // The UTF-8 bytes of U+FFFD, the replacement character. "a\xf0" "b" becomes "a", U+FFFD, "b",
    // and "a\xfe" becomes "a", U+FFFD. The second is a prefix of the first and so sorts before it
    // in the node, while among the host's bytes f0 comes before fe.
    const std::string bad = "\xef\xbf\xbd";
    EXPECT_EQ((std::vector<std::string>{"video_flow_a" + bad + "b.notifyChanged(false)",
                                        "video_sender_a" + bad + "b.notifyChanged(false)",
                                        "video_flow_a" + bad + ".notifyChanged(false)",
                                        "video_sender_a" + bad + ".notifyChanged(false)",
                                        "video_flow_v.notifyChanged(false)", "video_sender_v.notifyChanged(false)",
                                        "video_flow_w.notifyChanged(false)", "video_sender_w.notifyChanged(false)",
                                        "audio_flow_a.notifyChanged(false)", "audio_sender_a.notifyChanged(false)",
                                        "input_in.notifyChanged(false)", "input_in2.notifyChanged(false)"}),
              Only(startJournal, "notifyChanged"));
}

TEST_F(FlowFormatNode, FormatChangeReachesFlowAndSender)
{
    // Starts with other values than the ones sent later, so each of these three fields really has
    // to change in the node.
    video.frame_width = Nmos::FRAME_WIDTH_1280;
    video.frame_height = Nmos::FRAME_HEIGHT_720;
    video.frame_rate = Nmos::FRAME_RATE_25;
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(1280, Flow("video_flow_v").at("frame_width"));

    video.frame_width = Nmos::FRAME_WIDTH_1920;
    video.frame_height = Nmos::FRAME_HEIGHT_1080;
    // The number 3 is the value whose text is "29.97", as the check on the flow shows.
    video.frame_rate = static_cast<Nmos::FrameRate_e>(3);
    video.colorimetry = Nmos::COLORIMETRY_BT2100;
    video.transfer_characteristics = Nmos::TRANSFER_PQ;
    video.bit_depth = 10;
    ModifyVideo();
    const nlohmann::json flow = Flow("video_flow_v");
    EXPECT_EQ(1920, flow.at("frame_width"));
    EXPECT_EQ(1080, flow.at("frame_height"));
    EXPECT_EQ("29.97", flow.at("frame_rate"));
    EXPECT_EQ("BT2100", flow.at("colorimetry"));
    EXPECT_EQ("PQ", flow.at("transfer_characteristics"));
    EXPECT_EQ(10, flow.at("bit_depth"));
    // Six fields changed, yet flow and sender are notified once each. The calls made during Start
    // are not in this list; they are kept in startJournal.
    EXPECT_EQ((std::vector<std::string>{"video_flow_v.notifyChanged(false)", "video_sender_v.notifyChanged(false)"}),
              Journal());
}

// These fields are not part of the compare, so the modify succeeds and the record is stored, but
// nothing is pushed. The flow therefore still shows the flags it got at the start.
TEST_F(FlowFormatNode, IpmxOrJpegXsFlagAloneIsNoFormatChange)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    video.ipmx = true;
    video.jpeg_xs = true;
    video.media_type = Nmos::MEDIA_TYPE_VIDEO_JXSV;
    ModifyVideo();
    EXPECT_EQ(std::vector<std::string>{}, Journal());
    EXPECT_FALSE(Flow("video_flow_v").at("video_ipmx"));
    EXPECT_FALSE(Flow("video_flow_v").at("jpeg_xs"));
    audio.ipmx = true;
    ModifyAudio();
    EXPECT_EQ(std::vector<std::string>{}, Journal());
}

// The new record differs from the snapshot, so a push does take place; it is the push that passes
// over a zero, negative or empty value, one field at a time.
TEST_F(FlowFormatNode, ZeroOrEmptyValuesKeepTheNodesEarlierValues)
{
    video.bit_depth = 10;
    video.jpeg_xs_number = 5;
    video.jpeg_xs_texts[0] = "a";
    video.jpeg_xs_texts[1] = "b";
    video.jpeg_xs_texts[2] = "c";
    audio.sample_rate = 96000;
    ASSERT_NO_FATAL_FAILURE(Start());

    video.bit_depth = 0;
    video.jpeg_xs_number = -1;
    video.jpeg_xs_texts[0] = "";
    // The one real text among empty ones. The texts are taken index by index: "a" and "c" stay and
    // "b" becomes "B", which gives a, B, c.
    video.jpeg_xs_texts[1] = "B";
    video.jpeg_xs_texts[2] = "";
    ModifyVideo();
    nlohmann::json flow = Flow("video_flow_v");
    EXPECT_EQ(10, flow.at("bit_depth"));
    EXPECT_EQ(5, flow.at("jpeg_xs_number"));
    EXPECT_EQ((std::vector<std::string>{"a", "B", "c"}), flow.at("jpeg_xs_texts").get<std::vector<std::string>>());

    // 0x80000000 is negative as a signed 32-bit value.
    audio.sample_rate = 0x80000000u;
    ModifyAudio();
    EXPECT_EQ(96000, Flow("audio_flow_a").at("sample_rate"));
    // The snapshot now holds 0x80000000, so zero is a change again and gets as far as the push,
    // where it is passed over too.
    audio.sample_rate = 0;
    ModifyAudio();
    EXPECT_EQ(96000, Flow("audio_flow_a").at("sample_rate"));
}

// The two fields treat zero differently: a packet time of 0 leaves the 1000 in the sender, while a
// channel count of 0 is written, both to the sender and to the flow.
TEST_F(FlowFormatNode, AudioPacketTimeZeroKeepsTheSendersAndChannelsAreAlwaysWritten)
{
    audio.num_channels = 8;
    audio.packet_time = 1000;
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(1000, Sender("audio_sender_a").at("packet_time"));

    audio.packet_time = 0;
    audio.num_channels = 0;
    // A valid change beside the two zeros: it must arrive even though the packet time is passed
    // over.
    audio.sample_mode = Nmos::SAMPLE_MODE_L16;
    ModifyAudio();
    EXPECT_EQ(1000, Sender("audio_sender_a").at("packet_time"));
    EXPECT_EQ(0, Sender("audio_sender_a").at("num_channels"));
    EXPECT_EQ(0, Flow("audio_flow_a").at("channel_count"));
    EXPECT_EQ("L16", Flow("audio_flow_a").at("sample_mode"));
    EXPECT_EQ((std::vector<std::string>{"audio_flow_a.notifyChanged(false)", "audio_sender_a.notifyChanged(false)"}),
              Journal());

    // A positive packet time after the zero is written again, so passing over one value does not
    // stop later ones.
    audio.packet_time = 125;
    ModifyAudio();
    EXPECT_EQ(125, Sender("audio_sender_a").at("packet_time"));
}

// The order matters to whoever listens to the node: the extra information is already set when the
// notifications go out.
TEST_F(FlowFormatNode, JpegXsThenIpmxRecordBeforeTheTwoNotifications)
{
    video.ipmx = true;
    video.jpeg_xs = true;
    SetJpegXsParameters(video);
    audio.ipmx = true;
    audio.ipmx_number = 7;
    ASSERT_NO_FATAL_FAILURE(Start());
    // Called directly, the push does not compare first. Nothing has changed since Start, and still
    // the full sequence is in the journal.
    Access::UpdateFlowFormat(*b, "v");
    Access::UpdateFlowFormat(*b, "a");
    // The video sender has both flags set and so gets two calls, with 5, the texts a, b, c and the
    // numbers 1, 2, 3 from SetJpegXsParameters. The audio sender gets one, with its ipmx_number 7.
    EXPECT_EQ((std::vector<std::string>{"system.setJpegXsVideoInfo(video_sender_v,5,0,[a,b,c],,0,[1,2,3])",
                                        "system.setIpmxVideoInfo(video_sender_v,1,2,3)",
                                        "video_flow_v.notifyChanged(false)", "video_sender_v.notifyChanged(false)",
                                        "system.setIpmxAudioInfo(audio_sender_a,7)",
                                        "audio_flow_a.notifyChanged(false)", "audio_sender_a.notifyChanged(false)"}),
              Journal());
    EXPECT_TRUE(Flow("video_flow_v").at("video_ipmx"));
    EXPECT_TRUE(Flow("video_flow_v").at("jpeg_xs"));
    EXPECT_TRUE(Flow("audio_flow_a").at("audio_ipmx"));
    // The sender "w" was never given the flag, which shows that the push keeps to the sender it
    // was asked for.
    EXPECT_FALSE(Flow("video_flow_w").at("video_ipmx"));
}

// The name is known to the node, unlike a misspelled one, so the push must pass it by in silence:
// no call, no message and an unchanged flow.
TEST_F(FlowFormatNode, AncillarySenderIsLeftUntouched)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const nlohmann::json before = Object("flows", "anc_flow_x");
    Access::UpdateFlowFormat(*b, "x");
    EXPECT_EQ(std::vector<std::string>{}, Journal());
    EXPECT_EQ(before, Object("flows", "anc_flow_x"));
    EXPECT_TRUE(print.Messages().empty());
}

// A push that throws leaves the whole node as it was (state and journal);
// the record is stored, the snapshot is not, so the old format again is
// "no change" that matches the node, and a valid new one applies whole.
template <class Record>
struct BadValueCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* field;
    std::function<void(Record&)> breakIt;
};

// GoogleTest prints a parameter with this operator; without it, a failure would show the bytes of
// the struct instead of the field's name.
template <class Record>
std::ostream& operator<<(std::ostream& out, const BadValueCase<Record>& c)
{
    return out << c.field;
}

// A number for which the enumerations below have no text, so looking its text up with map::at
// throws.
const int kNoText = 12345;

// FlowFormatNode already brings the GoogleTest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would add that base a second time.
class VideoValueWithoutText : public FlowFormatNode,
                              public ::testing::WithParamInterface<BadValueCase<VideoSender_t>> {};

// Three modifies in a row: a broken one that must throw, the old record, which must push nothing,
// and a valid one, which must arrive in full. The middle step is what shows that the snapshots did
// not move.
TEST_P(VideoValueWithoutText, ChangesNothingInTheNodeThenAValidChangeApplies)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const VideoSender_t old = video;
    // A valid change of every field before and after the broken one, and
    // new legs.
    VideoSender_t valid = video;
    valid.interlace_mode = Nmos::SCAN_INTERLACED_TFF;
    valid.colorspace = Nmos::COLORSPACE_RGB;
    valid.colorimetry = Nmos::COLORIMETRY_BT2020;
    valid.transfer_characteristics = Nmos::TRANSFER_HLG;
    valid.frame_rate = Nmos::FRAME_RATE_50;
    valid.frame_width = Nmos::FRAME_WIDTH_1280;
    valid.frame_height = Nmos::FRAME_HEIGHT_720;
    valid.bit_depth = 12;
    valid.legs[0].destination_port = 7000;
    // Just one field is broken; the others are valid and new. Had the push written some of them
    // before it reached the broken one, the state would differ from the one taken below.
    VideoSender_t broken = valid;
    GetParam().breakIt(broken);
    const nlohmann::json before = State();

    // A try block instead of EXPECT_THROW, because the text of the exception is checked too.
    // "map::at" is what libstdc++ puts there, and it shows that the failure came from the lookup
    // of a text.
    try {
        b->UpdateVideoSender(Nmos::UPDATE_MODIFY, broken, false, false);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("map::at", e.what());
    }
    EXPECT_EQ(before, State());
    EXPECT_EQ(std::vector<std::string>{}, Journal());
    // Checked before the next update, which needs the mutex and would hang if the exception had
    // left it locked.
    EXPECT_TRUE(Access::MutexFree(*b));
    EXPECT_EQ(7000, Access::VideoSenders(*b).at("v").legs[0].destination_port); // stored

    // The old format and legs: both snapshots still hold them, so there is
    // nothing to push, and the node still shows them.
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_MODIFY, old, false, false));
    EXPECT_EQ(before, State());
    EXPECT_EQ(std::vector<std::string>{}, Journal());

    // The same values as in the broken record, with the one field put right. They are all still
    // new to the node, so each must arrive now, and the new port of the first leg with them.
    ASSERT_TRUE(b->UpdateVideoSender(Nmos::UPDATE_MODIFY, valid, false, false));
    const nlohmann::json flow = Flow("video_flow_v");
    EXPECT_EQ("interlaced_tff", flow.at("interlace_mode"));
    EXPECT_EQ("RGB", flow.at("colorspace"));
    EXPECT_EQ("BT2020", flow.at("colorimetry"));
    EXPECT_EQ("HLG", flow.at("transfer_characteristics"));
    EXPECT_EQ("50", flow.at("frame_rate"));
    EXPECT_EQ(1280, flow.at("frame_width"));
    EXPECT_EQ(720, flow.at("frame_height"));
    EXPECT_EQ(12, flow.at("bit_depth"));
    EXPECT_EQ(7000, Object("senders", "video_sender_v").at("legs").at(0).at("destination_port"));
}

// One case for each of the seven enumerations that are part of the compared format. The media type
// is an enumeration as well, but changing it alone pushes nothing, so it could not bring about the
// failure tested here.
INSTANTIATE_TEST_SUITE_P(
    EveryEnumerationField, VideoValueWithoutText,
    ::testing::Values(
        BadValueCase<VideoSender_t>{"interlace_mode",
                                    [](VideoSender_t& r) { r.interlace_mode = static_cast<Nmos::ScanMode_e>(kNoText); }},
        BadValueCase<VideoSender_t>{
            "colorspace", [](VideoSender_t& r) { r.colorspace = static_cast<Nmos::VideoColorspace_e>(kNoText); }},
        BadValueCase<VideoSender_t>{
            "colorimetry", [](VideoSender_t& r) { r.colorimetry = static_cast<Nmos::VideoColorimetry_e>(kNoText); }},
        BadValueCase<VideoSender_t>{"transfer_characteristics",
                                    [](VideoSender_t& r) {
                                        r.transfer_characteristics = static_cast<Nmos::TransferChars_e>(kNoText);
                                    }},
        BadValueCase<VideoSender_t>{"frame_rate",
                                    [](VideoSender_t& r) { r.frame_rate = static_cast<Nmos::FrameRate_e>(kNoText); }},
        BadValueCase<VideoSender_t>{
            "frame_width", [](VideoSender_t& r) { r.frame_width = static_cast<Nmos::FrameWidth_e>(kNoText); }},
        BadValueCase<VideoSender_t>{
            "frame_height", [](VideoSender_t& r) { r.frame_height = static_cast<Nmos::FrameHeight_e>(kNoText); }}),
    [](const ::testing::TestParamInfo<BadValueCase<VideoSender_t>>& param) { return std::string(param.param.field); });

// The audio counterpart, with sample_mode as the field whose text is looked up. The rate, channel
// count, packet time and leg port are changed along with it, so that a push cut short halfway
// would be seen in the flow or in the sender.
TEST_F(FlowFormatNode, AudioSampleModeWithoutTextChangesNothingThenAValidChangeApplies)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const AudioSender_t old = audio;
    AudioSender_t valid = audio;
    valid.sample_rate = 96000;
    valid.num_channels = 2;
    valid.packet_time = 1000;
    valid.sample_mode = Nmos::SAMPLE_MODE_L16;
    valid.legs[0].destination_port = 7100;
    AudioSender_t broken = valid;
    broken.sample_mode = static_cast<Nmos::AudioSampleMode_e>(kNoText);
    const nlohmann::json before = State();

    EXPECT_THROW(b->UpdateAudioSender(Nmos::UPDATE_MODIFY, broken, false, false), std::out_of_range);
    EXPECT_EQ(before, State());
    EXPECT_EQ(std::vector<std::string>{}, Journal());

    // Equal to the snapshots from the start, so the stored record goes back to the old values
    // without a call to the node.
    ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_MODIFY, old, false, false));
    EXPECT_EQ(before, State());
    EXPECT_EQ(std::vector<std::string>{}, Journal());

    ASSERT_TRUE(b->UpdateAudioSender(Nmos::UPDATE_MODIFY, valid, false, false));
    const nlohmann::json flow = Flow("audio_flow_a");
    EXPECT_EQ("L16", flow.at("sample_mode"));
    EXPECT_EQ(96000, flow.at("sample_rate"));
    EXPECT_EQ(2, flow.at("channel_count"));
    // The channel count is kept in two places, as channel_count in the flow and num_channels in
    // the sender, and both must follow.
    EXPECT_EQ(2, Sender("audio_sender_a").at("num_channels"));
    EXPECT_EQ(1000, Sender("audio_sender_a").at("packet_time"));
    EXPECT_EQ(7100, Object("senders", "audio_sender_a").at("legs").at(0).at("destination_port"));
}

} // namespace
