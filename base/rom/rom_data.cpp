// The copier-header rules.
#include "base/rom/rom_data.h"
#include "base/hash/hash.h"
#include "base/text/text.h"

extern "C" uint64_t rom_copier_header_size(uint64_t file_size) {
    return file_size % 1024 == ROM_COPIER_HEADER_SIZE ? ROM_COPIER_HEADER_SIZE : 0;
}

extern "C" uint64_t rom_bank_copier_header_size(uint64_t file_size) {
    // A file of 1,536 bytes shows the difference: modulo 1,024 it leaves 512 and counts as
    // headered, while here it leaves 1,536 and gives 0.
    return file_size % 32768 == ROM_COPIER_HEADER_SIZE ? ROM_COPIER_HEADER_SIZE : 0;
}

// A null image gives null and a length of 0 whatever size says, so rom_data_sha256_hex then hashes
// zero bytes.
extern "C" const uint8_t *rom_normalize(const uint8_t *image, uint64_t size, uint64_t *data_size) {
    const uint64_t skip = image ? rom_copier_header_size(size) : 0;
    if (data_size)
        *data_size = image ? size - skip : 0;
    return image ? image + skip : nullptr;
}

extern "C" void rom_data_sha256_hex(const uint8_t *image, uint64_t size, char out[65]) {
    uint64_t n = 0;
    const uint8_t *data = rom_normalize(image, size, &n);
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_buffer(data, n, digest);
    text_hex_lower(digest, sizeof digest, out);
}
