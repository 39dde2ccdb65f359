#include "fuzz/FuzzInput.h"

#include <algorithm>

namespace fuzz {

uint8_t FuzzInput::Byte()
{
    if (m_pos >= m_size)
        return 0;
    return m_data[m_pos++];
}

uint16_t FuzzInput::U16()
{
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
}

int32_t FuzzInput::I32()
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(value);
}

const std::vector<std::string>& FuzzInput::WellKnownTexts()
{
    static const std::vector<std::string> texts = {
        "", "a", "b", "dev", "vs", "as", "xs", "vr", "ar", "xr", "in", "out",
        "caf\xc3\xa9", "\xe6\x98\xa0\xe5\x83\x8f", "\xff\xfe\x80", std::string("nul\0byte", 8),
        "quote\"back\\slash", "line\nbreak\ttab", "%s%n%d", "../../etc/passwd",
        "239.0.0.1", "192.168.1.10", "00:11:22:33:44:55", "not an address", "29.97", "YCR422",
        "interlaced_tff", "L24", "video/jxsv", "ptp", "video_sender_vs", "video_receiver_vr",
        "audio_sender_as", "anc_receiver_xr", "input_in", "output_out", "device_dev", "true",
    };
    return texts;
}

std::string FuzzInput::Text()
{
    const uint8_t b = Byte();
    size_t length;
    if (b < 0xC0) {
        length = b % 48;
    } else if (b < 0xE0) {
        const std::vector<std::string>& texts = WellKnownTexts();
        return texts[(b - 0xC0) % texts.size()];
    } else if (b < 0xFF) {
        length = static_cast<size_t>(b - 0xDF) * 256;
    } else {
        length = U16();
    }
    // The bytes that are left, at most length, taken at once: byte by byte
    // the copy of a long text cost more than its use.
    const size_t taken = std::min(length, m_size - m_pos);
    std::string text;
    text.reserve(length >= 256 ? length : taken);
    if (taken > 0)
        text.append(reinterpret_cast<const char*>(m_data + m_pos), taken);
    m_pos += taken;
    // A long text that ran out of bytes is padded so that long values are
    // reached without long inputs.
    if (length >= 256)
        text.resize(length, '\xa7');
    return text;
}

} // namespace fuzz
