// The record writers against the readers: what the recorder writes is read
// back by nmos-host into the same record, member for member.

#include "host/RecordWriters.h"

#include "host/DeviceFile.h"
#include "host/RecordReaders.h"
#include "tests/host/HostProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nmoshost::Json;

// Written, read back and written again gives the same JSON; every member
// the example gives is written.
template <class R>
void CheckRoundTrip(const std::vector<R>& records, const Json& given, const std::string& where)
{
    // The loop indexes given by the records' count, so the sizes must agree first. ASSERT_EQ
    // leaves only this helper; the caller goes on with its next list.
    ASSERT_EQ(given.size(), records.size()) << where;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json written = nmoshost::ToJson(records[i]);
        R reread;
        // The written JSON is read into a fresh record, so what the comparison sees of it has come
        // through the reader.
        nmoshost::ReadRecord(nmoshost::Value(written, "<written>"), reread);
        EXPECT_EQ(written, nmoshost::ToJson(reread)) << where << "[" << i << "]";
        // A member lost by the writer is absent from both sides of the comparison above and would
        // pass there; this loop catches it. Names are checked, not values.
        for (auto it = given[i].begin(); it != given[i].end(); ++it)
            EXPECT_TRUE(written.contains(it.key())) << where << "[" << i << "]." << it.key();
    }
}

class RecordWriters : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordWriters, WriteWhatTheReadersReadBack)
{
    const std::string path = hosttest::ExamplePath(GetParam());
    const nmoshost::DeviceDescription device = nmoshost::ReadDeviceFile(path);
    const Json file = nmoshost::ReadJsonFile(path);
    const Json none = Json::array();
    // A list the file lacks counts as empty, so the reader must have given no records for it.
    // contains comes first because operator[] on a const Json needs an existing key.
    auto list = [&](const char* name) { return file.contains(name) ? file[name] : none; };
    // "general" is a single object, so both sides are wrapped into lists of one for the same
    // helper.
    if (device.hasGeneral)
        CheckRoundTrip(std::vector<Nmos::GeneralConfig_t>{device.general}, Json::array({file["general"]}), "general");
    CheckRoundTrip(device.devices, list("devices"), "devices");
    CheckRoundTrip(device.videoSenders, list("video_senders"), "video_senders");
    CheckRoundTrip(device.audioSenders, list("audio_senders"), "audio_senders");
    CheckRoundTrip(device.ancSenders, list("anc_senders"), "anc_senders");
    CheckRoundTrip(device.videoReceivers, list("video_receivers"), "video_receivers");
    CheckRoundTrip(device.audioReceivers, list("audio_receivers"), "audio_receivers");
    CheckRoundTrip(device.ancReceivers, list("anc_receivers"), "anc_receivers");
    CheckRoundTrip(device.inputs, list("inputs"), "inputs");
    CheckRoundTrip(device.outputs, list("outputs"), "outputs");
}

INSTANTIATE_TEST_SUITE_P(Examples, RecordWriters,
                         ::testing::Values("sample-device.json", "single-leg-device.json", "out-of-range-device.json"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "sample-device.json" becomes "sample_device_json".
                             std::string name = param.param;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(RecordWriters, EnumerationsGoByTheirTextOrTheirNumber)
{
    Nmos::VideoSender_t sender;
    sender.frame_rate = Nmos::FRAME_RATE_29_97;
    // 77 goes in by a cast and is expected back as the number itself, where the frame rate comes
    // back as text.
    sender.interlace_mode = static_cast<Nmos::ScanMode_e>(77);
    const Json written = nmoshost::ToJson(sender);
    EXPECT_EQ("29.97", written["frame_rate"]);
    EXPECT_EQ(77, written["interlace_mode"]);
    // The test never sets frame_width; the record's default is written too.
    EXPECT_EQ(1920, written["frame_width"]);
    EXPECT_EQ("modify", nmoshost::EnumJson(Nmos::UPDATE_MODIFY));
    EXPECT_EQ(9, nmoshost::EnumJson(static_cast<Nmos::Update_e>(9)));
}

} // namespace
