// CRC-32, slicing-by-8 over constant tables built at compile time.
#include "base/hash/hash.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables make_tables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = make_tables();


// One group of eight bytes, read as a little-endian 64-bit number at any
// alignment.
inline uint32_t slice8(uint32_t crc, const uint8_t *p) {
    const auto &t = kTables;
    uint64_t g = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&g, p, 8);
    } else {
        for (int i = 7; i >= 0; --i)
            g = (g << 8) | p[i];
    }
    const uint32_t lo = crc ^ uint32_t(g);
    const uint32_t hi = uint32_t(g >> 32);
    // The second half does not depend on the register: combine it first so
    // the register's chain through the loop stays short.
    const uint32_t upper = (t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF]) ^ (t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24]);
    return upper ^ ((t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF]) ^ (t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24]));
}

} // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void *data, uint64_t length) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Two groups per turn halve the loop overhead.
    for (; length >= 16; length -= 16, p += 16)
        crc = slice8(slice8(crc, p), p + 8);
    if (length >= 8) {
        crc = slice8(crc, p);
        p += 8;
        length -= 8;
    }
    for (; length != 0; --length, ++p)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF];
    return crc;
}

extern "C" uint32_t crc32_buffer(const void *data, uint64_t length) {
    return crc32_update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}
