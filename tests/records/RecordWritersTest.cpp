// The record writers against the readers: what the recorder writes is read
// back by nmos-host into the same record, member for member.

#include "records/RecordWriters.h"

#include "records/RecordReaders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nmoshost::Json;

// Written, read back and written again gives the same JSON; every member
// the example gives is written.
template <class R>
void CheckRoundTrip(const std::vector<R>& records, const Json& given, const std::string& where)
{
    // Stops here on unequal sizes, because the loop pairs records[i] with given[i].
    ASSERT_EQ(given.size(), records.size()) << where;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json written = nmoshost::ToJson(records[i]);
        // Starts from the defaults, so a member that is written but not read back shows up as a
        // difference when its value is not the default.
        R reread;
        nmoshost::ReadRecord(nmoshost::Value(written, "<written>"), reread);
        EXPECT_EQ(written, nmoshost::ToJson(reread)) << where << "[" << i << "]";
        // The round trip alone would miss a member the writer omits, since both JSON values would
        // lack it. Looking for the example's own keys catches that.
        for (auto it = given[i].begin(); it != given[i].end(); ++it)
            EXPECT_TRUE(written.contains(it.key())) << where << "[" << i << "]." << it.key();
    }
}

// One list of an example device file, read as nmos-host reads it.
template <class R>
void CheckList(const Json& file, const char* name, const std::string& path)
{
    // A list the file does not have counts as empty and passes, so an example need not contain
    // every kind of record.
    const Json given = file.contains(name) ? file[name] : Json::array();
    CheckRoundTrip(nmoshost::ReadRecords<R>(nmoshost::Value(given, path, name)), given, name);
}

class RecordWriters : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordWriters, WriteWhatTheReadersReadBack)
{
    const std::string path = std::string(VANTORO_SOURCE_DIR) + "/examples/" + GetParam();
    const Json file = nmoshost::ReadJsonFile(path);
    if (file.contains("general")) {
        Nmos::GeneralConfig_t general;
        nmoshost::ReadRecord(nmoshost::Value(file["general"], path, "general"), general);
        // "general" is a single object, so the record and its JSON are each wrapped in a list of
        // one to fit the check.
        CheckRoundTrip(std::vector<Nmos::GeneralConfig_t>{general}, Json::array({file["general"]}), "general");
    }
    CheckList<Nmos::Device_t>(file, "devices", path);
    CheckList<Nmos::VideoSender_t>(file, "video_senders", path);
    CheckList<Nmos::AudioSender_t>(file, "audio_senders", path);
    CheckList<Nmos::AncSender_t>(file, "anc_senders", path);
    CheckList<Nmos::VideoReceiver_t>(file, "video_receivers", path);
    CheckList<Nmos::AudioReceiver_t>(file, "audio_receivers", path);
    CheckList<Nmos::AncReceiver_t>(file, "anc_receivers", path);
    CheckList<Nmos::Input_t>(file, "inputs", path);
    CheckList<Nmos::Output_t>(file, "outputs", path);
}

INSTANTIATE_TEST_SUITE_P(Examples, RecordWriters,
                         ::testing::Values("sample-device.json", "single-leg-device.json", "out-of-range-device.json"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names: "sample-device.json" becomes "sample_device_json".
                             std::string name = param.param;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A value with a text is written as that text, and one without, like 77 or 9, as its number, so an
// unknown value is still recorded instead of failing the write.
TEST(RecordWriters, EnumerationsGoByTheirTextOrTheirNumber)
{
    Nmos::VideoSender_t sender;
    sender.frame_rate = Nmos::FRAME_RATE_29_97;
    sender.interlace_mode = static_cast<Nmos::ScanMode_e>(77);
    const Json written = nmoshost::ToJson(sender);
    EXPECT_EQ("29.97", written["frame_rate"]);
    EXPECT_EQ(77, written["interlace_mode"]);
    // Not set above: 1920 is the record's default, and this enumeration is written as a number.
    EXPECT_EQ(1920, written["frame_width"]);
    EXPECT_EQ("modify", nmoshost::EnumJson(Nmos::UPDATE_MODIFY));
    EXPECT_EQ(9, nmoshost::EnumJson(static_cast<Nmos::Update_e>(9)));
}

} // namespace
