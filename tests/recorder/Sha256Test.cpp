/*
 * Checks the in-memory hash against fixed hex digests, then uses that same hash as the reference
 * for the file variant.
 */
#include "recorder/Sha256.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(Sha256, KnownDigests)
{
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vantoro::Sha256Hex(c.bytes), c.digest) << c.bytes;
}

TEST(Sha256, OfFileMatchesBytesAndMissingFileIsEmpty)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("f.json");
    // The explicit length 3 keeps the embedded zero byte, at which a plain C string would end, and
    // binary mode keeps the bytes unchanged on disk.
    std::ofstream(path, std::ios::binary) << std::string("a\0b", 3);
    EXPECT_EQ(vantoro::Sha256OfFile(path), vantoro::Sha256Hex(std::string("a\0b", 3)));
    EXPECT_FALSE(vantoro::Sha256OfFile(dir.File("missing")).has_value());
}

} // namespace
