// The title's layer captures: layers drawn into their own lines inside a
// rectangle, copied out as 32-bit rows and optionally kept off the screen.
#include <algorithm>
#include <cstring>

#include "ppu/render_internal.h"

using namespace ppu_render;

// Each slot can divert one layer into a line buffer of its own and copy that line as 32-bit pixels
// into the title's buffer. A BG layer's target line is picked and cleared first; once drawn, the
// merge writes the row and folds the keys back into the main or sub line. A slot counts only with
// a buffer, a row size and a non-empty rectangle, whose upper bounds are exclusive; screen line n
// is row n - 1.
extern "C" int ppu_capture_active(const ppu_state *ppu, int slot, int line)
{
    if (slot < 0 || slot >= PPU_CAPTURE_SLOTS)
        return 0;
    const ppu_layer_capture &c = ppu->layer_capture[slot];
    return c.buffer && c.row_size && c.x0 < c.x1 && c.y0 < c.y1 && c.y0 <= line - 1 && line - 1 < c.y1;
}

extern "C" line_buffer *ppu_layer_target_line(ppu_state *ppu, int line, int screen, int layer)
{
    if (layer < 4 && ppu_capture_active(ppu, layer, line)) {
        line_buffer *c = &ppu->capture_line[layer];
        std::memset(c->e, 0, sizeof c->e);
        return c;
    }
    return screen ? &ppu->sub_line : &ppu->main_line;
}

extern "C" void ppu_merge_capture_line(ppu_state *ppu, int line, int screen, int layer,
                                       line_buffer *drawn)
{
    if (layer < 0 || layer >= 4 || drawn != &ppu->capture_line[layer])
        return;
    // Only the main-screen pass writes the row, so the sub-screen pass cannot overwrite it.
    if (!screen)
        ppu_write_capture_row(ppu, layer, line);
    const ppu_layer_capture &c = ppu->layer_capture[layer];
    layer_key *dst = (screen ? ppu->sub_line.e : ppu->main_line.e);
    const layer_key *src = drawn->e;
    const bool hide = (c.flags & PPU_CAPTURE_HIDE) != 0;
    const int hide_a = c.x0 + PPU_LINE_ORIGIN, hide_b = c.x1 + PPU_LINE_ORIGIN;
    for (int e = drawn_begin(ppu), end = drawn_end(ppu); e < end; e++) {
        if (hide && e >= hide_a && e < hide_b)
            continue;
        // The larger key wins; on a tie the key already in the line stays.
        if (dst[e] < src[e])
            dst[e] = src[e];
    }
}

extern "C" void ppu_write_capture_row(ppu_state *ppu, int slot, int line)
{
    if (line == 0 || !ppu_capture_active(ppu, slot, line))
        return;
    const ppu_layer_capture &c = ppu->layer_capture[slot];
    const int w = static_cast<int>(c.row_size / 4);
    // Columns beyond 256 are split into two margins: a 320-pixel row gives e = 32, so x runs from
    // -32 to 287 and lands at pixel x + 32.
    const int e = std::max(0, (w - 256) / 2);
    const int a = std::max(-e, int(c.x0)), b = std::min(w - e, int(c.x1));
    // A clipped range that still leaves the line buffer drops the whole row.
    if (a >= b || a < -PPU_LINE_ORIGIN || b > PPU_LINE_ENTRIES - PPU_LINE_ORIGIN)
        return;
    uint8_t *row = c.buffer + static_cast<size_t>(line - 1) * c.row_size;
    const layer_key *src = ppu->capture_line[slot].e + PPU_LINE_ORIGIN;
    const uint8_t *t = ppu->brightness_table;
    for (int x = a; x < b; x++) {
        uint32_t v = 0;
        // Key 0 stays fully transparent; any other key becomes an opaque colour.
        if (src[x]) {
            uint16_t color = ppu->cgram[src[x] & 0xFF];
            v = 0xFF000000u | pixel_of(t, color & 31, (color >> 5) & 31, (color >> 10) & 31);
        }
        std::memcpy(row + static_cast<size_t>(x + e) * 4, &v, 4);
    }
}

// Row line - 1 of every slot is cleared before the line is drawn. Only rows
// inside a slot's rectangle are touched: the title sizes its buffer for
// those rows and no more.
void ppu_clear_capture_rows(ppu_state *ppu, int line)
{
    if (line == 0)
        return;
    for (const ppu_layer_capture &c : ppu->layer_capture)
        if (c.buffer && c.row_size && c.y0 <= line - 1 && line - 1 < c.y1)
            std::memset(c.buffer + static_cast<size_t>(line - 1) * c.row_size, 0, c.row_size);
}
