/*
 * Deals with names that may hold bytes outside valid UTF-8. NodeSpelling sends such names through
 * a JSON write and read, while PrintableName walks them with SequenceAt and escapes what that
 * rejects. The two checks are separate code, so a change to SequenceAt alters messages but not
 * what NodeSpelling returns.
 */
#include "connection/NodeSpelling.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace Nmos {

namespace {

// The length of the valid UTF-8 sequence at name[at], 0 if there is none
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t SequenceAt(const std::string& name, std::size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(name[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // Some leads narrow the second byte: E0 80 would be overlong, ED A0 would begin the
        // surrogate U+D800, and F4 90 would reach U+110000.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // Tested before the loop reads on: E2 82 at the end of a name lacks its third byte and yields
    // 0.
    if (at + length > name.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[at + i]);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xbf))
            return 0;
    }
    return length;
}

} // namespace

std::string NodeSpelling(const std::string& name)
{
    bool ascii = true;
    for (unsigned char c : name)
        ascii = ascii && c < 0x80;
    if (ascii)
        return name;
    // The files' own writer decides what is replaced; read it back as the
    // node does.
    const std::string written = nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return nlohmann::json::parse(written).get<std::string>();
}

std::string::size_type UnreadableByteAt(const std::string& name)
{
    return name.find('\0');
}

std::string PrintableName(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[at]);
        const std::size_t length = SequenceAt(name, at);
        // Control characters are valid one-byte sequences, hence the separate tests. A bad
        // sequence gives up only its first byte here, so E2 41 becomes \xE2 followed by A.
        if (length == 0 || c < 0x20 || c == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
            ++at;
            continue;
        }
        out.append(name, at, length);
        at += length;
    }
    return out;
}

} // namespace Nmos
