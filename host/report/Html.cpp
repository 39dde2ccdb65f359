// nmos-host, report: the run as one self-contained HTML page (--report).

#include "host/report/Html.h"

namespace nmoshost {
namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t i)
{
    // Bytes are read as unsigned char because plain char may be signed, and a lead such as 0xe2
    // would then widen to a negative number.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // Smallest code point that needs this length; a lower result is an overlong form such as c0 80
    // and is refused at the end.
    unsigned int lowest = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        lowest = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        lowest = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    // Keeps the payload bits of the lead: mask 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. For e2
    // 82 ac the code goes from 0x2 to 0x82 to 0x20ac.
    unsigned int code = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3f);
    }
    if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

} // namespace

std::string Html(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; ++i; continue;
        case '<': out += "&lt;"; ++i; continue;
        case '>': out += "&gt;"; ++i; continue;
        case '"': out += "&quot;"; ++i; continue;
        case '\'': out += "&#39;"; ++i; continue;
        default: break;
        }
        const std::size_t length = Utf8Length(text, i);
        if (length == 0) {
            // U+FFFD in UTF-8. Only one byte is skipped, so a valid character right after a bad
            // byte still comes through.
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

} // namespace nmoshost
