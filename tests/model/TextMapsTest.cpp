/*
 * Checks the tables that turn enumeration values into texts or numbers, and the search back from a
 * media type text to its value. The tests read the shared maps and change nothing, so their order
 * does not matter. Sample lookups pin the texts, size and key checks pin completeness, and
 * out-of-range keys pin the failure behaviour. The reverse search is held against the same media
 * type map, so a new media type has to work in both directions.
 */
#include "model/TextMaps.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

using namespace Nmos;

TEST(TextMaps, LookupsGiveTheFileTexts)
{
    EXPECT_EQ(1920, FrameWidthMap.at(FRAME_WIDTH_1920));
    EXPECT_EQ(2160, FrameHeightMap.at(FRAME_HEIGHT_2160));

    // The result is held as std::string so that EXPECT_EQ compares characters; two const char*
    // members would be compared as pointers.
    struct Case {
        std::string got;
        const char* expected;
    };
    // All lookups run while this array is built. A key missing from a map throws here and ends the
    // test before any text is compared.
    const Case cases[] = {
        {FrameRateMap.at(FRAME_RATE_29_97), "29.97"},
        {FrameRateMap.at(FRAME_RATE_23_98), "23.98"},
        {ScanModeMap.at(SCAN_INTERLACED_PSF), "interlaced_psf"},
        {FlowMediaTypeMap.at(static_cast<FlowMediaType_e>(4)), "video/jxsv"},
        {VideoColorspaceMap.at(COLORSPACE_RGB), "RGB"},
        {VideoColorimetryMap.at(COLORIMETRY_BT2100), "BT2100"},
        {TransferCharsMap.at(TRANSFER_HLG), "HLG"},
        {AudioSampleModeMap.at(SAMPLE_MODE_AM824), "AM824"},
        {ClockTypeMap.at(CLOCK_PTP), "ptp"},
        {Key(COMMON_LABEL), "label"},
        {Key(GENERAL_DNS_SD), "dns-sd"},
        {Key(GENERAL_IS_09), "is-09"},
        {Key(SYSTEM_HW_INTERFACE), "hw-interface"},
        {Key(PRODUCT_HW_INTERFACE), "hw-interface"},
        {Key(NODE_JSON_REF_TYPE), "ref_type"},
        {Key(DEVICE_JSON_CONTROLS), "controls"},
        {Key(SOURCE_JSON_CLOCK_NAME), "clock_name"},
        {Key(FLOW_JSON_MEDIA_TYPE), "media_type"},
        {Key(SENDER_JSON_MANIFEST_HREF), "manifest_href"},
        {Key(SUBSCRIPTION_JSON_SUBSCRIPTION), "subscription"},
        {Key(SOURCE_CHANNELS), "channels"},
        {Key(FLOW_DID_SDID), "DID_SDID"},
        {Key(SENDER_EXT_PRIVACY_ECDH_RECEIVER_PUBLIC_KEY), "ext_privacy_ecdh_receiver_public_key"},
        {Key(SENDER_DEFAULT_CONSTRAINT), "default_constraint"},
        {Key(STAGED_TRANSPORT_FILE), "transport_file"},
        {Key(TRANSPORT_MINIMUM), "minimum"},
        {DeviceCharacteristicsMap.at(DEVICE_TYPE), "type"},
        {Is11SenderConstraintsMap.at(IS11_CAP_FORMAT_SAMPLE_DEPTH), "urn:x-nmos:cap:format:sample_depth"},
        {Is11SenderCharacteristicsMap.at(IS11_SENDER_IS11_SENDER_CONSTRAINTS), "is11_sender_constraints"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.got);
}

// Each map is complete: as many entries as its enumeration has values, and
// every key enumeration dense from 0.
template <class E, class V>
void ExpectDense(const std::map<E, V>& map, std::size_t size, const char* name)
{
    // The size and the key run are both needed: the size alone misses a gap, and the run alone
    // misses absent entries at the end. With size 3 and keys 0, 1, 3 the size passes, but the
    // third step compares 2 with 3 and fails.
    EXPECT_EQ(size, map.size()) << name;
    int expected = 0;
    // std::map iterates in ascending key order, so counting up from 0 is enough to find a gap or a
    // negative key.
    for (const auto& entry : map)
        EXPECT_EQ(expected++, static_cast<int>(entry.first)) << name;
}

// The counts are written out by hand, so adding an enumeration value with its map entry means
// raising the number here as well.
TEST(TextMaps, EveryMapIsComplete)
{
    EXPECT_EQ(13u, FrameWidthMap.size());
    EXPECT_EQ(14u, FrameHeightMap.size());
    // Widths and heights use the pixel count itself as the enumeration value, 1920 for
    // FRAME_WIDTH_1920, so key and value must agree and the dense check does not apply.
    for (const auto& entry : FrameWidthMap)
        EXPECT_EQ(static_cast<int>(entry.first), entry.second);
    for (const auto& entry : FrameHeightMap)
        EXPECT_EQ(static_cast<int>(entry.first), entry.second);
    ExpectDense(FrameRateMap, 10, "FrameRate");
    ExpectDense(VideoColorspaceMap, 4, "VideoColorspace");
    ExpectDense(ClockTypeMap, 2, "ClockType");
    ExpectDense(VideoColorimetryMap, 4, "VideoColorimetry");
    ExpectDense(ScanModeMap, 4, "ScanMode");
    ExpectDense(TransferCharsMap, 3, "TransferChars");
    ExpectDense(AudioSampleModeMap, 4, "AudioSampleMode");
    ExpectDense(GeneralConfigMap, 20, "GeneralConfig");
    ExpectDense(SystemConfigMap, 5, "SystemConfig");
    ExpectDense(CommonCharacteristicsMap, 17, "CommonCharacteristics");
    ExpectDense(NodeJsonCharacteristicsMap, 11, "NodeJsonCharacteristics");
    ExpectDense(DeviceJsonCharacteristicsMap, 4, "DeviceJsonCharacteristics");
    ExpectDense(SourceJsonCharacteristicsMap, 1, "SourceJsonCharacteristics");
    ExpectDense(FlowJsonCharacteristicsMap, 2, "FlowJsonCharacteristics");
    ExpectDense(SenderJsonCharacteristicsMap, 2, "SenderJsonCharacteristics");
    ExpectDense(SubscriptionJsonCharacteristicsMap, 4, "SubscriptionJsonCharacteristics");
    ExpectDense(ProductConfigMap, 4, "ProductConfig");
    ExpectDense(DeviceCharacteristicsMap, 3, "DeviceCharacteristics");
    ExpectDense(SourceCharacteristicsMap, 2, "SourceCharacteristics");
    ExpectDense(FlowCharacteristicsMap, 15, "FlowCharacteristics");
    ExpectDense(SenderCharacteristicsMap, 25, "SenderCharacteristics");
    ExpectDense(TransportStagedMap, 8, "TransportStaged");
    ExpectDense(TransportParametersMap, 9, "TransportParameters");
    ExpectDense(Is11SenderConstraintsMap, 13, "Is11SenderConstraints");
    ExpectDense(Is11SenderCharacteristicsMap, 1, "Is11SenderCharacteristics");

    // Media types start at 1, not 0, so ExpectDense does not fit. Eight distinct keys with
    // video/raw (1) first and audio/AM824 (8) last leave no room for a gap, and 0 stays free as
    // the "not found" result of the reverse search.
    EXPECT_EQ(8u, FlowMediaTypeMap.size());
    EXPECT_EQ("video/raw", FlowMediaTypeMap.begin()->second);
    EXPECT_EQ(MEDIA_TYPE_VIDEO_RAW, FlowMediaTypeMap.begin()->first);
    EXPECT_EQ("audio/AM824", FlowMediaTypeMap.rbegin()->second);
}

TEST(TextMaps, MissingValueThrowsMapAt)
{
    // A plain function pointer is enough because the lambdas capture nothing; the maps they use
    // are not local variables.
    struct Lookup {
        const char* what;
        void (*lookup)();
    };
    // The frame rate keys run from 0 to 9 and the sample modes from 0 to 3, so 10, -1 and 4 lie
    // just outside. Width 1366 stands for a hole in a map whose keys are not dense.
    const Lookup lookups[] = {
        {"media type 0", [] { FlowMediaTypeMap.at(static_cast<FlowMediaType_e>(0)); }},
        {"width 1366", [] { FrameWidthMap.at(static_cast<FrameWidth_e>(1366)); }},
        {"frame rate 10", [] { FrameRateMap.at(static_cast<FrameRate_e>(10)); }},
        {"frame rate -1", [] { FrameRateMap.at(static_cast<FrameRate_e>(-1)); }},
        {"sample mode 4", [] { AudioSampleModeMap.at(static_cast<AudioSampleMode_e>(4)); }},
    };
    for (const Lookup& l : lookups) {
        // Caught by hand rather than with EXPECT_THROW because the message is checked too.
        // "map::at" is the wording of libstdc++; another standard library may word it differently.
        try {
            l.lookup();
            // Reached only when the lookup returns. The failure is not fatal, so the remaining
            // lookups still run.
            ADD_FAILURE() << l.what << " did not throw";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ("map::at", e.what()) << l.what;
        }
    }
}

TEST(TextMaps, ReverseMediaTypeLookup)
{
    struct Case {
        const char* text;
        int value;
    };
    // Only an exact text matches: other case, a trailing space or a cut-off name all give 0, as
    // does the empty text.
    const Case cases[] = {
        {"audio/AM824", 8}, {"video/H264", 2}, {"video/h264", 0}, {"", 0},         {"video/raw", 1},
        {"video/jxsv", 4},  {"audio/L16", 5},  {"audio/L24 ", 0}, {"video/ra", 0}, {"VIDEO/RAW", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, static_cast<int>(FlowMediaTypeFromText(c.text))) << '"' << c.text << '"';
    // The explicit length keeps the zero byte and the x: 9 + 1 + 1 = 11 characters, as many as
    // "audio/AM824". A comparison that stopped at the zero byte would wrongly find video/raw.
    EXPECT_EQ(0, static_cast<int>(FlowMediaTypeFromText(std::string("video/raw\0x", 11)))) << "same length";
    // The round trip also shows that no two media types share a text, since one of them would then
    // come back as the other.
    for (const auto& entry : FlowMediaTypeMap)
        EXPECT_EQ(entry.first, FlowMediaTypeFromText(entry.second));
}

} // namespace
