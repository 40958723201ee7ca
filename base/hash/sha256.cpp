// SHA-256 (FIPS 180-4).
#include "base/hash/hash.h"
#include "base/hash/digest_pad.h"

namespace vendrel::hash_detail {

namespace {


// n must be 1 to 31, as a shift by 32 is undefined; the rotations here run from 2 to 25.
inline uint32_t ror(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Eight rounds per step with the working variables renamed instead of
// shuffled; the schedule is kept as a rolling 16-word window.
#define VENDREL_SHA256_ROUND(a, b, c, d, e, f, g, h, i, wi)                                     \
    do {                                                                                         \
        const uint32_t t1 = h + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + (g ^ (e & (f ^ g))) +   \
                            kSha256K[i] + (wi);                                                         \
        const uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) | (c & (a | b)));   \
        d += t1;                                                                                 \
        h = t1 + t2;                                                                             \
    } while (0)

// Valid from round 16 on. Slot i & 15 still holds the word from 16 rounds back, so += brings that
// term in. For i = 16 it reads slots 1, 14 and 9 and replaces slot 0. Each call overwrites a word,
// so calls must come once per round, in rising order.
inline uint32_t schedule(uint32_t *w, int i) {
    const uint32_t w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
    const uint32_t s0 = ror(w15, 7) ^ ror(w15, 18) ^ (w15 >> 3);
    const uint32_t s1 = ror(w2, 17) ^ ror(w2, 19) ^ (w2 >> 10);
    w[i & 15] += s0 + s1 + w[(i + 9) & 15];
    return w[i & 15];
}

} // namespace

void sha256_blocks_portable(uint32_t *state, const uint8_t *data, uint64_t count) {
    uint32_t w[16];
    for (; count != 0; --count, data += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 16; i += 8) {
            for (int j = 0; j < 8; ++j)
                w[i + j] = load_be32(data + 4 * (i + j));
            // The macro writes only its d and h arguments, so the next line passes h first, as the
            // new a, and every other name one place on. After eight lines the names are back where
            // they began, which lets the loop repeat the same text.
            VENDREL_SHA256_ROUND(a, b, c, d, e, f, g, h, i + 0, w[i + 0]);
            VENDREL_SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1, w[i + 1]);
            VENDREL_SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2, w[i + 2]);
            VENDREL_SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3, w[i + 3]);
            VENDREL_SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4, w[i + 4]);
            VENDREL_SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5, w[i + 5]);
            VENDREL_SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6, w[i + 6]);
            VENDREL_SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7, w[i + 7]);
        }
        for (int i = 16; i < 64; i += 8) {
            // schedule() changes w, which works as a macro argument because the macro body uses wi
            // exactly once.
            VENDREL_SHA256_ROUND(a, b, c, d, e, f, g, h, i + 0, schedule(w, i + 0));
            VENDREL_SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1, schedule(w, i + 1));
            VENDREL_SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2, schedule(w, i + 2));
            VENDREL_SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3, schedule(w, i + 3));
            VENDREL_SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4, schedule(w, i + 4));
            VENDREL_SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5, schedule(w, i + 5));
            VENDREL_SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6, schedule(w, i + 6));
            VENDREL_SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7, schedule(w, i + 7));
        }
        // Adding the working variables to the state they started from gives the chaining value for
        // the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef VENDREL_SHA256_ROUND

BlocksFn sha256_blocks() {
    // Chosen on the first call and kept, so later calls cost no processor check.
    static const BlocksFn chosen = cpu_has_sha() ? sha256_blocks_x86 : sha256_blocks_portable;
    return chosen;
}

} // namespace vendrel::hash_detail

// Updates the caller's state in place and adds no padding or length; a caller hashing a whole
// message this way must supply the padded final block itself.
extern "C" void sha256_block(uint32_t state[8], const uint8_t block[HASH_BLOCK_SIZE]) {
    vendrel::hash_detail::sha256_blocks()(state, block, 1);
}

extern "C" void sha256_buffer(const void *data, uint64_t length, uint8_t digest[SHA256_DIGEST_SIZE]) {
    uint32_t state[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                         0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    // The eight-word array sets the template's Words, hence 32 digest bytes. A 3-byte message has
    // no full block and compresses one padded block with bit count 24; a 56-byte one needs two, as
    // the count no longer fits.
    vendrel::hash_detail::digest_oneshot(state, data, length, digest, vendrel::hash_detail::sha256_blocks());
}
