/*
 * ROM patches in the IPS and BPS formats, applied to an image in memory.
 * The appliers and the result buffer are base/'s, shared with the launcher;
 * the game host reads IPS with the optional truncation size after "EOF".
 * Plain C interface.
 */
#ifndef VENDREL_HOST_PATCH_PATCH_H
#define VENDREL_HOST_PATCH_PATCH_H

#include "base/patch/rom_patch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Applies an IPS ("PATCH") or BPS ("BPS1") patch. On 0 *output is a new
 * malloc'd image of *output_length bytes that the caller frees; on an error
 * *output is null and *output_length 0. */
int patch_apply(const uint8_t *source, uint64_t source_length, const uint8_t *patch, uint64_t patch_length,
                uint64_t limit, uint8_t **output, uint64_t *output_length);

/* The fixed text of an error code. */
const char *patch_error_text(int code);

/* One format each, into an empty buffer whose limit is set; on an error the
 * buffer may hold partial data, which the caller frees. */
int patch_apply_ips(const uint8_t *source, uint64_t source_length, const uint8_t *patch, uint64_t patch_length,
                    patch_buffer *out);
int patch_apply_bps(const uint8_t *source, uint64_t source_length, const uint8_t *patch, uint64_t patch_length,
                    patch_buffer *out);

#ifdef __cplusplus
}
#endif

#endif
