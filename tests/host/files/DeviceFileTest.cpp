// The device file parser: values land in the records by their field names,
// texts and integers both give enumeration values, missing members keep
// the record's defaults.

#include "host/files/DeviceFile.h"
#include "records/JsonReader.h"
#include "host/cli/Samples.h"

#include <gtest/gtest.h>

namespace {

using nmoshost::ParseDeviceText;

// Parses the built-in sample once and reads it back record by record. The ASSERT checks stand
// before the lines that index a list: interfaces[1] and clocks[1] are read only after both lists
// are known to hold two entries, while the EXPECT lines let the rest of the counts be reported
// together.
TEST(DeviceFile, TheSampleHoldsEveryKindOfRecord)
{
    const nmoshost::DeviceDescription d = ParseDeviceText(nmoshost::SampleDeviceText(), "sample");
    ASSERT_TRUE(d.hasGeneral);
    EXPECT_TRUE(d.general.redundant_interfaces);
    ASSERT_EQ(2u, d.general.interfaces.size());
    EXPECT_EQ("02:00:00:00:00:02", d.general.interfaces[1].mac_address.ToString(false));
    EXPECT_EQ("192.168.20.20", d.general.interfaces[1].ip_address.ToString());
    ASSERT_EQ(2u, d.general.clocks.size());
    EXPECT_EQ(Nmos::CLOCK_PTP, d.general.clocks[1].ref_type);
    EXPECT_EQ(1u, d.devices.size());
    EXPECT_EQ(1u, d.videoSenders.size());
    EXPECT_EQ(1u, d.audioSenders.size());
    EXPECT_EQ(1u, d.ancSenders.size());
    EXPECT_EQ(1u, d.videoReceivers.size());
    EXPECT_EQ(1u, d.audioReceivers.size());
    EXPECT_EQ(1u, d.ancReceivers.size());
    EXPECT_EQ(1u, d.inputs.size());
    EXPECT_EQ(1u, d.outputs.size());

    const Nmos::VideoSender_t& vs = d.videoSenders[0];
    EXPECT_EQ(Nmos::FRAME_RATE_59_94, vs.frame_rate);
    EXPECT_EQ(10, vs.bit_depth);
    EXPECT_EQ("239.20.1.1", vs.legs[1].destination_ip.ToString());
    EXPECT_EQ("AES-128-CTR", vs.legs[1].ext_privacy_mode);
    EXPECT_EQ("eth1", vs.interface_bindings[1]);
    EXPECT_EQ((std::vector<std::string>{"camera 1"}), vs.tags.at("channel"));
    EXPECT_EQ(3, vs.info_numbers[2]);
}

// A text must map to its named enumerator, but an integer is taken as it is, even where it belongs
// to no enumerator: 77, -3, 1234 and 9 must come back unchanged. The casts to int compare the
// stored number itself.
TEST(DeviceFile, EnumerationsTakeTheirTextOrAnyInteger)
{
    const nmoshost::DeviceDescription d = ParseDeviceText(
        R"({"video_senders": [{"frame_rate": "23.98", "colorspace": "RGB", "colorimetry": 77,
                               "interlace_mode": "interlaced_psf", "transfer_characteristics": -3,
                               "media_type": "video/jxsv", "frame_width": 1234}],
            "audio_receivers": [{"sample_mode": "AM824"}],
            "general": {"clocks": [{"ref_type": "ptp"}, {"ref_type": 9}]}})",
        "f");
    const Nmos::VideoSender_t& vs = d.videoSenders.at(0);
    EXPECT_EQ(Nmos::FRAME_RATE_23_98, vs.frame_rate);
    EXPECT_EQ(Nmos::COLORSPACE_RGB, vs.colorspace);
    EXPECT_EQ(77, static_cast<int>(vs.colorimetry));
    EXPECT_EQ(Nmos::SCAN_INTERLACED_PSF, vs.interlace_mode);
    EXPECT_EQ(-3, static_cast<int>(vs.transfer_characteristics));
    EXPECT_EQ(Nmos::MEDIA_TYPE_VIDEO_JXSV, vs.media_type);
    EXPECT_EQ(1234, static_cast<int>(vs.frame_width));
    EXPECT_EQ(Nmos::SAMPLE_MODE_AM824, d.audioReceivers.at(0).sample_mode);
    EXPECT_EQ(9, static_cast<int>(d.general.clocks.at(1).ref_type));
}

// The text gives one leg and sets only its port. Each other value checked here must therefore come
// from the record's own defaults, which the parser has to leave alone when a member is absent.
TEST(DeviceFile, MissingMembersKeepTheRecordDefaults)
{
    const nmoshost::DeviceDescription d =
        ParseDeviceText(R"({"video_senders": [{"label": "v", "legs": [{"destination_port": 5004}]}],
                            "inputs": [{"name": "i"}], "outputs": [{"name": "o"}]})",
                        "f");
    // The text has no "general" object, and this flag is how a caller tells that from one given
    // with default values.
    EXPECT_FALSE(d.hasGeneral);
    const Nmos::VideoSender_t& vs = d.videoSenders.at(0);
    EXPECT_EQ(Nmos::FRAME_WIDTH_1920, vs.frame_width);
    EXPECT_EQ(Nmos::FRAME_RATE_29_97, vs.frame_rate);
    EXPECT_EQ(Nmos::MEDIA_TYPE_VIDEO_RAW, vs.media_type);
    EXPECT_EQ(5004, vs.legs[0].destination_port);
    // Two different paths to the same default: legs[0] was given without "enabled", legs[1] was
    // not given at all. Setting a port on the first must neither switch it off nor touch the
    // second.
    EXPECT_TRUE(vs.legs[0].enabled);
    EXPECT_TRUE(vs.legs[1].enabled);
    EXPECT_EQ("0.0.0.0", vs.legs[1].destination_ip.ToString());
    EXPECT_EQ("no_signal", d.inputs.at(0).state);
    EXPECT_EQ("signal_present", d.outputs.at(0).state);
    EXPECT_TRUE(d.outputs.at(0).edid_support);
}

// Takes integer fields to the ends of their ranges: 4294967295 is the largest unsigned 32-bit
// value, 255 the largest in 8 bits, 65535 the largest in 16 bits and -2147483648 the smallest
// signed 32-bit value. A parser that went through a narrower or signed type would reject or wrap
// one of them.
TEST(DeviceFile, FullRangesOfTheIntegerFieldsAreAccepted)
{
    const nmoshost::DeviceDescription d =
        ParseDeviceText(R"({"audio_senders": [{"sample_rate": 4294967295, "num_channels": 255,
                                                "aux_number": -2147483648,
                                                "legs": [{"rtp_payload": 255, "source_port": 65535}]}],
                            "general": {"registry_mode": -1, "ptp_domain_number": 0}})",
                        "f");
    const Nmos::AudioSender_t& as = d.audioSenders.at(0);
    EXPECT_EQ(4294967295u, as.sample_rate);
    EXPECT_EQ(255, as.num_channels);
    EXPECT_EQ(INT32_MIN, as.aux_number);
    EXPECT_EQ(255, as.legs[0].rtp_payload);
    EXPECT_EQ(65535, as.legs[0].source_port);
    EXPECT_EQ(-1, d.general.registry_mode);
}

TEST(DeviceFile, ErrorsNameTheFileAndThePlace)
{
    try {
        // The comma before the closing brace is the mistake. On the third line the text is
        // indented by four spaces, the comma is character 17 and the brace after it is character
        // 18, which is the place reported.
        ParseDeviceText("{\n  \"devices\": [\n    {\"name\": \"d\",}\n  ]\n}", "my-device.json");
        FAIL() << "no error";
    } catch (const nmoshost::FileError& e) {
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // The words after the colon and space are left open.
        EXPECT_EQ(0, std::string(e.what()).rfind("my-device.json: not valid JSON at line 3, column 18: ", 0))
            << e.what();
    }
}

// The file is read record by record as it is parsed: the first problem in
// file order is reported, and a syntax error anywhere before any other.
TEST(DeviceFile, TheFirstProblemIsTheOneReported)
{
    // The first two texts hold a wrong label type and, later, a syntax error; the syntax error
    // must win. Their first 46 characters end with the opening bracket of "devices", so both the
    // missing end and 1e999 are reported at column 47. In the third text video_senders[1] comes
    // before the bad device name, so it is the one named.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"video_senders": [{"label": 5}], "devices": [)", "f: not valid JSON at line 1, column 47: "},
        {R"({"video_senders": [{"label": 5}], "devices": [1e999]})",
         "f: not valid JSON at line 1, column 47: number overflow parsing '1e999'"},
        {R"({"video_senders": [{}, {"bogus": 1}], "devices": [{"name": 3}]})",
         "f: video_senders[1]: unknown member \"bogus\""},
        {R"({"devices": [], "extra": {"x": [1]}, "general": 4})",
         "f: unknown member \"extra\"; accepted members: general, devices, video_senders, audio_senders, "
         "anc_senders, video_receivers, audio_receivers, anc_receivers, inputs, outputs"},
        {R"({"video_senders": {"label": "v"}})", "f: video_senders: expected a list, found an object"},
        {R"({"general": [1], "devices": [{"name": 3}]})", "f: general: expected an object, found a list"},
        {R"([{"devices": []}])", "f: expected an object, found a list"},
    };
    // ADD_FAILURE records a missing error without leaving the test, so the remaining texts are
    // still tried, and each failure prints the text it belongs to.
    for (const auto& c : cases) {
        try {
            ParseDeviceText(c.text, "f");
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const nmoshost::FileError& e) {
            EXPECT_EQ(0, std::string(e.what()).rfind(c.message, 0)) << c.text << "\n" << e.what();
        }
    }
}

// A list given twice keeps the last, as a parsed object does; the legs the
// file gave are counted for the check.
TEST(DeviceFile, ListsKeepTheLastAndCountTheGivenLegs)
{
    const nmoshost::DeviceDescription d = ParseDeviceText(
        R"({"devices": [{"name": "a"}], "video_senders": [{"legs": [{}, {}]}, {"interface_bindings": ["x"]}],
            "devices": [{"name": "b"}, {"name": "c"}]})",
        "f");
    // The second "devices" list replaces the first instead of being appended: a is gone, and b and
    // c remain. Appending would give three entries.
    ASSERT_EQ(2u, d.devices.size());
    EXPECT_EQ("b", d.devices[0].name);
    ASSERT_EQ(2u, d.videoSenders.size());
    const auto& given = d.given.at("video_senders");
    ASSERT_EQ(2u, given.size());
    // The counts come from the file, not from the record: two empty objects still count as 2, and
    // -1 marks a list that the file left out, so a later check can tell "not given" from a number
    // of entries.
    EXPECT_EQ(2, given[0].legs);
    EXPECT_EQ(-1, given[0].bindings);
    EXPECT_EQ(-1, given[1].legs);
    EXPECT_EQ(1, given[1].bindings);
}

} // namespace
