/*
 * The game data of a ROM file and the record of a known dump, shared by the
 * host's ROM check, the mod runtime's stock-ROM identity and the launcher.
 *
 * Two rules say whether a ROM file starts with a 512-byte copier header,
 * which is not game data. The ROM check's (rom_normalize): the size modulo
 * 1,024 is 512. The stricter one of the MSU-1 patch and of the mod
 * runtime's stock-ROM identity (rom_bank_copier_header_size): the size
 * modulo 32,768 is 512, a header in front of whole 32 KiB banks. A real
 * dump, headered or not, meets both alike.
 *
 * Plain C.
 */
#ifndef VENDREL_BASE_ROM_ROM_DATA_H
#define VENDREL_BASE_ROM_ROM_DATA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ROM_COPIER_HEADER_SIZE 512u

/* Bytes of copier header at the front of a file of `file_size` bytes:
 * 512 when file_size % 1024 == 512, else 0. */
uint64_t rom_copier_header_size(uint64_t file_size);

/* The stricter rule: 512 when file_size % 32768 == 512, else 0. */
uint64_t rom_bank_copier_header_size(uint64_t file_size);

/* The game data of a ROM file image: returns image + the copier header size
 * and stores the remaining length in *data_size (may be null). Applying it
 * twice changes nothing, since game data never has 512 modulo 1,024. */
const uint8_t *rom_normalize(const uint8_t *image, uint64_t size, uint64_t *data_size);

/* SHA-256 of the image's game data as 64 lowercase hex digits and a NUL:
 * the identity the host's ROM check and the mod runtime's commit share. */
void rom_data_sha256_hex(const uint8_t *image, uint64_t size, char out[65]);

/* One dump known to the title. Every text may be null; digests are hex in
 * any letter case. */
typedef struct rom_catalog_entry {
    const char *label;      /* e.g. game name and region */
    const char *sha256_hex; /* 64 digits */
    const char *sha1_hex;   /* 40 digits */
    const char *crc32_hex;  /* 8 digits */
    const char *note;       /* sentence added when this dump was picked instead of the required one */
} rom_catalog_entry;

#ifdef __cplusplus
}
#endif

#endif
