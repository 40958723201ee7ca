/* The launcher's content hashes: CRC-32 (the zlib variant), SHA-256 and SHA-1
 * of whole buffers, and the lower-case hex form of a SHA-1 digest. */
#ifndef VENDREL_LAUNCHER_HASH_LAUNCHER_HASH_H
#define VENDREL_LAUNCHER_HASH_LAUNCHER_HASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t launcher_crc32(const void *data, size_t length);
void launcher_sha256(const void *data, size_t length, uint8_t out[32]);
void launcher_sha256_block(uint32_t state[8], const uint8_t block[64]);
void launcher_sha1(const void *data, size_t length, uint8_t out[20]);
void launcher_sha1_hex(const uint8_t digest[20], char out[41]);
/* Any digest as lower-case hex; out holds 2 * size + 1 bytes. */
void launcher_hex_lower(const uint8_t *digest, size_t size, char *out);

#ifdef __cplusplus
}
#endif

#endif
