// SHA-1 and SHA-256 block steps with the x86 SHA extensions, chosen at run
// time when the processor has them (the portable steps remain the fallback).
#include "base/hash/digest_pad.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace vendrel::hash_detail {

// Tests the same three features that VENDREL_SHA_TARGET names; unless it returns true, the block
// functions below may hit an illegal instruction.
bool cpu_has_sha() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    // Overwrites c, so the leaf 1 bits have to be taken out before this call.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return ssse3 && sse41 && ((b >> 29) & 1);
}

namespace {

#define VENDREL_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

VENDREL_SHA_TARGET inline __m128i sha1_rounds(__m128i abcd, __m128i e, int group) {
    switch (group) { // the round function must be an immediate
    case 0:
        return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1:
        return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2:
        return _mm_sha1rnds4_epu32(abcd, e, 2);
    default:
        return _mm_sha1rnds4_epu32(abcd, e, 3);
    }
}

} // namespace

VENDREL_SHA_TARGET void sha1_blocks_x86(uint32_t *state, const uint8_t *data, uint64_t count) {
    // Reverses all 16 bytes, which makes the big-endian words native and puts the earliest in the
    // top lane, where the SHA-1 instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
    // The lower lanes must stay zero, because group 0 adds this whole vector to w[0].
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; count != 0; --count, data += 64) {
        const __m128i abcd_save = abcd, e_save = e0;
        __m128i w[4], e[2] = {e0, _mm_setzero_si128()};
#pragma GCC unroll 20
        for (int i = 0; i < 20; ++i) {
            __m128i &cur = e[i & 1];
            if (i < 4)
                w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i)), mask);
            // Group 0 takes e as it stands; later ones derive it from the a of four rounds before,
            // which sha1nexte rotates by 30.
            cur = i == 0 ? _mm_add_epi32(cur, w[0]) : _mm_sha1nexte_epu32(cur, w[i & 3]);
            e[(i + 1) & 1] = abcd;
            // Each schedule slot is rebuilt over three groups: w[0] gets msg1 at i = 1, the xor at
            // i = 2 and msg2 at i = 3, ready as words 16 to 19 for i = 4.
            if (i >= 3 && i <= 18)
                w[(i + 1) & 3] = _mm_sha1msg2_epu32(w[(i + 1) & 3], w[i & 3]);
            abcd = sha1_rounds(abcd, cur, i / 5);
            if (i >= 1 && i <= 16)
                w[(i - 1) & 3] = _mm_sha1msg1_epu32(w[(i - 1) & 3], w[i & 3]);
            if (i >= 2 && i <= 17)
                w[(i - 2) & 3] = _mm_xor_si128(w[(i - 2) & 3], w[i & 3]);
        }
        // e[0] holds abcd from before the last group, so its rotated a is the final e, added here
        // to the saved one.
        e0 = _mm_sha1nexte_epu32(e[0], e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

VENDREL_SHA_TARGET void sha256_blocks_x86(uint32_t *state, const uint8_t *data, uint64_t count) {
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    // The instructions keep the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0xB1);
    __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);
    // From the lowest lane up, tmp is b a d c and s1 is h g f e, giving f e b a here; the blend
    // then overwrites s1 with h g d c.
    __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
    s1 = _mm_blend_epi16(s1, tmp, 0xF0);
    for (; count != 0; --count, data += 64) {
        const __m128i s0_save = s0, s1_save = s1;
        __m128i w[4];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            if (i < 4)
                w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i)), mask);
            __m128i msg = _mm_add_epi32(w[i & 3], _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSha256K + 4 * i)));
            // Two rounds use the low two lanes of msg and return the new ABEF, while the old ABEF
            // serves as CDGH; the second call swaps the roles back.
            s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
            if (i >= 3 && i < 15) {
                // The words seven back: at i = 3 this is words 9 to 12, for making 16 to 19.
                const __m128i t = _mm_alignr_epi8(w[i & 3], w[(i - 1) & 3], 4);
                w[(i + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(i + 1) & 3], t), w[i & 3]);
            }
            msg = _mm_shuffle_epi32(msg, 0x0E);
            s0 = _mm_sha256rnds2_epu32(s0, s1, msg);
            // Has to come after the alignr above, which needs w[(i - 1) & 3] unmodified.
            if (i >= 1 && i < 13)
                w[(i - 1) & 3] = _mm_sha256msg1_epu32(w[(i - 1) & 3], w[i & 3]);
        }
        s0 = _mm_add_epi32(s0, s0_save);
        s1 = _mm_add_epi32(s1, s1_save);
    }
    tmp = _mm_shuffle_epi32(s0, 0x1B);
    s1 = _mm_shuffle_epi32(s1, 0xB1);
    // tmp is now a b e f and s1 is g h c d, so the blend yields a b c d and the alignr e f g h.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_blend_epi16(tmp, s1, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_alignr_epi8(s1, tmp, 8));
}

#undef VENDREL_SHA_TARGET

} // namespace vendrel::hash_detail

#else

namespace vendrel::hash_detail {
bool cpu_has_sha() { return false; }
// Leaves the state unhashed; it exists for linking, and cpu_has_sha returning false must keep
// callers away.
void sha1_blocks_x86(uint32_t *, const uint8_t *, uint64_t) {}
void sha256_blocks_x86(uint32_t *, const uint8_t *, uint64_t) {}
} // namespace vendrel::hash_detail

#endif
