/*
 * Save-state stream drivers: a file stream and a memory stream (with a
 * count-only mode for measuring). Other drivers (the machine's validation
 * pass) build on the memory stream and share its context.
 */
#ifndef VENDREL_BASE_STREAM_H
#define VENDREL_BASE_STREAM_H

#include "base/stream/state_stream.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct state_stream_file {
    FILE *file;
    uint8_t saving;
    uint8_t error;
} state_stream_file;

typedef struct state_stream_memory {
    uint8_t *buffer; /* null: count-only while saving */
    uint64_t capacity;
    uint64_t position;
    uint8_t saving;
    uint8_t error;
} state_stream_memory;

/* The stream record and its context live together so one object is passed. */
typedef struct state_stream_file_driver {
    state_stream stream;
    state_stream_file ctx;
} state_stream_file_driver;

typedef struct state_stream_memory_driver {
    state_stream stream;
    state_stream_memory ctx;
} state_stream_memory_driver;

void state_stream_file_init(state_stream_file_driver *d, FILE *file, int saving);
/* buffer may be null for a saving stream that only counts bytes. */
void state_stream_memory_init(state_stream_memory_driver *d, uint8_t *buffer, uint64_t capacity,
                              uint64_t position, int saving);
int state_stream_failed(const state_stream *s);

#ifdef __cplusplus
}
#endif

#endif
