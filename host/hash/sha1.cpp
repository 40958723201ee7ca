// SHA-1 (FIPS 180-4).
#include "host/hash/hash.h"
#include "host/hash/digest_pad.h"

namespace {

using vendrel::hash_detail::load_be32;

// n must lie in 1..31, because a shift of a 32-bit value by 32 is undefined. The calls here pass
// 1, 5 and 30.
inline uint32_t rol(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Folds count blocks of 64 bytes into the five state words in place. It adds no padding, and a
// count of 0 leaves the state as it was.
void sha1_blocks(uint32_t *state, const uint8_t *data, uint64_t count) {
    uint32_t w[16];
    for (; count != 0; --count, data += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int i = 0; i < 16; ++i)
            w[i] = load_be32(data + 4 * i);
        for (int i = 0; i < 80; ++i) {
            uint32_t x;
            if (i < 16) {
                x = w[i];
            } else {
                // The 80-word schedule lives in a ring of 16. At i = 16 this reads w[13], w[8],
                // w[2] and w[0], then overwrites w[0], which no later round needs.
                x = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
                w[i & 15] = x;
            }
            uint32_t f, k;
            if (i < 20) {
                // Picks c's bit where b is 1 and d's where b is 0.
                f = d ^ (b & (c ^ d));
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                // Majority of b, c and d, bit by bit.
                f = (b & c) | (d & (b | c));
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            const uint32_t t = rol(a, 5) + f + e + k + x;
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = t;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

} // namespace

extern "C" void sha1_block(uint32_t state[5], const uint8_t block[HASH_BLOCK_SIZE]) {
    sha1_blocks(state, block, 1);
}

extern "C" void sha1_buffer(const void *data, uint64_t length, uint8_t digest[SHA1_DIGEST_SIZE]) {
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    vendrel::hash_detail::digest_oneshot(state, data, length, digest, sha1_blocks);
}
