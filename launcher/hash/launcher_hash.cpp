#include "launcher/hash/launcher_hash.h"

#include "base/hash/hash.h"
#include "base/text/text.h"

#include <cstring>

extern "C" {

// The game host's hashes are the same algorithms; the launcher names them
// its own way so sibling hosts can link it without base/'s spelling.
uint32_t launcher_crc32(const void *data, size_t length) { return crc32_buffer(data, length); }

void launcher_sha256(const void *data, size_t length, uint8_t out[32]) { sha256_buffer(data, length, out); }

void launcher_sha256_block(uint32_t state[8], const uint8_t block[64]) { sha256_block(state, block); }

void launcher_sha1(const void *data, size_t length, uint8_t out[20]) { sha1_buffer(data, length, out); }

void launcher_hex_lower(const uint8_t *digest, size_t size, char *out) { text_hex_lower(digest, size, out); }

void launcher_sha1_hex(const uint8_t digest[20], char out[41]) { launcher_hex_lower(digest, 20, out); }

} // extern "C"
