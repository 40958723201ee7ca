/*
 * ROM patches in the IPS and BPS formats, applied to an image in memory.
 *
 * Every offset and length read from a patch is checked against the patch,
 * the source and the output before use; bad input ends with an error code,
 * never a read outside the buffers. Plain C interface.
 */
#ifndef VENDREL_HOST_PATCH_PATCH_H
#define VENDREL_HOST_PATCH_PATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PATCH_OK = 0,
    PATCH_ERR_INVALID = 1,      /* not a valid IPS or BPS file */
    PATCH_ERR_WRONG_SOURCE = 2, /* made for a different source ROM */
    PATCH_ERR_CHECKSUM = 3,     /* result failed its own checksum */
    PATCH_ERR_TOO_LARGE = 4,    /* result exceeds the size limit */
    PATCH_ERR_NO_MEMORY = 5,
};

/* The growing result. Bytes between length and capacity are zero. */
typedef struct patch_buffer {
    uint8_t *data; /* malloc'd */
    uint64_t length;
    uint64_t capacity;
    uint64_t limit;
} patch_buffer;

/* Makes room for `need` bytes: fails (0) above the limit or when memory runs
 * out; otherwise the capacity doubles from 32,768 until it holds the need,
 * capped at the limit, and the added bytes are zero. Returns 1 on success. */
int patch_buffer_grow(patch_buffer *buffer, uint64_t need);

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
