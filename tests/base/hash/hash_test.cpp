// Digests against the standard check values and against independent tools
// (sha1sum, sha256sum, Python's zlib.crc32) for every length 0..300 and a few
// large generated inputs.
#include "base/hash/hash.h"
#include "base/hash/digest_pad.h"
#include "tests/support/test_folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks SHA-1, SHA-256 and CRC-32 in layers that lean on each other. Fixed published digests come
// first, then the block steps and split CRC updates are compared with the one-shot functions, and
// those in turn with command-line tools on generated files. The last test runs each block
// implementation directly and compares it with the public functions. Inputs come from pattern,
// which is deterministic, and digests are compared as lowercase hex, the form the tools print.
std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string sha1_hex(const void *d, uint64_t n) {
    uint8_t out[20];
    sha1_buffer(d, n, out);
    return hex(out, 20);
}

std::string sha256_hex(const void *d, uint64_t n) {
    uint8_t out[32];
    sha256_buffer(d, n, out);
    return hex(out, 32);
}

// Fills n bytes from a xorshift generator, so the same size and seed give the same bytes on each
// run. A zero state would stay zero for good; the + 1 starts seed 0 at 1 instead. From there the
// shifts give 0x2001, then 0x42021, and bits 11 to 18 make the first byte 0x84.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 11);
    }
    return v;
}

// Returns what the command writes to standard output. A command that cannot start gives an empty
// string, which parses to no digests and so shows up in the caller's size checks.
std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Map of file name -> hex digest from "digest  path" lines.
std::map<std::string, std::string> parse_sums(const std::string &text) {
    // Keys drop the directory so that they match the names in the test's input map. Tokens are
    // split at whitespace, so a line must hold exactly a digest and a path without spaces.
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string digest, path;
    while (in >> digest >> path)
        m[fs::path(path).filename().string()] = digest;
    return m;
}

// The shell's exit status is 0 only when it can resolve the tool's name.
bool have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(Hash, StandardCheckValues) {
    const std::string abc = "abc";
    // 56 bytes: with the 0x80 marker and the 8-byte length this comes to 65, so the padding spills
    // into a second block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha1_hex(nullptr, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex(abc.data(), abc.size()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex(two.data(), two.size()), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha256_hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(abc.data(), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(two.data(), two.size()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 1,000,000 is 15,625 blocks of 64 with nothing over, so the padding takes a block of its own.
    const std::string million(1000000, 'a');
    EXPECT_EQ(sha1_hex(million.data(), million.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(sha256_hex(million.data(), million.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(crc32_buffer(nullptr, 0), 0u);
    EXPECT_EQ(crc32_buffer("123456789", 9), 0xCBF43926u);
}

TEST(Hash, BlockStepMatchesOneShot) {
    // Driving the block step by hand with FIPS padding gives the one-shot digest.
    const auto data = pattern(64 * 3, 7);
    // The data fills three blocks exactly, leaving the fourth for padding alone. Its zero bytes
    // come from the initializer.
    uint8_t padded[64 * 4] = {};
    std::copy(data.begin(), data.end(), padded);
    padded[192] = 0x80;
    const uint64_t bits = 192 * 8;
    // The bit length goes in big-endian, lowest byte last: 1536 is 0x600, so byte 255 gets 0x00
    // and byte 254 gets 0x06.
    for (int i = 0; i < 8; ++i)
        padded[255 - i] = uint8_t(bits >> (8 * i));

    // The standard starting states; both are updated in place, so the blocks must be fed in order.
    uint32_t s256[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                        0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    uint32_t s1[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    for (int b = 0; b < 4; ++b) {
        sha256_block(s256, padded + 64 * b);
        sha1_block(s1, padded + 64 * b);
    }
    uint8_t want256[32], want1[20];
    sha256_buffer(data.data(), data.size(), want256);
    sha1_buffer(data.data(), data.size(), want1);
    // Digests store each state word high byte first, so the bytes are reassembled that way before
    // comparing.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s256[i], (uint32_t(want256[4 * i]) << 24) | (uint32_t(want256[4 * i + 1]) << 16) |
                               (uint32_t(want256[4 * i + 2]) << 8) | want256[4 * i + 3]);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s1[i], (uint32_t(want1[4 * i]) << 24) | (uint32_t(want1[4 * i + 1]) << 16) |
                             (uint32_t(want1[4 * i + 2]) << 8) | want1[4 * i + 3]);
}

TEST(Hash, Crc32UpdateSplitsAndAlignment) {
    const auto data = pattern(1000, 3);
    // Byte-wise definition straight from the polynomial.
    auto bitwise = [](const uint8_t *p, size_t n) {
        // The reflected form: bits leave at the low end, and 0xEDB88320 is the bit-reversed
        // polynomial.
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    // crc32_update works on the raw register, so the caller supplies the starting ones and the
    // final inversion. This is what lets a result be passed on to the next piece.
    const uint32_t whole = crc32_update(0xFFFFFFFFu, data.data(), data.size());
    EXPECT_EQ(whole ^ 0xFFFFFFFFu, crc32_buffer(data.data(), data.size()));
    // Splits run 0, 37, up to 999, so the first has an empty head and the last a one-byte tail.
    for (size_t split = 0; split <= data.size(); split += 37) {
        uint32_t r = crc32_update(0xFFFFFFFFu, data.data(), split);
        r = crc32_update(r, data.data() + split, data.size() - split);
        EXPECT_EQ(r, whole) << "split at " << split;
    }
    // Eight offsets cover each alignment within 8 bytes, with lengths just below, at and above 8.
    for (size_t off = 0; off < 8; ++off)
        for (size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 17u, 63u, 100u, 333u})
            EXPECT_EQ(crc32_buffer(data.data() + off, len), bitwise(data.data() + off, len))
                << "offset " << off << " length " << len;
    // The present log's raw register: start at 0, never inverted.
    EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
}

TEST(Hash, MatchesReferenceToolsForLengths0To300AndLargeFiles) {
    if (!have("sha1sum") || !have("sha256sum") || !have("python3"))
        GTEST_SKIP() << "sha1sum, sha256sum or python3 missing";
    const fs::path dir = test_folders::in_build(fs::path("hash") / test_folders::test_name());

    std::map<std::string, std::vector<uint8_t>> inputs;
    for (size_t n = 0; n <= 300; ++n)
        inputs["len" + std::to_string(n)] = pattern(n, uint32_t(n));
    // The tails past the last full block differ: 13 bytes, none, and 55, the longest that still
    // leaves room for the marker and length in the same block.
    inputs["big1"] = pattern((1u << 20) + 13, 1001);
    inputs["big2"] = pattern(3u * 1024 * 1024 + 64, 1002);
    inputs["big3"] = pattern(4u * 1024 * 1024 - 9, 1003);
    for (const auto &[name, bytes] : inputs) {
        // The stream closes at the end of each pass, so the contents are written out before the
        // tools read them.
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The quotes cover the directory only; the star stays outside so that the shell expands it.
    const std::string glob = std::string("'").append(dir.string()).append("'/*");
    const auto sha1s = parse_sums(run("sha1sum " + glob));
    const auto sha256s = parse_sums(run("sha256sum " + glob));
    const auto crcs = parse_sums(run(
        "python3 -c \"import sys,zlib\nfor p in sys.argv[1:]: print('%08x' % zlib.crc32(open(p,'rb').read()), p)\" " +
        glob));
    // Checked before the lookups below, since at() throws on a missing name. Each map should hold
    // 304 entries, 301 lengths and 3 large files.
    ASSERT_EQ(sha1s.size(), inputs.size());
    ASSERT_EQ(sha256s.size(), inputs.size());
    ASSERT_EQ(crcs.size(), inputs.size());

    for (const auto &[name, bytes] : inputs) {
        EXPECT_EQ(sha1_hex(bytes.data(), bytes.size()), sha1s.at(name)) << name;
        EXPECT_EQ(sha256_hex(bytes.data(), bytes.size()), sha256s.at(name)) << name;
        // Eight digits and the terminator. Both sides print with %08x, so leading zeros are kept
        // and the strings can match.
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", crc32_buffer(bytes.data(), bytes.size()));
        EXPECT_EQ(crc, crcs.at(name)) << name;
    }
    fs::remove_all(dir);
}

TEST(Hash, PortableAndInstructionStepsAgree) {
    // The public functions use the SHA instructions when the processor has
    // them; both block steps must give the standard digests.
    using namespace vendrel::hash_detail;
    struct Path {
        const char *name;
        BlocksFn sha1, sha256;
    };
    std::vector<Path> paths = {{"portable", sha1_blocks_portable, sha256_blocks_portable}};
    // Added only when the processor has the instructions, as running them elsewhere would fault.
    if (cpu_has_sha())
        paths.push_back({"sha instructions", sha1_blocks_x86, sha256_blocks_x86});
    // 2,577 bytes: forty full blocks, then a 17-byte tail.
    const auto data = pattern(64 * 40 + 17, 11);
    const std::string want1 = sha1_hex(data.data(), data.size());
    const std::string want256 = sha256_hex(data.data(), data.size());
    // Every length 0..300 through each step against the public one-shot
    // (itself checked against the reference tools above).
    for (size_t n = 0; n <= 300; ++n) {
        for (const auto &p : paths) {
            uint8_t d1[20], d256[32];
            // Starting states are set afresh for each run, so no digest depends on the one before
            // it.
            uint32_t s1[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
            uint32_t s256[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
            digest_oneshot(s1, data.data(), n, d1, p.sha1);
            digest_oneshot(s256, data.data(), n, d256, p.sha256);
            ASSERT_EQ(hex(d1, 20), sha1_hex(data.data(), n)) << p.name << " length " << n;
            ASSERT_EQ(hex(d256, 32), sha256_hex(data.data(), n)) << p.name << " length " << n;
        }
    }
    for (const auto &p : paths) {
        uint8_t d1[20], d256[32];
        uint32_t s1[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
        uint32_t s256[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                            0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
        // Compared with literal digests, so this check does not rest on the public functions.
        digest_oneshot(s1, "abc", 3, d1, p.sha1);
        digest_oneshot(s256, "abc", 3, d256, p.sha256);
        EXPECT_EQ(hex(d1, 20), "a9993e364706816aba3e25717850c26c9cd0d89d") << p.name;
        EXPECT_EQ(hex(d256, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") << p.name;
        uint32_t t1[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
        uint32_t t256[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                            0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
        digest_oneshot(t1, data.data(), data.size(), d1, p.sha1);
        digest_oneshot(t256, data.data(), data.size(), d256, p.sha256);
        EXPECT_EQ(hex(d1, 20), want1) << p.name;
        EXPECT_EQ(hex(d256, 32), want256) << p.name;
    }
}
