// The Merkle-Damgard finish shared by SHA-1 and SHA-256: full blocks go
// straight from the caller's data to the block step; the 0..63-byte tail is
// padded (0x80, zeros, 64-bit big-endian bit count) in a local buffer and
// yields one or two final blocks.
#ifndef VENDREL_BASE_HASH_DIGEST_PAD_H
#define VENDREL_BASE_HASH_DIGEST_PAD_H

#include <cstdint>
#include <cstring>

namespace vendrel::hash_detail {

// Multi-block steps: the portable ones, and ones using the processor's SHA
// instructions, which are only called when cpu_has_sha() said yes. The public
// functions pick one on first use.
bool cpu_has_sha();
void sha1_blocks_portable(uint32_t *state, const uint8_t *data, uint64_t count);
void sha256_blocks_portable(uint32_t *state, const uint8_t *data, uint64_t count);
void sha1_blocks_x86(uint32_t *state, const uint8_t *data, uint64_t count);
void sha256_blocks_x86(uint32_t *state, const uint8_t *data, uint64_t count);
using BlocksFn = void (*)(uint32_t *, const uint8_t *, uint64_t);

// SHA-256 round constants.
inline constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t load_be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// `blocks(state, data, count)` compresses `count` consecutive 64-byte blocks.
template <unsigned Words, typename Blocks>
void digest_oneshot(uint32_t (&state)[Words], const void *data, uint64_t length, uint8_t *digest,
                    Blocks blocks) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    const uint64_t full = length / 64;
    if (full != 0)
        blocks(state, p, full);
    const unsigned rest = unsigned(length % 64);
    uint8_t tail[128] = {};
    if (rest != 0)
        std::memcpy(tail, p + full * 64, rest);
    tail[rest] = 0x80;
    const unsigned total = rest < 56 ? 64 : 128;
    const uint64_t bits = length << 3;
    for (int i = 0; i < 8; ++i)
        tail[total - 1 - i] = uint8_t(bits >> (8 * i));
    blocks(state, tail, total / 64);
    for (unsigned i = 0; i < Words; ++i)
        store_be32(digest + 4 * i, state[i]);
}

} // namespace vendrel::hash_detail

#endif
