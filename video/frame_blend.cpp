// Frame blending: the first present of each emulated frame shows the
// per-channel average of that frame and the one before it.
#include "video/video.h"

#include <cstdlib>
#include <cstring>
#include <new>

// The stored frame is packed without row padding. capacity may exceed width * height because the
// buffer is not shrunk, and valid is nonzero only while stored holds a complete frame of the
// current size.
struct frame_blend {
    uint32_t *stored;
    size_t capacity; // pixels
    int width, height;
    int valid;
};

namespace {

// pitch is in bytes, so a row needs at least four per pixel and may have padding after it.
bool arguments_ok(const frame_blend *b, const uint32_t *pixels, int width, int height, int pitch)
{
    return b && pixels && width > 0 && height > 0 && pitch >= width * 4;
}

// Makes room for a new size; the stored frame then is not valid.
bool take_size(frame_blend *b, int width, int height)
{
    const size_t need = (size_t)width * (size_t)height;
    if (need > b->capacity) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated. The old buffer, size and capacity then stay in force.
        auto *grown = static_cast<uint32_t *>(std::realloc(b->stored, need * sizeof(uint32_t)));
        if (!grown)
            return false;
        b->stored = grown;
        b->capacity = need;
    }
    b->width = width;
    b->height = height;
    b->valid = 0;
    return true;
}

inline uint32_t *row_of(uint32_t *pixels, int pitch, int y)
{
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + (size_t)y * (size_t)pitch);
}

} // namespace

extern "C" {

frame_blend *frame_blend_create(void)
{
    // All zeros is the empty state: no buffer, no capacity and no valid frame.
    return static_cast<frame_blend *>(std::calloc(1, sizeof(frame_blend)));
}

void frame_blend_destroy(frame_blend *blend)
{
    if (!blend)
        return;
    std::free(blend->stored);
    std::free(blend);
}

// Keeps the buffer but drops its contents, so the next apply stores its frame without averaging.
void frame_blend_reset(frame_blend *blend)
{
    if (blend)
        blend->valid = 0;
}

// Returns 1 when the pixels were averaged. It returns 0 on bad arguments, on failed allocation,
// and for a first frame, which is stored and left unchanged on screen.
int frame_blend_apply(frame_blend *b, uint32_t *pixels, int width, int height, int pitch)
{
    if (!arguments_ok(b, pixels, width, height, pitch))
        return 0;
    bool blend = false;
    if (b->stored && width == b->width && height == b->height)
        blend = b->valid != 0;
    else if (!take_size(b, width, height))
        return 0;
    for (int y = 0; y < height; ++y) {
        uint32_t *row = row_of(pixels, pitch, y);
        uint32_t *kept = b->stored + (size_t)y * (size_t)width;
        if (!blend) {
            std::memcpy(kept, row, (size_t)width * 4);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            // The unblended pixel is saved before the row is overwritten; storing the average
            // instead would let old frames linger. A channel going 0, 100, 100 shows 50 and then
            // 100.
            const uint32_t now = row[x];
            row[x] = frame_blend_average(kept[x], now);
            kept[x] = now;
        }
    }
    b->valid = 1;
    return blend ? 1 : 0;
}

// Averages with the stored frame but does not replace it, so any number of repeats leaves the
// history as the last apply set it.
int frame_blend_repeat(frame_blend *b, uint32_t *pixels, int width, int height, int pitch)
{
    if (!arguments_ok(b, pixels, width, height, pitch))
        return 0;
    if (!b->stored || width != b->width || height != b->height) {
        // A new size only prepares the buffer and marks it invalid; the next apply fills it.
        take_size(b, width, height);
        return 0;
    }
    if (!b->valid)
        return 0;
    for (int y = 0; y < height; ++y) {
        uint32_t *row = row_of(pixels, pitch, y);
        const uint32_t *kept = b->stored + (size_t)y * (size_t)width;
        for (int x = 0; x < width; ++x)
            row[x] = frame_blend_average(kept[x], row[x]);
    }
    return 1;
}

} // extern "C"
