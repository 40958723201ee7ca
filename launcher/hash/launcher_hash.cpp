#include "launcher/hash/launcher_hash.h"

#include "base/hash/hash.h"

#include <cstring>

extern "C" {

// The game host's hashes are the same algorithms; the launcher names them
// its own way so sibling hosts can link it without base/'s spelling.
uint32_t launcher_crc32(const void *data, size_t length) { return crc32_buffer(data, length); }

void launcher_sha256(const void *data, size_t length, uint8_t out[32]) { sha256_buffer(data, length, out); }

void launcher_sha256_block(uint32_t state[8], const uint8_t block[64]) { sha256_block(state, block); }

void launcher_sha1(const void *data, size_t length, uint8_t out[20])
{
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    size_t whole = length / 64;
    for (size_t i = 0; i < whole; ++i)
        sha1_block(state, bytes + i * 64);
    // The final one or two blocks: the tail, 0x80, zeros, the bit length.
    uint8_t tail[128] = {};
    size_t rest = length % 64;
    if (rest)
        std::memcpy(tail, bytes + whole * 64, rest);
    tail[rest] = 0x80;
    size_t tail_size = rest + 1 + 8 <= 64 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tail_size - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t off = 0; off < tail_size; off += 64)
        sha1_block(state, tail + off);
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<uint8_t>(state[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(state[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(state[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(state[i]);
    }
}

void launcher_hex_lower(const uint8_t *digest, size_t size, char *out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[2 * size] = '\0';
}

void launcher_sha1_hex(const uint8_t digest[20], char out[41]) { launcher_hex_lower(digest, 20, out); }

} // extern "C"
