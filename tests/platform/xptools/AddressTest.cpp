/*
 * Checks that IP and MAC addresses survive the trip from text to value and back, and pins what
 * malformed text turns into. Construction from bad text gives the all-zero address, so the value
 * alone cannot tell a failure from a real zero address. The static IP parse reports failure
 * through its result instead and leaves its output argument as it was.
 */
#include "XP/IpAddress.h"
#include "XP/MacAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IpAddress, DefaultsToAnyAddress)
{
    const XP::CIpAddress ip;
    EXPECT_EQ("0.0.0.0", ip.GetIp(false));
    EXPECT_EQ("0.0.0.0", static_cast<std::string>(ip));
}

TEST(IpAddress, RoundTripsDottedText)
{
    struct Case {
        const char* text;
        const char* plain;
        const char* padded;
    };
    const Case cases[] = {
        {"239.1.2.3", "239.1.2.3", "239.001.002.003"},
        {"10.0.0.255", "10.0.0.255", "010.000.000.255"},
        {"255.255.255.255", "255.255.255.255", "255.255.255.255"},
        {"0.0.0.0", "0.0.0.0", "000.000.000.000"},
    };
    for (const Case& c : cases) {
        const XP::CIpAddress ip(c.text);
        EXPECT_EQ(c.plain, ip.GetIp(false)) << c.text;
        EXPECT_EQ(c.padded, ip.GetIp(true)) << c.text;
        EXPECT_EQ(ip, XP::CIpAddress(ip.GetIp(false))) << c.text;
    }
}

TEST(IpAddress, TextThatDoesNotParseGivesAnyAddress)
{
    // Each text breaks a different rule: no text, an octet above 255, too few or too many groups,
    // a name, a leading space, and IPv6 notation.
    for (const char* text : {"", "256.1.1.1", "1.2.3", "1.2.3.4.5", "host", " 1.2.3.4", "::1"})
        EXPECT_EQ("0.0.0.0", XP::CIpAddress(text).GetIp(false)) << '"' << text << '"';
    EXPECT_EQ("0.0.0.0", XP::CIpAddress(static_cast<const char*>(nullptr)).GetIp(false));

    // Starts from a nonzero address so that a partial write or a reset to zero would show.
    XP::CIpAddress out("1.2.3.4");
    EXPECT_FALSE(XP::CIpAddress::Parse("1.2.3.x", out));
    EXPECT_EQ("1.2.3.4", out.GetIp(false)) << "a failed parse leaves the value";
}

TEST(IpAddress, AssignsFromText)
{
    XP::CIpAddress ip;
    ip = std::string("192.0.2.7");
    EXPECT_EQ("192.0.2.7", ip.GetIp(false));
    const XP::CIpAddress copy = ip;
    EXPECT_EQ(ip, copy);
    EXPECT_NE(ip, XP::CIpAddress());
}

TEST(MacAddress, ToStringGivesSixTwoDigitGroups)
{
    const XP::CMacAddress mac("0a:1B:c2:03:ff:00");
    EXPECT_EQ("0A:1B:C2:03:FF:00", mac.ToString(true));
    EXPECT_EQ("0a:1b:c2:03:ff:00", mac.ToString(false));
    EXPECT_EQ("00:00:00:00:00:00", XP::CMacAddress().ToString(true));
    // Dashes and upper case are only another spelling, so both texts compare equal.
    EXPECT_EQ(mac, XP::CMacAddress("0A-1B-C2-03-FF-00"));
}

TEST(MacAddress, TextThatDoesNotParseGivesZero)
{
    // The last text has two characters in its final group, but a sign is not a hex digit, so a
    // lenient number parser would wrongly take it.
    for (const char* text : {"", "0a:1b:c2:03:ff", "0a:1b:c2:03:ff:00:11", "0a:1b:c2:03:ff:0g", "0a1b:c2:03:ff:00",
                             "0a:1b:c2:03:ff:+0"})
        EXPECT_EQ("00:00:00:00:00:00", XP::CMacAddress(text).ToString(false)) << '"' << text << '"';
}

} // namespace
