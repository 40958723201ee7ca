// SHA-1 (FIPS 180-4).
#include "base/hash/hash.h"
#include "base/hash/digest_pad.h"

namespace vendrel::hash_detail {

namespace {

// n must be 1 to 31: at 0 the right shift would be by 32, which is undefined.
inline uint32_t rol(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

} // namespace

void sha1_blocks_portable(uint32_t *state, const uint8_t *data, uint64_t count) {
    uint32_t w[16];
    for (; count != 0; --count, data += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int i = 0; i < 16; ++i)
            w[i] = load_be32(data + 4 * i);
        // One loop per round function keeps the rounds free of branches.
        auto step = [&](int i, uint32_t f, uint32_t k) {
            // w keeps just the last 16 schedule words. Round 16 combines slots 13, 8, 2 and 0,
            // then overwrites slot 0, which no later round needs in its old form.
            uint32_t x = w[i & 15];
            if (i >= 16) {
                x = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ x, 1);
                w[i & 15] = x;
            }
            const uint32_t t = rol(a, 5) + f + e + k + x;
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = t;
        };
        // Takes c's bit where b has a 1 and d's where it has a 0. The argument is worked out
        // before step moves the variables on.
        for (int i = 0; i < 20; ++i)
            step(i, d ^ (b & (c ^ d)), 0x5A827999u);
        for (int i = 20; i < 40; ++i)
            step(i, b ^ c ^ d, 0x6ED9EBA1u);
        for (int i = 40; i < 60; ++i)
            step(i, (b & c) | (d & (b | c)), 0x8F1BBCDCu);
        for (int i = 60; i < 80; ++i)
            step(i, b ^ c ^ d, 0xCA62C1D6u);
        // The next block starts from these sums, so blocks must be fed in message order.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

BlocksFn sha1_blocks() {
    // The processor is asked once; C++ makes this initialisation thread-safe, so concurrent first
    // calls get the same pointer.
    static const BlocksFn chosen = cpu_has_sha() ? sha1_blocks_x86 : sha1_blocks_portable;
    return chosen;
}

} // namespace vendrel::hash_detail

extern "C" void sha1_block(uint32_t state[5], const uint8_t block[HASH_BLOCK_SIZE]) {
    vendrel::hash_detail::sha1_blocks()(state, block, 1);
}

extern "C" void sha1_buffer(const void *data, uint64_t length, uint8_t digest[SHA1_DIGEST_SIZE]) {
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    vendrel::hash_detail::digest_oneshot(state, data, length, digest, vendrel::hash_detail::sha1_blocks());
}
