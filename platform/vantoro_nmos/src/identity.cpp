/*
 * Makes and checks UUID strings and produces TAI timestamps that serve as version numbers. Both
 * UUID makers fill 16 bytes, from a hash or from random data, stamp the version and variant bits
 * and share one formatter. They throw when OpenSSL fails, so a caller never receives a partly
 * filled id. VersionClock builds on the free time functions and holds the only state that changes
 * between calls, under its own mutex.
 */
#include "identity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <ctime>
#include <stdexcept>

namespace vantoro {
namespace nmos {
namespace identity {
namespace {

// The node library's UUID namespace (itself a random version 4 UUID).
const unsigned char kNamespace[16] = {0x8d, 0x3f, 0x61, 0x2c, 0x95, 0x4e, 0x4b, 0x1a,
                                      0xa7, 0x52, 0x0e, 0x6b, 0xc9, 0x13, 0x7f, 0x40};

std::string format(const unsigned char (&bytes)[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which gives 32 digits and 4 hyphens, the 36
        // characters reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

} // namespace

std::string nameUuid(const std::string& name)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = context && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, kNamespace, sizeof kNamespace) == 1 &&
                    EVP_DigestUpdate(context, name.data(), name.size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    // SHA-1 yields 20 bytes, of which the first 16 are used. The context is already freed here, so
    // the throw leaks nothing.
    if (!ok || length < 16)
        throw std::runtime_error("SHA-1 is not available");
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = digest[i];
    // The high nibble of byte 6 becomes the version, so 0x9c turns into 0x5c; the top two bits of
    // byte 8 become binary 10, so 0xff turns into 0xbf.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x50);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    return format(bytes);
}

std::string randomUuid()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    return format(bytes);
}

// Checks the form only: version and variant bits are not examined, and upper-case digits are
// refused.
bool isUuid(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

Tai now()
{
    timespec ts{};
    if (clock_gettime(CLOCK_TAI, &ts) != 0)
        clock_gettime(CLOCK_REALTIME, &ts);
    return Tai{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

std::string text(const Tai& time)
{
    return std::to_string(time.seconds) + ":" + std::to_string(time.nanoseconds);
}

bool parse(const std::string& value, Tai& time)
{
    // Both sides need a digit. At most 18 digits of seconds fit int64_t, and at most 9 of
    // nanoseconds stay below 10^9.
    const size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= value.size() || colon > 18 ||
        value.size() - colon - 1 > 9)
        return false;
    int64_t seconds = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (value[i] < '0' || value[i] > '9')
            return false;
        seconds = seconds * 10 + (value[i] - '0');
    }
    int64_t nanoseconds = 0;
    for (size_t i = colon + 1; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9')
            return false;
        nanoseconds = nanoseconds * 10 + (value[i] - '0');
    }
    // Assigned only once both parts are read, so a failed parse leaves the caller's value
    // untouched. The second part is a plain count: "5:7" means 7 nanoseconds.
    time = Tai{seconds, static_cast<int32_t>(nanoseconds)};
    return true;
}

Tai add(const Tai& time, const Tai& offset)
{
    // With both nanosecond parts in 0 to 999999999 the sum fits int32_t and one carry is enough.
    Tai sum{time.seconds + offset.seconds, time.nanoseconds + offset.nanoseconds};
    if (sum.nanoseconds >= 1000000000) {
        sum.nanoseconds -= 1000000000;
        ++sum.seconds;
    }
    return sum;
}

std::string VersionClock::next()
{
    Tai present = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Also covers a clock set back, and a thread that read the time before another took the lock:
    // after 10:999999999 comes 11:0.
    if (!(m_last < present))
        present = add(m_last, Tai{0, 1});
    m_last = present;
    return text(present);
}

} // namespace identity
} // namespace nmos
} // namespace vantoro
