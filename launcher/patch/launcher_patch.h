/*
 * The launcher's ROM patch appliers: IPS ("PATCH" ... "EOF"), IPS32
 * ("IPS32" ... "EEOF") and BPS ("BPS1" with its three CRC-32s).
 *
 * Each takes the source image and the patch and, on success, returns 1 with
 * a newly malloc'd patched image in *out (freed by the caller) and its length
 * in *out_length. On any refusal it returns 0 and leaves both untouched. The
 * source is never changed. Every offset, length and cursor read from a patch
 * is checked before use; no result grows past LAUNCHER_PATCH_OUTPUT_LIMIT.
 */
#ifndef VENDREL_LAUNCHER_PATCH_LAUNCHER_PATCH_H
#define VENDREL_LAUNCHER_PATCH_LAUNCHER_PATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* No cartridge image comes near this; a patch that asks for more is bad. */
#define LAUNCHER_PATCH_OUTPUT_LIMIT (64ull * 1024 * 1024)

/* Picks the format from the patch's first bytes. */
int rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                    uint8_t **out, size_t *out_length);
/* IPS and IPS32: what follows the end marker is ignored, and a patch that
 * ends after a whole record needs none. */
int ips_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                    uint8_t **out, size_t *out_length);
int bps_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                    uint8_t **out, size_t *out_length);

/* The same three with a lower cap on the result (at most the limit above),
 * for callers that must keep allocations small. */
int rom_patch_apply_capped(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                           uint64_t cap, uint8_t **out, size_t *out_length);
int ips_patch_apply_capped(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                           uint64_t cap, uint8_t **out, size_t *out_length);
int bps_patch_apply_capped(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                           uint64_t cap, uint8_t **out, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
