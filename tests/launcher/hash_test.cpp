// The launcher's hashes against Python's hashlib and zlib on lengths around
// the SHA block and padding edges.
#include "launcher/hash/launcher_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// The digests are lower-case hex and the CRC is upper case, because the test compares them as
// case-sensitive strings.
struct vector_case {
    size_t length;
    const char *sha1;
    const char *sha256;
    const char *crc32;
};

// SHA padding adds a 0x80 byte and an 8-byte length, so 55 bytes is the longest input that fits
// one 64-byte block (55 + 1 + 8 = 64) and 56 spills into a second. 119 and 120 are the same edge
// one block later.
const vector_case k_cases[] = {
    {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "00000000"},
    {3, "a9993e364706816aba3e25717850c26c9cd0d89d", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "352441C2"},
    {55, "ddf57317ef34bfee3b6df83d359098930eb278bc", "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b", "30C94412"},
    {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369", "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27", "CB5E10B8"},
    {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132", "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055", "B7350C2A"},
    {64, "bede92be29c3874e1b54ddc77988d606fc857a8e", "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241", "CBD9ECF0"},
    {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f", "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e", "6D195777"},
    {119, "504e27376a6e0f0dba8295b85cb25dc4dfa17d23", "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e", "FD968703"},
    {120, "82134b02fb3f702491be9bed581eeab59334acb2", "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5", "3A47AD39"},
    {1000, "4231a8a50a10fa9758db8ec71fdef855b751048a", "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371", "17BC2A46"},
    {100000, "386d00146341aa3dc6778b701e7eb165911587f5", "d96bab6a55ee326ba206dd4a85a6e95e14360d7fabbf448f03e689c24382b7d0", "F730CAA8"},
};

std::vector<uint8_t> pattern(size_t length)
{
    // Length 3 stands for the well-known "abc" vector; the formula below would give 3, 10, 17
    // instead.
    if (length == 3)
        return {'a', 'b', 'c'};
    std::vector<uint8_t> bytes(length);
    // The cast wraps at 256, so i = 37 gives 262, stored as 6. As 7 is odd, the sequence repeats
    // only after 256 bytes and neighbouring SHA blocks differ.
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(LauncherHash, MatchesHashlibAndZlib)
{
    for (const vector_case &c : k_cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> data = pattern(c.length);
        uint8_t sha1[20], sha256[32];
        // Two hex digits per byte plus the terminator.
        char sha1_hex[41], sha256_hex[65], crc_hex[9];
        launcher_sha1(data.data(), data.size(), sha1);
        launcher_sha1_hex(sha1, sha1_hex);
        launcher_sha256(data.data(), data.size(), sha256);
        launcher_hex_lower(sha256, 32, sha256_hex);
        // The zero padding matters for empty input, whose CRC of 0 must print as "00000000".
        std::snprintf(crc_hex, sizeof crc_hex, "%08X", launcher_crc32(data.data(), data.size()));
        EXPECT_STREQ(sha1_hex, c.sha1);
        EXPECT_STREQ(sha256_hex, c.sha256);
        EXPECT_STREQ(crc_hex, c.crc32);
    }
}

TEST(LauncherHash, Sha256BlockIsTheCompressionStep)
{
    // One padded block of "abc" run through the step gives the digest.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    // The padding ends in the message length in bits, big-endian: 3 bytes are 24 bits, which fit
    // the last byte.
    block[63] = 24;
    // SHA-256's standard starting state; the step updates it in place.
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    launcher_sha256_block(state, block);
    EXPECT_EQ(state[0], 0xba7816bfu);
    EXPECT_EQ(state[7], 0xf20015adu);
}

} // namespace
