// The rewind ring: settings, set-up, capture every few frames, thumbnails,
// and the commit that loads a snapshot and drops the newer ones.
#include "host/rewind/rewind_internal.h"

#include "host/savestate/savestate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

rewind_globals g_rewind;

namespace {

// Empty is "on"; a value beginning with "0" is off.
bool env_switch_off(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0] == '0';
}

// A decimal value clamped to lo..hi, or fallback when unset or empty.
int env_clamped(const char *name, int lo, int hi, int fallback)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    const long n = std::strtol(v, nullptr, 10);
    // "500" with a range of 4..240 gives 240. Text without a leading number parses as 0 and so
    // gives the lower bound, not the fallback.
    return n < lo ? lo : n > hi ? hi : (int)n;
}

} // namespace

int rewind_slot_index(int cursor)
{
    const rewind_globals &g = g_rewind;
    if (!g.ring || cursor < 0 || cursor >= g.count)
        return -1;
    // The newest snapshot lies just behind write_index. C++ keeps the sign of the remainder: write
    // index 2, cursor 4 and depth 60 give -3, which becomes slot 57.
    int i = (g.write_index - cursor - 1) % g.depth;
    return i < 0 ? i + g.depth : i;
}

extern "C" {

// Only stores the settings. They take effect at the next snes_rewind_init that does any work, so a
// ring already set up needs snes_rewind_free first.
void snes_rewind_configure(int enabled, int depth, int interval)
{
    g_rewind.configured_enabled = enabled ? 1 : 0;
    if (depth > 0)
        g_rewind.configured_depth = depth;
    if (interval > 0)
        g_rewind.configured_interval = interval;
}

void snes_rewind_init(void)
{
    rewind_globals &g = g_rewind;
    if (g.initialised)
        return;
    // Set before the checks below, so a ring that is switched off or could not be allocated is not
    // tried again until snes_rewind_free.
    g.initialised = 1;
    if (!g.configured_enabled || env_switch_off("VENDREL_REWIND")) {
        g.enabled = 0;
        return;
    }
    // The environment variable wins over the configured value, which wins over the default.
    g.depth = env_clamped("VENDREL_REWIND_DEPTH", 4, 240,
                          g.configured_depth >= 1 ? g.configured_depth : REWIND_DEFAULT_DEPTH);
    g.interval = env_clamped("VENDREL_REWIND_INTERVAL", 1, 60,
                             g.configured_interval >= 1 ? g.configured_interval : REWIND_DEFAULT_INTERVAL);
    // Zeroed memory matters: a null image tells the capture to allocate the buffer, and valid and
    // has_thumbnail start at 0.
    g.ring = static_cast<rewind_slot *>(std::calloc((size_t)g.depth, sizeof(rewind_slot)));
    if (!g.ring) {
        std::fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", g.depth);
        g.enabled = 0;
        return;
    }
    std::fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", g.depth, g.interval,
                 (double)g.interval * g.depth / 60.0);
}

void snes_rewind_free(void)
{
    rewind_globals &g = g_rewind;
    if (g.ring) {
        // Walks all depth slots, not just count, because slots dropped by a commit keep their
        // buffers. Slots never used hold null, which free accepts.
        for (int i = 0; i < g.depth; ++i)
            std::free(g.ring[i].image);
        std::free(g.ring);
    }
    g.ring = nullptr;
    g.write_index = g.count = g.frame_counter = g.cursor = 0;
    g.state_size = 0;
    g.pending_filled = 0;
    g.open = 0;
    // Clears a switch-off left by the last set-up, so the next one decides afresh. The configured
    // settings survive.
    g.enabled = 1;
    g.initialised = 0;
}

void snes_rewind_capture(void)
{
    rewind_globals &g = g_rewind;
    // Nothing is captured while the strip is open, since the cursor counts back from the newest
    // snapshot and a new one would shift what it points at.
    if (!g.enabled || !g.ring || g.open)
        return;
    if (++g.frame_counter < g.interval)
        return;
    g.frame_counter = 0;
    // Measured once for the life of the ring. A result of 0 leaves it unset, so the next due frame
    // measures again.
    if (g.state_size == 0) {
        // Count-only: the image's size without writing it anywhere.
        g.state_size = (size_t)savestate_serialize(nullptr, 0);
        if (g.state_size == 0)
            return;
        std::fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", g.state_size,
                     (double)g.depth * (double)g.state_size / 1048576.0);
    }
    rewind_slot &slot = g.ring[g.write_index];
    if (!slot.image) {
        // The spare room lets later states outgrow the first measurement: 800000 bytes reserve
        // 800000 + 100000 + 4096 = 904096.
        slot.capacity = g.state_size + g.state_size / 8 + 4096;
        slot.image = static_cast<uint8_t *>(std::malloc(slot.capacity));
        if (!slot.image) {
            slot.capacity = 0;
            return;
        }
    }
    const uint64_t length = savestate_serialize(slot.image, slot.capacity);
    if (length == 0) {
        // Grown past the slot, or vetoed: this slot is tried again next time.
        slot.valid = 0;
        // write_index stays put. In a full ring this slot is still reachable as the oldest
        // snapshot, and the cleared valid flag is what stops a commit from loading it.
        return;
    }
    slot.length = length;
    slot.valid = 1;
    std::memcpy(slot.thumbnail, g.pending, sizeof slot.thumbnail);
    slot.has_thumbnail = g.pending_filled;
    // Once the ring is full the next write replaces the oldest snapshot and count stays at depth.
    g.write_index = (g.write_index + 1) % g.depth;
    if (g.count < g.depth)
        g.count++;
}

void snes_rewind_capture_thumbnail(const uint32_t *pixels, int width, int height)
{
    rewind_globals &g = g_rewind;
    if (!g.enabled || !g.ring || !pixels || width <= 0 || height <= 0 || g.open)
        return;
    // Only the frame whose capture takes a snapshot keeps its picture.
    if (g.frame_counter + 1 < g.interval)
        return;
    // The test above predicts the increment in snes_rewind_capture: at interval 6 both act when
    // frame_counter is 5. Called after the capture instead, it would no longer match the same
    // frame.
    canvas_thumbnail(g.pending, REWIND_THUMB_W, REWIND_THUMB_H, pixels, width, height);
    g.pending_filled = 1;
}

int snes_rewind_open_filmstrip(void)
{
    rewind_globals &g = g_rewind;
    if (!g.enabled || !g.ring || g.count < 2)
        return 0;
    g.open = 1;
    g.cursor = 0;
    return 1;
}

int snes_rewind_filmstrip_open(void) { return g_rewind.open; }

void snes_rewind_scrub(int direction)
{
    rewind_globals &g = g_rewind;
    if (!g.open)
        return;
    // The cursor counts snapshots back from the newest, so going back in time adds one.
    int c = g.cursor + (direction < 0 ? 1 : -1);
    if (c > g.count - 1)
        c = g.count - 1;
    if (c < 0)
        c = 0;
    g.cursor = c;
}

void snes_rewind_cancel(void)
{
    g_rewind.open = 0;
    g_rewind.cursor = 0;
}

void snes_rewind_step_back(void)
{
    rewind_globals &g = g_rewind;
    const int index = rewind_slot_index(g.cursor);
    if (!g.open)
        return;
    // Closed before anything can fail, so an unusable slot or a refused load also ends the strip,
    // with the ring unchanged.
    g.open = 0;
    if (index < 0 || !g.ring[index].valid)
        return;
    const rewind_slot &slot = g.ring[index];
    if (!savestate_load_buffer(slot.image, slot.length)) {
        std::fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", g.cursor);
        return;
    }
    // With count 10, write index 10 and cursor 3, slot 6 was loaded. Count becomes 7 and write
    // index 7, so slot 6 is now the newest and the three after it are overwritten next.
    g.count -= g.cursor;
    g.write_index = ((g.write_index - g.cursor) % g.depth + g.depth) % g.depth;
    g.cursor = 0;
    // The next snapshot comes a full interval after the loaded one.
    g.frame_counter = 0;
}

void snes_rewind_status(rewind_status *out)
{
    if (!out)
        return;
    const rewind_globals &g = g_rewind;
    out->enabled = g.enabled;
    out->initialised = g.initialised;
    out->depth = g.depth;
    out->interval = g.interval;
    out->write_index = g.write_index;
    out->count = g.count;
    out->cursor = g.cursor;
    out->frame_counter = g.frame_counter;
    out->state_size = g.state_size;
    // Must stay the same formula as the allocation in snes_rewind_capture.
    out->slot_capacity = g.state_size ? g.state_size + g.state_size / 8 + 4096 : 0;
}

int snes_rewind_slot_of(int cursor) { return rewind_slot_index(cursor); }

int snes_rewind_slot_valid(int slot)
{
    const rewind_globals &g = g_rewind;
    return g.ring && slot >= 0 && slot < g.depth && g.ring[slot].valid;
}

} // extern "C"
