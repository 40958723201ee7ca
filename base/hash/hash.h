/*
 * The host's digests: SHA-1 and SHA-256 (FIPS 180-4) and the zlib/ZIP CRC-32.
 *
 * Plain C interface so the machine core, the mod runtime and C game code can
 * call it. Nothing here allocates; every function is safe to call from any
 * thread (no shared state).
 *
 * Incremental use: the *_block functions run one compression step on a
 * caller-held state; crc32_update advances a raw CRC register, so
 *   crc32_update(0xFFFFFFFF, data, n) ^ 0xFFFFFFFF == crc32_buffer(data, n)
 * and a buffer may be fed in any number of pieces.
 */
#ifndef VENDREL_BASE_HASH_H
#define VENDREL_BASE_HASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHA1_DIGEST_SIZE 20
#define SHA256_DIGEST_SIZE 32
#define HASH_BLOCK_SIZE 64

/* One-shot SHA-1 of `length` bytes at `data` (data may be null when length
 * is 0); writes 20 bytes to `digest`. */
void sha1_buffer(const void *data, uint64_t length, uint8_t digest[SHA1_DIGEST_SIZE]);

/* One SHA-1 compression step: `state` (five words, initially 0x67452301,
 * 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0) absorbs one 64-byte block. */
void sha1_block(uint32_t state[5], const uint8_t block[HASH_BLOCK_SIZE]);

/* One-shot SHA-256; writes 32 bytes to `digest`. */
void sha256_buffer(const void *data, uint64_t length, uint8_t digest[SHA256_DIGEST_SIZE]);

/* One SHA-256 compression step on an eight-word state (FIPS 180-4 initial
 * values for a fresh message). */
void sha256_block(uint32_t state[8], const uint8_t block[HASH_BLOCK_SIZE]);

/* CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, final XOR 0xFFFFFFFF):
 * the CRC of zlib and ZIP. The empty input gives 0. */
uint32_t crc32_buffer(const void *data, uint64_t length);

/* Advances the raw register `crc` over the data, with neither the initial
 * value nor the final inversion applied. */
uint32_t crc32_update(uint32_t crc, const void *data, uint64_t length);

#ifdef __cplusplus
}
#endif

#endif
