// The rewind ring's process-wide record, shared by the ring, the filmstrip
// picture and the filmstrip's input.
#ifndef VENDREL_HOST_REWIND_REWIND_INTERNAL_H
#define VENDREL_HOST_REWIND_REWIND_INTERNAL_H

#include "host/rewind/rewind.h"

struct rewind_slot {
    uint8_t *image;    // allocated on first use, kept for the ring's life
    uint64_t length;   // bytes of the image in the buffer
    uint64_t capacity; // measured size + one eighth + 4 KiB
    uint32_t thumbnail[REWIND_THUMB_W * REWIND_THUMB_H];
    int has_thumbnail;
    int valid;
};

struct rewind_globals {
    int enabled = 1;
    int depth = REWIND_DEFAULT_DEPTH;
    int interval = REWIND_DEFAULT_INTERVAL;
    int configured_enabled = 1;
    int configured_depth = 0, configured_interval = 0;
    int initialised = 0;
    rewind_slot *ring = nullptr;
    int write_index = 0;
    int count = 0;
    int frame_counter = 0;
    size_t state_size = 0;
    int open = 0;
    int cursor = 0;
    uint32_t pending[REWIND_THUMB_W * REWIND_THUMB_H] = {};
    int pending_filled = 0;
};

extern rewind_globals g_rewind;

// The slot the cursor points at, or -1.
int rewind_slot_index(int cursor);

// The filmstrip's distance text ("-0.7S"); its length.
int rewind_distance_text(char *out, size_t size, int interval, int cursor);

#endif
