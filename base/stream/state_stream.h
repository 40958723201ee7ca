/*
 * The save-state stream record: one serialize routine per component serves
 * both directions; the transfer copies in the stream's direction. Plain C11,
 * since generated game code sees it through the machine core's header.
 */
#ifndef VENDREL_BASE_STATE_STREAM_H
#define VENDREL_BASE_STATE_STREAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct state_stream state_stream;

struct state_stream {
    void (*transfer)(state_stream *s, void *ptr, size_t len);
    /* Offered only by a stream that reads from memory; null otherwise. */
    int (*peek)(state_stream *s, size_t offset, void *buf, size_t len);
    void *ctx;
};

/* The version of the save state being read, for the components' serialize
 * routines (0 sets the current version, 11). */
uint32_t snes_state_version(void);
void snes_set_state_version(uint32_t version);

#ifdef __cplusplus
}
#endif

#endif
