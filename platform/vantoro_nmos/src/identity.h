#pragma once

// Identity and time as the AMWA APIs write them: name-based UUIDs and TAI
// timestamps "<seconds>:<nanoseconds>". Internal to the node library.

#include <cstdint>
#include <mutex>
#include <string>

namespace vantoro {
namespace nmos {
namespace identity {

// A version 5 (SHA-1, name-based) UUID of name in the node library's own
// namespace: the same name gives the same id on every machine.
std::string nameUuid(const std::string& name);
// A version 4 UUID from the system's random source.
std::string randomUuid();
// Lower-case 8-4-4-4-12 hexadecimal digits.
bool isUuid(const std::string& text);

struct Tai {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
    bool operator<(const Tai& other) const
    {
        return seconds != other.seconds ? seconds < other.seconds : nanoseconds < other.nanoseconds;
    }
    bool operator==(const Tai& other) const { return seconds == other.seconds && nanoseconds == other.nanoseconds; }
};
// The TAI clock (CLOCK_TAI: the system time unless the TAI offset is set).
Tai now();
std::string text(const Tai& time);
// "<seconds>:<nanoseconds>" with nanoseconds below 10^9; false otherwise.
bool parse(const std::string& text, Tai& time);
Tai add(const Tai& time, const Tai& offset);

// Versions that only ever advance: each is the present time, or one
// nanosecond after the last one given when the clock has not moved on.
class VersionClock {
public:
    std::string next();

private:
    std::mutex m_mutex;
    Tai m_last;
};

} // namespace identity
} // namespace nmos
} // namespace vantoro
