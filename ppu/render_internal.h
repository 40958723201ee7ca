// Helpers shared by the renderer's source files.
#ifndef VENDREL_PPU_RENDER_INTERNAL_H
#define VENDREL_PPU_RENDER_INTERNAL_H

#include <cstring>

#include "ppu/ppu_internal.h"

// Clears row line - 1 of the title's capture buffers before the line is drawn.
void ppu_clear_capture_rows(ppu_state *ppu, int line);

namespace ppu_render {

inline const uint16_t *vram_of(const ppu_state *ppu)
{
    return ppu->vram_override ? ppu->vram_override : ppu->vram;
}

inline int bg_mode(const ppu_state *ppu) { return ppu->r.bgmode & 7; }

inline int mosaic_size(const ppu_state *ppu) { return (ppu->r.mosaic >> 4) + 1; }

// First entry of the drawn range (a multiple of 4) and one past the last.
inline int drawn_begin(const ppu_state *ppu)
{
    int left = ppu->ws_draw_left < PPU_LINE_ORIGIN ? ppu->ws_draw_left : PPU_LINE_ORIGIN;
    return (PPU_LINE_ORIGIN - left) & ~3;
}

inline int drawn_end(const ppu_state *ppu)
{
    int right = ppu->ws_draw_right < PPU_LINE_ORIGIN ? ppu->ws_draw_right : PPU_LINE_ORIGIN;
    int end = (right + 803) & ~3;
    return end < PPU_LINE_ENTRIES ? end : PPU_LINE_ENTRIES;
}

void fill_backdrop(const ppu_state *ppu, line_buffer *line);
// The per-pixel renderer's start of a Mode 7 line, kept in the PPU record
// (saved with the latches): a line run without an output leaves it too.
void mode7_line_origin(ppu_state *ppu, int line);

// Whether a layer (0-3 BG, 4 OBJ) is on for a screen (0 main, 1 sub).
inline bool layer_on(const ppu_state *ppu, int layer, int screen)
{
    uint8_t enable = screen ? ppu->r.ts : ppu->r.tm;
    return (g_ppu_layer_mask >> layer & 1) && (enable >> layer & 1);
}

inline bool layer_windowed(const ppu_state *ppu, int layer, int screen)
{
    uint8_t w = screen ? ppu->r.tsw : ppu->r.tmw;
    return (w >> layer) & 1;
}

// Spans a BG layer draws: its window spans or one span over its margins.
void layer_spans(const ppu_state *ppu, int layer, int line, int screen, span_list *spans);

// Whether a BG layer is drawn with mosaic (a size above 1 and its bit).
inline bool layer_mosaic(const ppu_state *ppu, int layer)
{
    return (ppu->r.mosaic >> 4) != 0 && ((ppu->r.mosaic >> layer) & 1);
}

// ---- Widescreen policies (render_policy.cpp) ----

bool in_lines(const ppu_ws_lines &r, int line);
// The first valid HUD region of a BG layer that holds the line, or null.
const ppu_ws_hud_region *hud_region(const ppu_state *ppu, int layer, int line);
// The horizontal scroll a fill region of a layer (0-4) is placed by.
int region_scroll(const ppu_state *ppu, int region, int layer);
// Whether sprite s with OAM Y y counts as one of the title's HUD sprites.
bool hud_sprite(const ppu_state *ppu, int s, int y);

// What a line lets through into the hidden margin (between the view and the
// draw margins): BG3 of the top HUD, HUD sprites, one HUD layer.
struct hud_line {
    bool top;
    bool obj;
    int layer; // -1: none
    bool any() const { return top || obj || layer >= 0; }
};
hud_line hud_conditions(const ppu_state *ppu, int line);
// Lines whose one-span colour window reaches over the draw margins anyway.
bool composition_widened(const ppu_state *ppu, int line);
// Whether a main-line pixel may show in the hidden margin.
bool let_through(const hud_line &h, int mode, layer_key k);

// Span rebuilds of the fast drawers: BG3's top HUD lines, margin shifts,
// and the margin hook's crops.
bool bg3_top_spans(const ppu_state *ppu, int line, span_list *spans);
void margin_shift_spans(const ppu_state *ppu, int layer, span_list *spans);
void crop_for_margin_hook(const ppu_state *ppu, int layer, span_list *spans);

// Mosaic block start of a screen column.
inline int mosaic_block(const ppu_state *ppu, int x)
{
    if (x >= 0 && x < 256)
        return ppu->mosaic_table[x];
    int s = mosaic_size(ppu);
    int r = x % s;
    if (r < 0)
        r += s;
    return x - r;
}

// BGR555 through a brightness-table part.
inline uint32_t pixel_of(const uint8_t *table, unsigned r, unsigned g, unsigned b)
{
    return (uint32_t(table[r]) << 16) | (uint32_t(table[g]) << 8) | table[b];
}

// The 8-bit direct colour of a 256-colour BG pixel with palette bits p.
inline uint16_t direct_color(unsigned index, unsigned p)
{
    unsigned r = (index & 7) * 4 + (p & 1) * 2;
    unsigned g = ((index >> 3) & 7) * 4 + ((p >> 1) & 1) * 2;
    unsigned b = ((index >> 6) & 3) * 8 + ((p >> 2) & 1) * 4;
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// Tilemap entry of a BG layer at plane coordinates (x, y) with tiles of
// tw x th pixels (8 or 16 each).
inline uint16_t tilemap_entry(const ppu_state *ppu, const uint16_t *vram, int layer, int x,
                              int y, int tw, int th)
{
    uint8_t sc = ppu->r.bgsc[layer];
    int sx = tw == 16 ? 4 : 3, sy = th == 16 ? 4 : 3;
    unsigned addr = (sc & 0xFCu) << 8;
    addr += ((y >> sy) & 31) * 32 + ((x >> sx) & 31);
    if ((sc & 1) && ((x >> (sx + 5)) & 1))
        addr += 1024;
    if ((sc & 2) && ((y >> (sy + 5)) & 1))
        addr += (sc & 1) ? 2048 : 1024;
    return vram[addr & 0x7FFF];
}

inline unsigned char_base(const ppu_state *ppu, int layer)
{
    uint8_t nba = layer < 2 ? ppu->r.bg12nba : ppu->r.bg34nba;
    return ((nba >> ((layer & 1) * 4)) & 15) * 4096u;
}

// Byte k of kPlaneSpread[v] is bit (7 - k) of v: one plane byte spread
// over eight pixels, leftmost pixel in the lowest byte.
struct plane_spread_table {
    uint64_t v[256];
    constexpr plane_spread_table() : v()
    {
        for (int b = 0; b < 256; b++) {
            uint64_t r = 0;
            for (int k = 0; k < 8; k++)
                r |= uint64_t((b >> (7 - k)) & 1) << (8 * k);
            v[b] = r;
        }
    }
};
inline constexpr plane_spread_table kPlaneSpread{};

// Decodes one 8-pixel character row (index 0 = leftmost) of a 2, 4 or 8 bpp
// character; returns false when every pixel is 0.
template <int BPP> inline bool decode_row(const uint16_t *vram, unsigned addr, uint8_t out[8])
{
    uint16_t planes[4];
    unsigned any = 0;
    for (int i = 0; i < BPP / 2; i++) {
        planes[i] = vram[(addr + 8u * i) & 0x7FFF];
        any |= planes[i];
    }
    if (!any)
        return false;
    uint64_t px = 0;
    for (int i = 0; i < BPP / 2; i++) {
        px |= kPlaneSpread.v[planes[i] & 0xFF] << (2 * i);
        px |= kPlaneSpread.v[planes[i] >> 8] << (2 * i + 1);
    }
    std::memcpy(out, &px, 8);
    return true;
}

} // namespace ppu_render

#endif
