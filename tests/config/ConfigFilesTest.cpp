// The thirteen files as a whole, byte for byte against checked-in files.

#include "tests/config/DirectoryEntries.h"
#include "tests/support/BroadcasterTestPeer.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

using Nmos::BroadcasterTestPeer;
using testsupport::DirectoryEntries;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Serves both as the list of files to compare and, turned into a set, as the complete directory
// listing. A file added to it needs a reference copy under "default" and under "rich", because
// both sets are compared through this list.
const std::vector<std::string> kFiles = {
    "node.json",     "device.json",        "source.json",          "flow.json",   "sender.json",
    "receiver.json", "input.json",         "output.json",          "sender_staged.json",
    "receiver_staged.json", "config.json", "product.json",         "system.json"};

// Uses EXPECT and not ASSERT because ASSERT can't be used in a function that returns a value;
// after a failure the caller goes on with the empty text. Without the check an empty output would
// compare equal to an empty reference.
std::string Expected(const std::string& set, const std::string& file)
{
    const std::string path = std::string(VANTORO_SOURCE_DIR) + "/tests/config/expected/" + set + "/" + file;
    const std::string text = ReadFile(path);
    EXPECT_FALSE(text.empty()) << "missing expected file " << path;
    return text;
}

// EXPECT_EQ doesn't stop the loop, so one run reports each file that differs, with its set and
// name. The raw text is compared, so a change in indentation or key order fails just as a changed
// value does.
void ExpectFiles(const TempDir& dir, const std::string& set, const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        EXPECT_EQ(ReadFile(dir.File(file)), Expected(set, file)) << set << "/" << file;
}

Nmos::ConnectionConfig_t Leg(uint8_t rtp, uint16_t sourcePort, const char* destination, uint16_t destinationPort,
                             bool enabled)
{
    Nmos::ConnectionConfig_t leg;
    leg.rtp_payload = rtp;
    leg.source_port = sourcePort;
    leg.destination_ip = XP::CIpAddress(destination);
    leg.destination_port = destinationPort;
    leg.enabled = enabled;
    return leg;
}

// The argument reaches redundant_interfaces alone, so any difference between the files of the two
// variants comes from that one setting.
Nmos::GeneralConfig_t RichGeneral(bool redundant)
{
    Nmos::GeneralConfig_t g;
    // The bytes c3 bc are one valid UTF-8 character, a u with diaeresis, which puts text outside
    // ASCII into the label.
    g.label = "Studio Node \xc3\xbc";
    g.node_port = 8080;
    g.host_name = "vantoro-1";
    g.port = 3210;
    g.ip = "10.0.0.5";
    g.registry_mode = 1;
    g.ptp_domain_number = 0;
    g.uuid_match_nic = "eth0";
    g.enable_multicast = false;
    g.enable_unicast = true;
    g.redundant_interfaces = redundant;
    g.domain_name = "local";
    g.dns_ip = "10.0.0.1";
    // One hardware address is written with colons and the other with hyphens, so both notations go
    // through CMacAddress. The names eth0 and eth1 are the ones that interface_bindings refers to
    // in the model below.
    g.interfaces = {{"eth0", "Primary", XP::CMacAddress("00:1a:2b:3c:4d:5e"), XP::CIpAddress("192.168.1.10")},
                    {"eth1", "Secondary", XP::CMacAddress("aa-bb-cc-dd-ee-0f"), XP::CIpAddress("192.168.2.10")}};
    g.clocks = {{"clk0", Nmos::CLOCK_PTP}, {"clk1", Nmos::CLOCK_INTERNAL}};
    return g;
}

// Two devices, every kind of sender and receiver, an input and an output,
// and two records whose device is not registered.
void AddRichModel(Nmos::VantoroNmosBroadcaster& b, bool redundant)
{
    // A failing ASSERT returns from this function only, not from the test that called it; the test
    // is marked as failed but still writes and compares its files.
    ASSERT_TRUE(b.SetGeneralConfig(RichGeneral(redundant)));

    // cam has a type but no label, and box below has a label but no type, so each leaves a
    // different field at its default.
    Nmos::Device_t cam;
    cam.name = "cam";
    cam.type = "generic";
    // Covers a tag with one value, a tag without values and a tag that repeats the same value.
    cam.tags = {{"location", {"studio 1"}}, {"empty", {}}, {"dup", {"x", "x"}}};
    ASSERT_TRUE(b.UpdateDevice(Nmos::UPDATE_ADD, cam, false));
    Nmos::Device_t box;
    box.name = "audio-box";
    box.label = "Audio Box";
    ASSERT_TRUE(b.UpdateDevice(Nmos::UPDATE_ADD, box, false));

    Nmos::VideoSender_t alpha;
    alpha.device = "cam";
    alpha.label = "alpha";
    alpha.frame_width = Nmos::FRAME_WIDTH_3840;
    alpha.frame_height = Nmos::FRAME_HEIGHT_2160;
    alpha.frame_rate = Nmos::FRAME_RATE_59_94;
    alpha.colorimetry = Nmos::COLORIMETRY_BT2100;
    alpha.bit_depth = 10;
    alpha.transfer_characteristics = Nmos::TRANSFER_PQ;
    alpha.media_type = Nmos::MEDIA_TYPE_VIDEO_JXSV;
    alpha.ipmx = true;
    // The two legs differ in each argument, including the enabled flag, so a value taken from the
    // wrong leg can be told apart. Leg 1 also passes 0 as payload type and source port, and has no
    // privacy fields set.
    alpha.legs[0] = Leg(96, 5004, "239.1.1.1", 5004, false);
    // No two of the privacy values are equal, so two fields exchanged by mistake can be
    // recognized.
    alpha.legs[0].ext_privacy_protocol = "RTP";
    alpha.legs[0].ext_privacy_mode = "AES-128-CTR";
    alpha.legs[0].ext_privacy_iv = "0011";
    alpha.legs[0].ext_privacy_key_generator = "ECDH";
    alpha.legs[0].ext_privacy_key_version = "1";
    alpha.legs[0].ext_privacy_key_id = "k1";
    alpha.legs[0].ext_privacy_ecdh_sender_public_key = "spub";
    alpha.legs[0].ext_privacy_ecdh_receiver_public_key = "rpub";
    alpha.legs[0].ext_privacy_ecdh_curve = "secp256r1";
    alpha.legs[1] = Leg(0, 0, "239.2.2.2", 5006, true);
    alpha.interface_bindings[0] = "eth0";
    alpha.interface_bindings[1] = "eth1";
    alpha.default_constraint = "st2110-20";
    alpha.tags = {{"role", {"main"}}};
    ASSERT_TRUE(b.UpdateVideoSender(Nmos::UPDATE_ADD, alpha, false, false));

    // Sets nothing but the device, the label and one binding, so its entry is built from the
    // defaults of VideoSender_t, in contrast to alpha with its explicit format, legs and privacy
    // fields.
    Nmos::VideoSender_t zeta;
    zeta.device = "audio-box";
    zeta.label = "zeta";
    zeta.interface_bindings[0] = "eth0";
    ASSERT_TRUE(b.UpdateVideoSender(Nmos::UPDATE_ADD, zeta, false, false));

    Nmos::AudioSender_t mic;
    mic.device = "cam";
    mic.label = "mic";
    mic.num_channels = 2;
    mic.packet_time = 1000;
    mic.asynchronous_media = true;
    // Both legs are disabled here, where alpha has only its second one enabled. The legs share
    // payload type and ports and differ in the destination address alone.
    mic.legs[0] = Leg(97, 5008, "239.3.3.3", 5008, false);
    mic.legs[1] = Leg(97, 5008, "239.3.3.4", 5008, false);
    mic.interface_bindings[0] = "eth0";
    mic.interface_bindings[1] = "eth1";
    mic.tags = {{"lang", {"en", "de"}}};
    ASSERT_TRUE(b.UpdateAudioSender(Nmos::UPDATE_ADD, mic, false, false));

    Nmos::AncSender_t cc;
    cc.device = "cam";
    cc.label = "cc";
    // Leg 1 stays at its defaults although both interfaces are bound.
    cc.legs[0] = Leg(100, 5010, "239.4.4.4", 5010, true);
    cc.interface_bindings[0] = "eth0";
    cc.interface_bindings[1] = "eth1";
    ASSERT_TRUE(b.UpdateAncSender(Nmos::UPDATE_ADD, cc, false));
    // The update accepts a sender whose device is unknown, so the assertion holds. The record is
    // dropped later: neither lost nor its receiver counterpart ghost is among the names the rich
    // test expects.
    Nmos::AncSender_t lost;
    lost.device = "nowhere";
    lost.label = "lost";
    ASSERT_TRUE(b.UpdateAncSender(Nmos::UPDATE_ADD, lost, false));

    Nmos::VideoReceiver_t monitor;
    monitor.device = "cam";
    monitor.label = "monitor";
    monitor.frame_width = Nmos::FRAME_WIDTH_1280;
    monitor.frame_height = Nmos::FRAME_HEIGHT_720;
    monitor.frame_rate = Nmos::FRAME_RATE_50;
    monitor.colorspace = Nmos::COLORSPACE_RGB;
    monitor.colorimetry = Nmos::COLORIMETRY_BT2020;
    monitor.interlace_mode = Nmos::SCAN_INTERLACED_TFF;
    monitor.legs[0] = Leg(96, 7000, "239.5.5.5", 6000, true);
    monitor.legs[0].ext_privacy_protocol = "RTP_KV";
    // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
    // the c and e after \xa9 would become part of the escape.
    monitor.legs[0].ext_privacy_key_id = "r\xc3\xa9" "cepteur";
    monitor.legs[1] = Leg(96, 7000, "239.5.5.6", 6000, false);
    monitor.interface_bindings[0] = "eth0";
    monitor.interface_bindings[1] = "eth1";
    ASSERT_TRUE(b.UpdateVideoReceiver(Nmos::UPDATE_ADD, monitor, false, false));
    Nmos::VideoReceiver_t ghost;
    ghost.device = "nowhere";
    ghost.label = "ghost";
    ASSERT_TRUE(b.UpdateVideoReceiver(Nmos::UPDATE_ADD, ghost, false, false));

    Nmos::AudioReceiver_t speaker;
    speaker.device = "audio-box";
    speaker.label = "speaker";
    speaker.sample_mode = Nmos::SAMPLE_MODE_L16;
    speaker.sample_rate = 44100;
    speaker.bit_depth = 16;
    speaker.num_channels = 8;
    speaker.legs[0] = Leg(97, 0, "239.6.6.6", 6002, true);
    speaker.legs[1] = Leg(97, 0, "239.7.7.7", 6004, true);
    speaker.interface_bindings[0] = "eth0";
    speaker.interface_bindings[1] = "eth1";
    speaker.tags = {{"zone", {"A", "B"}}};
    ASSERT_TRUE(b.UpdateAudioReceiver(Nmos::UPDATE_ADD, speaker, false, false));

    // The receiver counterpart of zeta: with only device and label set, everything else comes from
    // the defaults.
    Nmos::AncReceiver_t ccrx;
    ccrx.device = "cam";
    ccrx.label = "ccrx";
    ASSERT_TRUE(b.UpdateAncReceiver(Nmos::UPDATE_ADD, ccrx, false));

    Nmos::Input_t hdmi;
    hdmi.device = "cam";
    hdmi.name = "hdmi1";
    hdmi.label = "HDMI 1";
    hdmi.connected = true;
    hdmi.base_edid_support = true;
    hdmi.edid_support = true;
    hdmi.state = "signal_present";
    hdmi.tags = {{"port", {"1"}}};
    ASSERT_TRUE(b.UpdateIs11Input(Nmos::UPDATE_ADD, hdmi));

    // Takes the other side of the choices made for hdmi: no label, not connected, no EDID support,
    // an empty state and a tag without values.
    Nmos::Output_t sdi;
    sdi.device = "audio-box";
    sdi.name = "sdi-out";
    sdi.connected = false;
    sdi.edid_support = false;
    sdi.state = "";
    sdi.tags = {{"t", {}}};
    ASSERT_TRUE(b.UpdateIs11Output(Nmos::UPDATE_ADD, sdi));
}

TEST(ConfigFiles, DefaultConfigurationWritesTheExpectedFiles)
{
    // Declared before the broadcaster and therefore destroyed after it, so the directory outlives
    // the object that writes into it.
    TempDir dir;
    testsupport::PrintCapture print;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = BroadcasterTestPeer::Make(dir.Path());
    BroadcasterTestPeer::WriteAllFiles(*b);

    ExpectFiles(dir, "default", kFiles);
    // Comparing contents can't reveal additional files. The listing must equal the thirteen names
    // exactly, so a temporary file left behind fails here.
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::set<std::string>(kFiles.begin(), kFiles.end()));
    EXPECT_TRUE(print.Messages().empty());
}

TEST(ConfigFiles, RichModelWritesTheExpectedFiles)
{
    TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = BroadcasterTestPeer::Make(dir.Path());
    AddRichModel(*b, true);
    BroadcasterTestPeer::WriteAllFiles(*b);

    ExpectFiles(dir, "rich", kFiles);
    // Resources are grouped by device in name order, not in the order of adding: audio-box comes
    // first although cam was added before it. Within a device, senders precede receivers, and
    // inputs or outputs come last.
    EXPECT_EQ(BroadcasterTestPeer::ResourceNames(*b),
              (std::vector<std::string>{"video_sender_zeta", "audio_receiver_speaker", "output_sdi-out",
                                        "video_sender_alpha", "audio_sender_mic", "anc_sender_cc",
                                        "video_receiver_monitor", "anc_receiver_ccrx", "input_hdmi1"}));
    // Devices are keyed by name, not by label: the box appears as audio-box and not as "Audio
    // Box". Senders and receivers below are keyed by label, and the value puts the kind in front,
    // so mic becomes audio_sender_mic.
    EXPECT_EQ(BroadcasterTestPeer::DeviceNames(*b),
              (std::map<std::string, std::string>{{"audio-box", "device_audio-box"}, {"cam", "device_cam"}}));
    EXPECT_EQ(BroadcasterTestPeer::SenderNames(*b),
              (std::map<std::string, std::string>{{"alpha", "video_sender_alpha"},
                                                  {"cc", "anc_sender_cc"},
                                                  {"mic", "audio_sender_mic"},
                                                  {"zeta", "video_sender_zeta"}}));
    EXPECT_EQ(BroadcasterTestPeer::ReceiverNames(*b),
              (std::map<std::string, std::string>{{"ccrx", "anc_receiver_ccrx"},
                                                  {"monitor", "video_receiver_monitor"},
                                                  {"speaker", "audio_receiver_speaker"}}));
}

// Only the redundancy setting differs from the previous test, so eleven files must match the
// "rich" set byte for byte, and just product.json and system.json have references of their own.
TEST(ConfigFiles, RichModelWithOneLegWritesOneElementPerLeg)
{
    TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = BroadcasterTestPeer::Make(dir.Path());
    AddRichModel(*b, false);
    BroadcasterTestPeer::WriteAllFiles(*b);

    ExpectFiles(dir, "rich-single-leg", {"product.json", "system.json"});
    // Derived from kFiles, so a file added there is compared here too without a change to this
    // test.
    std::vector<std::string> rest;
    for (const std::string& file : kFiles) {
        if (file != "product.json" && file != "system.json")
            rest.push_back(file);
    }
    ExpectFiles(dir, "rich", rest);
}

TEST(ConfigFiles, SecondWriteReplacesLongerFilesCompletely)
{
    TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> rich = BroadcasterTestPeer::Make(dir.Path());
    AddRichModel(*rich, true);
    BroadcasterTestPeer::WriteAllFiles(*rich);
    // Secures the premise of the test: unless the first product.json is longer than the second,
    // the later comparison couldn't show that no old tail remains.
    ASSERT_GT(ReadFile(dir.File("product.json")).size(), Expected("default", "product.json").size());

    std::unique_ptr<Nmos::VantoroNmosBroadcaster> plain = BroadcasterTestPeer::Make(dir.Path());
    BroadcasterTestPeer::WriteAllFiles(*plain);

    ExpectFiles(dir, "default", kFiles);
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::set<std::string>(kFiles.begin(), kFiles.end()));
}

TEST(ConfigFiles, HostBytesThatAreNotUtf8StillGiveValidFiles)
{
    TempDir dir;
    std::unique_ptr<Nmos::VantoroNmosBroadcaster> b = BroadcasterTestPeer::Make(dir.Path());
    Nmos::GeneralConfig_t config;
    // The byte e9 announces a three-byte UTF-8 sequence, but the string ends there. Such bytes are
    // expected back as ef bf bd, the replacement character U+FFFD.
    config.host_name = "host\xe9";
    b->SetGeneralConfig(config);
    Nmos::Device_t device;
    device.name = "d";
    device.label = "Cam\xff";
    // The key ends in an incomplete sequence while the value is valid UTF-8, so the key must be
    // repaired and the value must come through unchanged.
    device.tags = {{"t\xc3", {"\xc3\xa9t\xc3\xa9"}}};
    ASSERT_TRUE(b->UpdateDevice(Nmos::UPDATE_ADD, device, false));
    BroadcasterTestPeer::WriteAllFiles(*b);

    // parse throws on malformed text and at throws on a missing key, so a broken file fails the
    // test before any value is compared.
    const nlohmann::json entry =
        nlohmann::json::parse(ReadFile(dir.File("product.json"))).at("node").at("resources").at("device_d");
    EXPECT_EQ(entry.at("label"), "Cam\xef\xbf\xbd");
    EXPECT_EQ(entry.at("tags"), nlohmann::json({{"t\xef\xbf\xbd", {"\xc3\xa9t\xc3\xa9"}}}));
    EXPECT_EQ(nlohmann::json::parse(ReadFile(dir.File("config.json"))).at("node").at("host_name"),
              "host\xef\xbf\xbd");
}

} // namespace
