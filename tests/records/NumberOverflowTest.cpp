// Finding a number beyond a double again, with its place: the place is the
// number's first byte, whatever comes before it.

#include "records/NumberOverflow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nmoshost::FindNumberOverflow;
using nmoshost::NumberOverflow;

TEST(NumberOverflow, TheNumberIsFoundAtItsFirstByte)
{
    const struct {
        std::string text;
        std::size_t offset;
        std::string detail;
    } cases[] = {
        {"1e999", 0, "number overflow parsing '1e999'"},
        // The parse stops at the number, before the missing bracket.
        {"[1e999", 1, "number overflow parsing '1e999'"},
        // The largest double is taken; the next power of ten is not.
        {"[1.7976931348623157e308, 2e308]", 25, "number overflow parsing '2e308'"},
        // Too small is zero, not an overflow.
        {"[1e-999, 1e999]", 9, "number overflow parsing '1e999'"},
        // The same characters in a string are no number.
        {R"({"a": "1e999", "b": 1E+999})", 20, "number overflow parsing '1E+999'"},
        // Offsets count bytes: "\xc3\xa9" is one character.
        {"[\"\xc3\xa9\", -1e999]", 7, "number overflow parsing '-1e999'"},
        {"{\"n\":\n-" + std::string(400, '9') + "}", 6,
         "number overflow parsing '-9999999999999999999999999999999...' (401 characters)"},
    };
    for (const auto& c : cases) {
        const std::optional<NumberOverflow> found = FindNumberOverflow(c.text);
        ASSERT_TRUE(found.has_value()) << c.text;
        EXPECT_EQ(c.offset, found->offset) << c.text;
        EXPECT_EQ(c.detail, found->detail) << c.text;
    }
}

TEST(NumberOverflow, NoneWhereTheParseStopsElsewhereOrNotAtAll)
{
    for (const std::string text :
         {"[1e308, -1e308, 18446744073709551615, -9223372036854775808]", "[x, 1e999]", "{\"a\": 1e}", ""})
        EXPECT_FALSE(FindNumberOverflow(text).has_value()) << text;
}

} // namespace
