// The browser's process-wide record, shared by its parts.
#ifndef VENDREL_HOST_STATEMENU_STATEMENU_INTERNAL_H
#define VENDREL_HOST_STATEMENU_STATEMENU_INTERNAL_H

#include "host/statemenu/statemenu.h"

#include <cstddef>
#include <cstdint>

namespace vendrel::statemenu {

// Describes the one record that the picture and thumbnail code share. Captured frames land in
// pending, a save writes pending to the slot's file and refreshes cache from it, and dirty asks
// for a repaint.
constexpr int kThumbPixels = STATEMENU_THUMB_W * STATEMENU_THUMB_H;
constexpr size_t kSourcePixels = 262144;

struct thumbnail {
    uint32_t pixels[kThumbPixels];
    // When false, pixels may still hold an older picture and must not be shown.
    bool present;
};

struct browser {
    bool open;
    int selection;
    thumbnail cache[STATEMENU_ENTRIES];
    bool cache_loaded;
    uint32_t pending[kThumbPixels];
    // While false, a save removes the slot's thumbnail file.
    bool pending_filled;
    uint32_t previous_bits;
    int held_direction;
    uint64_t next_repeat_ms;
    uint32_t held_since_close;
    char status[STATEMENU_STATUS_MAX + 1];
    statemenu_frame_source source;
    uint32_t picture[STATEMENU_WIDTH * STATEMENU_HEIGHT];
    bool dirty;
};

extern browser g;

void set_status(const char *text);
// Nearest-neighbour copy into a 128 x 112 thumbnail, alpha forced.
void downscale(const uint32_t *pixels, int width, int height, uint32_t *out);

} // namespace vendrel::statemenu

#endif
