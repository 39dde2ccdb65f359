/*
 * Hashes a byte string with OpenSSL and spells the digest as hex; the file variant reads the whole
 * file into memory, then calls the string variant.
 */
#include "recorder/Sha256.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

namespace vantoro {

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Failure returns an empty string, distinct from a digest's 64 digits; Sha256OfFile passes it
    // on as a value, not as nullopt.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

std::optional<std::string> Sha256OfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return Sha256Hex(bytes);
}

} // namespace vantoro
