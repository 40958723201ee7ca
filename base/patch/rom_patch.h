/*
 * The IPS and BPS appliers the game host and the launcher share: one reading
 * of each format, with the points where the two differ as rules the caller
 * picks. Every offset and length read from a patch is checked against the
 * patch, the source and the output before use; bad input ends with an error
 * code, never a read outside the buffers. Plain C interface.
 */
#ifndef VENDREL_BASE_PATCH_ROM_PATCH_H
#define VENDREL_BASE_PATCH_ROM_PATCH_H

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
 * out; otherwise the capacity doubles (from 32,768 for an empty buffer) until
 * it holds the need, capped at the limit, and the added bytes are zero.
 * Returns 1 on success. */
int patch_buffer_grow(patch_buffer *buffer, uint64_t need);

/* Makes the capacity at least `size` bytes at once, exactly that size when it
 * grows (never past the limit); later grows double from it. 1 on success. */
int patch_buffer_reserve(patch_buffer *buffer, uint64_t size);

/* How an IPS patch is read where the two users differ. */
typedef struct patch_ips_rules {
    unsigned offset_bytes;  /* 3 ("PATCH"), 4 ("IPS32") */
    const char *end_marker; /* "EOF", "EEOF" */
    /* 1: after the marker only nothing or a 24-bit truncation size may
     * follow, and a size below the result's length cuts it (a size of 0 is
     * invalid: it would leave no image); 0: whatever follows the marker is
     * ignored. */
    int truncation;
    /* 1: a run of count 0 is a record that writes nothing (its offset still
     * extends the result); 0: it is invalid. */
    int empty_runs;
    /* 1: a patch whose last whole record leaves fewer bytes than an offset
     * is complete without its marker; 0: the marker is required. */
    int marker_optional;
} patch_ips_rules;

/* Applies the records that follow the patch's 5-byte magic to a copy of the
 * source in `out` (an empty buffer whose limit is set, or one reserved for
 * it). On an error the buffer may hold partial data, which the caller frees. */
int patch_ips_into(const uint8_t *source, uint64_t source_length, const uint8_t *patch, uint64_t patch_length,
                   const patch_ips_rules *rules, patch_buffer *out);

/* Applies a "BPS1" patch (checked from its trailer's three CRC-32s) into
 * `out`, as above. */
int patch_bps_into(const uint8_t *source, uint64_t source_length, const uint8_t *patch, uint64_t patch_length,
                   patch_buffer *out);

#ifdef __cplusplus
}
#endif

#endif
