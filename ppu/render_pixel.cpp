// The per-pixel renderer: every column on its own, by a fixed priority walk
// per mode. The only path for modes 4-6, hi-res, EXTBG and direct colour.
#include <cstring>

#include "ppu/render_internal.h"

using namespace ppu_render;

namespace ppu_render {
// Defined in ppu/render_mode7.cpp; the parameter lists must stay the same there or the link fails.
void mode7_line_start(const ppu_state *ppu, int y, int32_t *x0, int32_t *y0);
unsigned mode7_fetch(const ppu_state *ppu, const uint16_t *vram, int32_t X, int32_t Y);
} // namespace ppu_render

namespace {

// Steps front to back: layer * 4 + priority; layer 4 is OBJ. Mode 7's BG1
// has no priority (priority 0 stands for it).
struct step_list {
    uint8_t n;
    uint8_t s[12];
};

// Packs a step into one byte: S(4, 3) is 19, which pixel_layer splits again into 19 >> 2 = 4 and
// 19 & 3 = 3.
#define S(l, p) uint8_t((l) * 4 + (p))
// Indexed by the BG mode, with two extra rows: 8 is mode 1 with BGMODE bit 3 set, 9 is mode 7 with
// SETINI bit 6 set. kBpp uses the same index.
const step_list kSteps[10] = {
    {12, {S(4, 3), S(0, 1), S(1, 1), S(4, 2), S(0, 0), S(1, 0), S(4, 1), S(2, 1), S(3, 1), S(4, 0), S(2, 0), S(3, 0)}},
    {10, {S(4, 3), S(0, 1), S(1, 1), S(4, 2), S(0, 0), S(1, 0), S(4, 1), S(2, 1), S(4, 0), S(2, 0)}},
    {8, {S(4, 3), S(0, 1), S(4, 2), S(1, 1), S(4, 1), S(0, 0), S(4, 0), S(1, 0)}},
    {8, {S(4, 3), S(0, 1), S(4, 2), S(1, 1), S(4, 1), S(0, 0), S(4, 0), S(1, 0)}},
    {8, {S(4, 3), S(0, 1), S(4, 2), S(1, 1), S(4, 1), S(0, 0), S(4, 0), S(1, 0)}},
    {8, {S(4, 3), S(0, 1), S(4, 2), S(1, 1), S(4, 1), S(0, 0), S(4, 0), S(1, 0)}},
    {6, {S(4, 3), S(0, 1), S(4, 2), S(4, 1), S(0, 0), S(4, 0)}},
    {5, {S(4, 3), S(4, 2), S(4, 1), S(0, 0), S(4, 0)}},
    {10, {S(2, 1), S(4, 3), S(0, 1), S(1, 1), S(4, 2), S(0, 0), S(1, 0), S(4, 1), S(4, 0), S(2, 0)}},
    {7, {S(4, 3), S(4, 2), S(1, 1), S(4, 1), S(0, 0), S(4, 0), S(1, 0)}},
};
#undef S

// Zero means the mode has no such layer, and pixel_layer skips it even when it is enabled. In the
// two Mode 7 rows only zero or non-zero matters, as fetch_layer never reaches bg_fetch there.
const uint8_t kBpp[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}, {8, 2, 0, 0},
    {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {4, 4, 2, 0}, {8, 7, 0, 0},
};

struct bg_pixel {
    // Set even when the pixel proves transparent, so a layer listed at two priorities is fetched
    // once per column.
    bool fetched;
    bool opaque;
    uint8_t priority;
    uint16_t color;
    layer_key key; // Mode 7 only: the layer renderer's key for this pixel
};

// The last character row each BG layer decoded on this line: neighbouring
// columns mostly read the same one.
struct row_cache {
    unsigned addr;
    bool valid;
    uint8_t px[8];
};

// Lives for one column of one screen; only the row caches behind the pointer carry over to the
// next column.
struct column_ctx {
    row_cache *rows; // four, one per BG layer
    const ppu_state *ppu;
    const uint16_t *vram;
    int c;    // priority-table index
    int mode; // BGMODE bits 0-2
    int x, line, screen;
    bg_pixel bg[4];
};

// BG3's entry for offset-per-tile.
uint16_t opt_entry(const ppu_state *ppu, const uint16_t *vram, int column, int row)
{
    int t = (ppu->r.bgmode & 0x40) ? 16 : 8;
    return tilemap_entry(ppu, vram, 2, ppu->r.hofs[2] + column * 8, ppu->r.vofs[2] + row * 8, t, t);
}

// The colour of a BG pixel at plane position (x, y); false when transparent.
bool bg_fetch(const column_ctx &k, int layer, int x, int y, bg_pixel *out)
{
    const ppu_state *ppu = k.ppu;
    int bpp = kBpp[k.c][layer];
    bool size = (ppu->r.bgmode >> (4 + layer)) & 1;
    int tw = (size || k.mode == 5 || k.mode == 6) ? 16 : 8;
    int th = size ? 16 : 8;
    uint16_t entry = tilemap_entry(ppu, k.vram, layer, x, y, tw, th);
    bool hf = entry & 0x4000, vf = entry & 0x8000;
    unsigned tile = entry & 0x3FF;
    // A 16-pixel tile is made of neighbouring characters. The exclusive-or swaps the halves under
    // a flip: x = 8 takes the second character normally, the first when flipped.
    if (tw == 16 && (((x >> 3) & 1) ^ hf))
        tile++;
    if (th == 16 && (((y >> 3) & 1) ^ vf))
        tile += 16;
    tile &= 0x3FF;
    unsigned row = vf ? 7 - (y & 7) : (y & 7);
    // A character takes bpp * 4 words, so tile 1 at 4 bpp starts 16 words after the base. The mask
    // wraps the address within 32K words.
    unsigned addr = (bpp * tile * 4 + char_base(ppu, layer) + row) & 0x7FFF;
    row_cache &rc = k.rows[layer];
    // The address alone identifies a cached row. That holds because a layer keeps one depth
    // through the line and the caches start empty in each ppu_draw_line_pixels call.
    if (!rc.valid || rc.addr != addr) {
        rc.valid = true;
        rc.addr = addr;
        bool any = bpp == 2   ? decode_row<2>(k.vram, addr, rc.px)
                   : bpp == 4 ? decode_row<4>(k.vram, addr, rc.px)
                              : decode_row<8>(k.vram, addr, rc.px);
        // The row stays cached, so it must read as transparent for the following columns too.
        if (!any)
            std::memset(rc.px, 0, 8);
    }
    unsigned v = rc.px[hf ? 7 - (x & 7) : (x & 7)];
    out->priority = (entry >> 13) & 1;
    if (!v)
        return false;
    unsigned pal = (entry >> 10) & 7;
    if (bpp == 8) {
        out->color = (ppu->r.cgwsel & 1) ? direct_color(v, pal) : ppu->cgram[v & 0xFF];
    } else {
        unsigned colors = bpp == 2 ? 4 : 16;
        // Mode 0 gives each layer its own 32 colours: layer 2, palette 3, value 1 is 1 + (16 + 3)
        // * 4 = 77.
        unsigned index = v + ((k.mode == 0 ? layer * 8 : 0) + pal) * colors;
        out->color = ppu->cgram[index & 0xFF];
    }
    return true;
}

bool mosaic_on(const ppu_state *ppu, int layer)
{
    return ((ppu->r.mosaic >> layer) & 1) && mosaic_size(ppu) > 1;
}

int mosaic_x(const ppu_state *ppu, int x)
{
    int s = mosaic_size(ppu);
    // Blocks therefore snap toward column 0 on both sides: with s = 4, column 6 becomes 4 and
    // column -6 becomes -4.
    return x - x % s; // remainder with the sign of x
}

void fetch_layer(column_ctx &k, int layer)
{
    bg_pixel &p = k.bg[layer];
    p.fetched = true;
    p.opaque = false;
    const ppu_state *ppu = k.ppu;
    int x = k.x, y = k.line;
    if (k.mode != 7 && (ppu->ws_view_left || ppu->ws_view_right) && !layer_windowed(ppu, layer, k.screen)) {
        // The title's HUD part of the layer sticks to the picture's edges.
        if (const ppu_ws_hud_region *h = hud_region(ppu, layer, y)) {
            // With both margins 40 and x0 = x1 = 128, columns -40..87 show 0..127, columns 88..167
            // stay transparent, and 168..295 show 128..255. Columns from x0 up to x1 are not
            // moved.
            const int vl = ppu->ws_view_left, vr = ppu->ws_view_right;
            if (x < h->x0 - vl)
                x += vl;
            else if (x < h->x0 || (x >= h->x1 && x < h->x1 + vr))
                return;
            else if (x >= h->x1 + vr)
                x -= vr;
        }
    }
    bool mosaic = mosaic_on(ppu, layer);
    const bool hires = k.mode == 5 || k.mode == 6;
    if (mosaic) {
        // Hi-res blocks are counted in hi-res pixels (cut below).
        if (!hires)
            x = mosaic_x(ppu, x);
        int s = mosaic_size(ppu);
        y = y - (y - 1) % s;
    }
    if (k.mode == 7) {
        // The line start already took BG1's mosaic; EXTBG's BG2 only cuts
        // its columns.
        int c = (ppu->r.m7sel & 1) ? 255 - x : x;
        // Needs the origin that mode7_line_origin stored for this line, so that call must come
        // before any column is fetched.
        int32_t X = ppu->m7_x0 + static_cast<int16_t>(ppu->r.m7a) * c;
        int32_t Y = ppu->m7_y0 + static_cast<int16_t>(ppu->r.m7c) * c;
        unsigned v = mode7_fetch(ppu, k.vram, X, Y);
        if (layer == 0) {
            if (!v)
                return;
            p.priority = 0;
            p.color = (ppu->r.cgwsel & 1) ? direct_color(v, 0) : ppu->cgram[v];
            p.key = static_cast<layer_key>(0x5000 | v);
        } else {
            // Bit 7 is the priority and the low seven bits the colour: 0x85 is colour 5 at
            // priority 1, while 0x80 is transparent.
            if (!(v & 0x7F))
                return;
            p.priority = (v >> 7) & 1;
            p.color = ppu->cgram[v & 0x7F];
            p.key = static_cast<layer_key>((p.priority ? 0x9100 : 0x1100) | (v & 0x7F));
        }
        p.opaque = true;
        return;
    }
    const int hofs = ppu->r.hofs[layer], vofs = ppu->r.vofs[layer];
    int column = x + hofs;
    int line_used = y;
    if (hires) {
        // The main screen shows hi-res pixel 2x + 1, the sub screen 2x; a
        // mosaic block of s hi-res pixels shows its first one.
        int dot = 2 * x + (k.screen == 0 ? 1 : 0);
        if (mosaic)
            dot = mosaic_x(ppu, dot);
        column = dot + 2 * hofs;
        if (ppu->r.setini & 1)
            line_used = (ppu->interlace_field == 0 && !mosaic) ? y * 2 + 1 : y * 2;
    }
    int row = line_used + vofs;
    // Offset-per-tile: n counts tiles from the one at the left edge. With hofs 3, x = 10 gives
    // column 13 and n = 1, which reads entry 0. For n of 0 or less, the left edge tile and the
    // margin before it, the layer's own scroll stays.
    if (k.mode == 2 || k.mode == 4 || k.mode == 6) {
        int n;
        if (k.mode == 6)
            n = (column - ((2 * hofs) & ~15) - (column & 15)) >> 4;
        else
            n = (column - (hofs & ~7) - (column & 7)) >> 3;
        if (n > 0) {
            uint16_t he = opt_entry(ppu, k.vram, n - 1, 0);
            // Mode 4 has a single entry per column, whose bit 15 says whether it replaces the
            // vertical (set) or the horizontal (clear) scroll.
            uint16_t ve = k.mode == 4 ? he : opt_entry(ppu, k.vram, n - 1, 1);
            bool h_valid = true, v_valid = true;
            if (k.mode == 4) {
                h_valid = !(he & 0x8000);
                v_valid = !h_valid;
            }
            uint16_t apply = layer == 0 ? 0x2000 : 0x4000;
            // The entry replaces the scroll in steps of 8 pixels and the fine part stays: n = 1,
            // offset 16 and column 13 give 8 + 16 + 5 = 29.
            if (h_valid && (he & apply)) {
                if (k.mode == 6)
                    column = n * 16 + (he & 0x3F8) * 2 + (column & 15);
                else
                    column = n * 8 + (he & 0x3F8) + (column & 7);
            }
            if (v_valid && (ve & apply))
                row = line_used + (ve & 0x3FF);
        }
    }
    p.opaque = bg_fetch(k, layer, column & 1023, row & 1023, &p);
}

// While custom sprites exist, bit 15 of the direct line marks a column they own, and its 15-bit
// colour wins over the palette.
uint16_t obj_color(const ppu_state *ppu, layer_key e, int x)
{
    if (ppu->custom_sprite_count) {
        uint16_t d = ppu->direct_line[x + PPU_LINE_ORIGIN];
        if (d & 0x8000)
            return d & 0x7FFF;
    }
    return ppu->cgram[e & 0xFF];
}

// Front-most opaque layer of a screen at column x (5 when none) and its
// colour; in Mode 7 also its key, when asked for.
int pixel_layer(const ppu_state *ppu, const uint16_t *vram, row_cache *rows, int c, int x,
                int line, int screen, uint16_t *color, layer_key *key = nullptr)
{
    column_ctx k;
    k.rows = rows;
    k.ppu = ppu;
    k.vram = vram;
    k.c = c;
    k.mode = bg_mode(ppu);
    k.x = x;
    k.line = line;
    k.screen = screen;
    // The context is otherwise uninitialised; the remaining fields of a bg_pixel are read only
    // after fetch_layer has run.
    for (auto &b : k.bg)
        b.fetched = false;
    const step_list &steps = kSteps[c];
    bool considered[5];
    for (int l = 0; l < 5; l++) {
        considered[l] = layer_on(ppu, l, screen) &&
                        !(layer_windowed(ppu, l, screen) && ppu_window_test(ppu, l, x));
    }
    for (int i = 0; i < steps.n; i++) {
        int layer = steps.s[i] >> 2, prio = steps.s[i] & 3;
        if (!considered[layer])
            continue;
        if (layer == 4) {
            layer_key e = ppu->obj_line.e[x + PPU_LINE_ORIGIN];
            // ppu_draw_obj_line puts the priority in bits 14-15 and sets bit 13, so priority 3
            // shows as 14 in the top four bits.
            if ((e >> 12) != unsigned(prio * 4 + 2))
                continue;
            *color = obj_color(ppu, e, x);
            if (key)
                *key = e;
            // Sprite palettes 0-3 end at colour 191 and return 6, which the caller keeps out of
            // colour math; palettes 4-7 return 4.
            return (e & 0xFF) < 192 ? 6 : 4;
        }
        if (!kBpp[c][layer])
            continue;
        if (!k.bg[layer].fetched)
            fetch_layer(k, layer);
        const bg_pixel &p = k.bg[layer];
        if (!p.opaque)
            continue;
        if (!(k.mode == 7 && layer == 0) && p.priority != prio)
            continue;
        *color = p.color;
        if (key)
            *key = p.key;
        return layer;
    }
    *color = ppu->cgram[0];
    if (key)
        *key = static_cast<layer_key>(PPU_BACKDROP_KEY);
    // 5 is also the backdrop's bit number in CGADSUB, which the caller tests by shifting with the
    // returned layer.
    return 5;
}

} // namespace

void ppu_render::mode7_line_origin(ppu_state *ppu, int line)
{
    int y = line;
    if ((ppu->r.mosaic & 1) && mosaic_size(ppu) > 1)
        y = y - (y - 1) % mosaic_size(ppu);
    mode7_line_start(ppu, y, &ppu->m7_x0, &ppu->m7_y0);
}

extern "C" void ppu_draw_line_pixels(ppu_state *ppu, int line)
{
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ppu->out_pixels) +
                                                 static_cast<ptrdiff_t>(line - 1) * ppu->out_pitch);
    // Moves column 0 past the left draw margin so that negative columns index into the row; the
    // left view margin must not exceed the draw margin.
    uint32_t *out = row + ppu->ws_draw_left;
    const int left = -ppu->ws_view_left, right = 256 + ppu->ws_view_right;
    if (ppu->r.inidisp & 0x80) {
        for (int x = left; x < right; x++)
            out[x] = 0;
        return;
    }
    const ppu_regs &r = ppu->r;
    const int mode = bg_mode(ppu);
    int c = mode;
    if (mode == 1 && (r.bgmode & 8))
        c = 8;
    else if (mode == 7 && (r.setini & 0x40))
        c = 9;
    if (mode == 7)
        mode7_line_origin(ppu, line);
    const uint16_t *vram = vram_of(ppu);
    const uint8_t *table = ppu->brightness_table;
    const unsigned black_mode = r.cgwsel >> 6, math_mode = (r.cgwsel >> 4) & 3;
    // The two screens read different columns in hi-res modes: one cache each.
    row_cache main_rows[4] = {}, sub_rows[4] = {};
    // A Mode 7 line leaves its main-screen keys behind as the layer renderer
    // does: the HD Mode 7 capture takes its sprites and colour math from them.
    layer_key *keys = nullptr;
    if (mode == 7) {
        fill_backdrop(ppu, &ppu->main_line);
        keys = ppu->main_line.e + PPU_LINE_ORIGIN;
    }
    for (int x = left; x < right; x++) {
        uint16_t mc;
        int layer = pixel_layer(ppu, vram, main_rows, c, x, line, 0, &mc, keys ? keys + x : nullptr);
        bool w = ppu_window_test(ppu, 5, x) != 0;
        // Mode 1 blacks out columns outside the colour window, 2 those inside, 3 all of them.
        // math_mode blocks the math by the same scheme.
        bool black = black_mode == 3 || (black_mode == 2 && w) || (black_mode == 1 && !w);
        if (black)
            mc = 0;
        bool math = layer != 6 && ((r.cgadsub >> layer) & 1) &&
                    !(math_mode == 3 || (math_mode == 2 && w) || (math_mode == 1 && !w));
        int cr = mc & 31, cg = (mc >> 5) & 31, cb = (mc >> 10) & 31;
        if (math) {
            uint16_t sc = 0;
            bool sub_backdrop = true;
            if (r.cgwsel & 2)
                sub_backdrop = pixel_layer(ppu, vram, sub_rows, c, x, line, 1, &sc) == 5;
            // The fixed colour also stands in where the sub screen shows only its backdrop.
            uint16_t o = (!(r.cgwsel & 2) || sub_backdrop) ? r.fixed_color : sc;
            int orr = o & 31, og = (o >> 5) & 31, ob = (o >> 10) & 31;
            if (r.cgadsub & 0x80) {
                cr -= orr;
                cg -= og;
                cb -= ob;
            } else {
                cr += orr;
                cg += og;
                cb += ob;
            }
            // No halving for a blacked-out pixel, nor where the fixed colour replaced an empty sub
            // screen. It must come before the clamp: 31 + 31 halves to 31, but clamping first
            // would give 15.
            if ((r.cgadsub & 0x40) && !black && (!(r.cgwsel & 2) || !sub_backdrop)) {
                cr >>= 1;
                cg >>= 1;
                cb >>= 1;
            }
            cr = cr < 0 ? 0 : cr > 31 ? 31 : cr;
            cg = cg < 0 ? 0 : cg > 31 ? 31 : cg;
            cb = cb < 0 ? 0 : cb > 31 ? 31 : cb;
        }
        out[x] = pixel_of(table, unsigned(cr), unsigned(cg), unsigned(cb));
    }
}
