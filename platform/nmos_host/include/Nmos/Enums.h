/*
 * Defines the numeric codes that the records and the broadcaster operations carry between the host
 * and its plug-ins. The fixed int32_t base keeps each enumeration at four bytes and lets it hold
 * numbers without an enumerator, so a switch or a text lookup has to cope with unlisted values.
 * Existing numbers must stay as they are, because separately built modules exchange them as plain
 * integers.
 */
#pragma once

#include <cstdint>

namespace Nmos {

enum Update_e : int32_t {
    UPDATE_ADD = 0,
    UPDATE_REMOVE = 1,
    UPDATE_MODIFY = 2,
    UPDATE_MODIFY_ALT = 3,
};

enum MediaType_e : int32_t {
    MEDIA_VIDEO = 1,
    MEDIA_AUDIO = 2,
    MEDIA_ANC = 3,
};

// The numbers rise with severity and LOG_NONE lies above LOG_ERROR, so a test of the form level >=
// threshold passes none of the four message levels when the threshold is LOG_NONE.
enum NmosLogLevel : int32_t {
    LOG_DEBUG = 0,
    LOG_INFO = 1,
    LOG_WARNING = 2,
    LOG_ERROR = 3,
    LOG_NONE = 4,
};

// Value enumerations carried by the records. A value is a pixel count for
// the two frame size enumerations; the others are indexes into their texts.
enum FrameWidth_e : int32_t {
    FRAME_WIDTH_640 = 640,
    FRAME_WIDTH_720 = 720,
    FRAME_WIDTH_800 = 800,
    FRAME_WIDTH_1024 = 1024,
    FRAME_WIDTH_1280 = 1280,
    FRAME_WIDTH_1440 = 1440,
    FRAME_WIDTH_1600 = 1600,
    FRAME_WIDTH_1680 = 1680,
    FRAME_WIDTH_1920 = 1920,
    FRAME_WIDTH_2304 = 2304,
    FRAME_WIDTH_2560 = 2560,
    FRAME_WIDTH_3840 = 3840,
    FRAME_WIDTH_4096 = 4096,
};

enum FrameHeight_e : int32_t {
    FRAME_HEIGHT_480 = 480,
    FRAME_HEIGHT_576 = 576,
    FRAME_HEIGHT_600 = 600,
    FRAME_HEIGHT_720 = 720,
    FRAME_HEIGHT_768 = 768,
    FRAME_HEIGHT_900 = 900,
    FRAME_HEIGHT_1024 = 1024,
    FRAME_HEIGHT_1050 = 1050,
    FRAME_HEIGHT_1080 = 1080,
    FRAME_HEIGHT_1200 = 1200,
    FRAME_HEIGHT_1440 = 1440,
    FRAME_HEIGHT_1600 = 1600,
    FRAME_HEIGHT_2160 = 2160,
    FRAME_HEIGHT_2880 = 2880,
};

// Index 0 is a real rate, so a zeroed value means 23.98 and not "unset".
enum FrameRate_e : int32_t {
    FRAME_RATE_23_98 = 0,
    FRAME_RATE_24 = 1,
    FRAME_RATE_25 = 2,
    FRAME_RATE_29_97 = 3,
    FRAME_RATE_30 = 4,
    FRAME_RATE_50 = 5,
    FRAME_RATE_59_94 = 6,
    FRAME_RATE_60 = 7,
    FRAME_RATE_100 = 8,
    FRAME_RATE_120 = 9,
};

enum VideoColorspace_e : int32_t {
    COLORSPACE_YCR444 = 0,
    COLORSPACE_YCR422 = 1,
    COLORSPACE_YCR420 = 2,
    COLORSPACE_RGB = 3,
};

enum ClockType_e : int32_t {
    CLOCK_INTERNAL = 0,
    CLOCK_PTP = 1,
};

enum VideoColorimetry_e : int32_t {
    COLORIMETRY_BT601 = 0,
    COLORIMETRY_BT709 = 1,
    COLORIMETRY_BT2020 = 2,
    COLORIMETRY_BT2100 = 3,
};

enum ScanMode_e : int32_t {
    SCAN_PROGRESSIVE = 0,
    SCAN_INTERLACED_TFF = 1,
    SCAN_INTERLACED_BFF = 2,
    SCAN_INTERLACED_PSF = 3,
};

enum TransferChars_e : int32_t {
    TRANSFER_SDR = 0,
    TRANSFER_PQ = 1,
    TRANSFER_HLG = 2,
};

// Not interchangeable with FlowMediaType_e: SAMPLE_MODE_L24 is 2, while MEDIA_TYPE_AUDIO_L24 is 7
// and 2 there is H264. Map between the two by name instead of casting.
enum AudioSampleMode_e : int32_t {
    SAMPLE_MODE_L16 = 0,
    SAMPLE_MODE_L20 = 1,
    SAMPLE_MODE_L24 = 2,
    SAMPLE_MODE_AM824 = 3,
};

// Starts at 1: 0 has no text and stands for "unknown".
enum FlowMediaType_e : int32_t {
    MEDIA_TYPE_VIDEO_RAW = 1,
    MEDIA_TYPE_VIDEO_H264 = 2,
    MEDIA_TYPE_VIDEO_VC2 = 3,
    MEDIA_TYPE_VIDEO_JXSV = 4,
    MEDIA_TYPE_AUDIO_L16 = 5,
    MEDIA_TYPE_AUDIO_L20 = 6,
    MEDIA_TYPE_AUDIO_L24 = 7,
    MEDIA_TYPE_AUDIO_AM824 = 8,
};

} // namespace Nmos
