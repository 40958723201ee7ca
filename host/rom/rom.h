/*
 * ROM identification: the copier-header rule, the game-data digest, the
 * catalogue of known dumps and the verdict with its message for the player.
 *
 * The copier-header rule (rom_normalize) and the catalogue record live in
 * base/rom/rom_data.h, so the mod runtime computes the same identity.
 *
 * Plain C interface: the mod runtime and the launcher share these records.
 */
#ifndef VENDREL_HOST_ROM_ROM_H
#define VENDREL_HOST_ROM_ROM_H

#include "base/rom/rom_data.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Game data of a ROM file ------------------------------------------ */

/* Largest ROM file read whole; larger files are refused without reading. */
#define ROM_FILE_MAX_SIZE (64ull * 1024 * 1024)

/* rom_data_sha256_hex is in base/rom/rom_data.h. */

/* Result of rom_file_read. */
enum {
    ROM_READ_OK = 0,
    ROM_READ_CANNOT_OPEN = 1, /* missing, not a regular file, or no permission */
    ROM_READ_TOO_LARGE = 2,   /* above ROM_FILE_MAX_SIZE; nothing was read */
    ROM_READ_FAILED = 3,      /* out of memory or a short read */
};

/* Reads a whole file into a new malloc'd buffer (*data, free()d by the
 * caller; null for an empty file) of *size bytes. On failure *data is null,
 * *size is the measured size (0 when unknown). */
int rom_file_read(const char *path, uint8_t **data, uint64_t *size);

/* ---- Catalogue and verdict -------------------------------------------- */

enum {
    ROM_STATUS_ACCEPTED = 0,   /* the required dump, or nothing is required */
    ROM_STATUS_OTHER_DUMP = 1, /* another dump the catalogue knows */
    ROM_STATUS_UNKNOWN = 2,    /* not a known dump */
    ROM_STATUS_ARCHIVE = 3,    /* an archive instead of a ROM */
    ROM_STATUS_UNREADABLE = 4, /* unreadable, too large or empty */
};

typedef struct rom_verdict {
    int32_t status;
    const char *archive_kind; /* "ZIP", "7-Zip", "RAR" or "gzip" with status 3, else null */
    int32_t catalog_index;    /* matching catalogue entry, -1 when none */
    char sha256_hex[65];      /* lowercase */
    char sha1_hex[41];        /* lowercase */
    char crc32_hex[9];        /* uppercase, "%08X" */
} rom_verdict;

/* Identifies a file. With a null or empty required SHA-256 nothing is read
 * and the result is 0. A null product name selects the short wording of the
 * message, a product name the long one; hint (or null) ends long messages.
 * verdict and message may be null. Returns the status. */
int32_t romcheck_identify_file(const char *path, const rom_catalog_entry *catalog, int32_t count,
                               const char *required_sha256, const char *product_name, const char *hint,
                               rom_verdict *verdict, char *message, size_t message_size);

/* The same for a whole file image in memory (copier header included). */
int32_t romcheck_classify(const uint8_t *image, uint64_t size, const rom_catalog_entry *catalog,
                          int32_t count, const char *required_sha256, const char *product_name,
                          const char *hint, rom_verdict *verdict, char *message, size_t message_size);

/* Long description of the SNES internal header; 1 when one was found. */
int32_t romcheck_describe_header(const uint8_t *image, uint64_t size, char *text, size_t text_size);

/* Short (flag non-zero) or long description of the internal header; 1 when
 * a plausible header was described, else 0 with an empty text. A copier
 * header in front of the image is skipped. */
int32_t romcheck_header_text(const uint8_t *image, uint64_t size, int32_t short_wording, char *text,
                             size_t text_size);

/* Plausibility of an internal header at `position` in a headerless image:
 * 0..9, or -1 when the image is shorter than position + 64. */
int32_t romcheck_header_score(const uint8_t *image, uint64_t size, uint64_t position);

/* The 16-bit SNES checksum of a headerless image (mirrored up to a power of two). */
uint16_t romcheck_rom_checksum(const uint8_t *image, uint64_t size);

/* Index of the first entry whose SHA-256 equals the text ignoring case; -1
 * when none or without a catalogue. */
int32_t romcheck_catalog_find(const rom_catalog_entry *catalog, int32_t count, const char *sha256_hex);

/* 1 when the entry has at least one digest and every digest it has equals
 * the computed one (ignoring case). */
int32_t romcheck_catalog_match(const rom_catalog_entry *entry, const char *sha256_hex, const char *sha1_hex,
                               const char *crc32_hex);

#ifdef __cplusplus
}
#endif

#endif
