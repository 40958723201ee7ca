// The Merkle-Damgard finish shared by SHA-1 and SHA-256: full blocks go
// straight from the caller's data to the block step; the 0..63-byte tail is
// padded (0x80, zeros, 64-bit big-endian bit count) in a local buffer and
// yields one or two final blocks.
#ifndef VENDREL_HOST_HASH_DIGEST_PAD_H
#define VENDREL_HOST_HASH_DIGEST_PAD_H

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
