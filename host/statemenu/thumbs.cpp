// Thumbnails: the pending one that follows the game's picture, the "STHB"
// file written beside each saved state, and the cache the picture shows.
// Every save of a slot (the browser, the hotkeys, the autosave, the script)
// goes through statemenu_save_slot, so a slot's picture is always the one
// of its latest save, or none.
#include "host/statemenu/statemenu_internal.h"

#include "base/services.h"
#include "base/text/text.h"
#include "host/savestate/savestate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

using namespace vendrel::statemenu;

namespace {

constexpr char kMagic[4] = {'S', 'T', 'H', 'B'};

uint32_t g_source[kSourcePixels];
uint8_t g_file[STATEMENU_THUMB_FILE_SIZE];

void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint32_t get_u32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// The entry's thumbnail file name; false when it does not fit.
bool thumb_path(int slot, char *out, size_t size)
{
    char state[192];
    if (!savestate_slot_path(slot, state, sizeof state))
        return false;
    const int n = std::snprintf(out, size, "%s.thumb", state);
    return n > 0 && (size_t)n < size;
}

// A file counts only with all three header words and every pixel there.
bool read_thumb(const char *path, uint32_t *out)
{
    std::FILE *f = file_open_read(path, nullptr);
    if (!f)
        return false;
    const bool ok = std::fread(g_file, 1, sizeof g_file, f) == sizeof g_file;
    std::fclose(f);
    if (!ok || std::memcmp(g_file, kMagic, 4) != 0 || get_u32(g_file + 4) != STATEMENU_THUMB_W ||
        get_u32(g_file + 8) != STATEMENU_THUMB_H)
        return false;
    for (int i = 0; i < kThumbPixels; ++i)
        out[i] = get_u32(g_file + 12 + 4 * (size_t)i);
    return true;
}

// The cache entry of one slot from its file.
void load_thumb(int slot)
{
    char path[272];
    g.cache[slot].present = thumb_path(slot, path, sizeof path) && read_thumb(path, g.cache[slot].pixels);
}

// The slot's thumbnail file from the pending picture, or, without one, no
// file at all: an older picture beside a newer state would show the wrong
// moment.
void write_thumb(int slot)
{
    char path[272];
    if (!thumb_path(slot, path, sizeof path))
        return;
    if (g.pending_filled) {
        std::memcpy(g_file, kMagic, 4);
        put_u32(g_file + 4, STATEMENU_THUMB_W);
        put_u32(g_file + 8, STATEMENU_THUMB_H);
        for (int i = 0; i < kThumbPixels; ++i)
            put_u32(g_file + 12 + 4 * (size_t)i, g.pending[i]);
        // Through a temporary and a rename; a link under the name is
        // replaced, never written through.
        if (file_write_own(path, g_file, sizeof g_file))
            return;
        host_log("savestate: thumbnail %s not written (%s); the slot shows no picture", path, file_last_problem());
    }
    if (std::remove(path) != 0 && errno != ENOENT)
        host_log("savestate: the older thumbnail %s could not be removed (%s)", path, std::strerror(errno));
}

} // namespace

namespace vendrel::statemenu {

void downscale(const uint32_t *pixels, int width, int height, uint32_t *out)
{
    canvas_thumbnail(out, STATEMENU_THUMB_W, STATEMENU_THUMB_H, pixels, width, height);
}

} // namespace vendrel::statemenu

extern "C" {

void statemenu_capture_thumbnail(const uint32_t *pixels, int width, int height)
{
    if (g.open || !pixels || width <= 0 || height <= 0)
        return;
    downscale(pixels, width, height, g.pending);
    g.pending_filled = true;
}

void statemenu_set_frame_source(statemenu_frame_source source) { g.source = source; }

int statemenu_slot_used(int slot)
{
    char path[256];
    struct stat st;
    return savestate_slot_path(slot, path, sizeof path) && ::stat(path, &st) == 0 && st.st_size > 0 ? 1 : 0;
}

int statemenu_save_slot(int slot)
{
    if (savestate_slot_command(1, slot) != 1)
        return 0;
    int w = 0, h = 0;
    if (g.source && g.source(g_source, kSourcePixels, &w, &h) && w > 0 && h > 0 &&
        (uint64_t)w * (uint64_t)h <= kSourcePixels) {
        downscale(g_source, w, h, g.pending);
        g.pending_filled = true;
    }
    if (slot < 0 || slot > STATEMENU_QUICK_ENTRY)
        return 1;
    write_thumb(slot);
    // Only this slot's file changed.
    if (g.cache_loaded)
        load_thumb(slot);
    else
        statemenu_load_thumbs();
    g.dirty = true;
    return 1;
}

void statemenu_load_thumbs(void)
{
    for (int e = 0; e < STATEMENU_ENTRIES; ++e)
        load_thumb(e);
    g.cache_loaded = true;
}

} // extern "C"
