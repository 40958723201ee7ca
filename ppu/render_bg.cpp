// Background layers of the layer renderer: each BG of the current mode
// drawn into a screen line with two priority keys, and the sprites brought in.
#include <algorithm>
#include <cstring>

#include "ppu/hdm7/hdm7.h"
#include "ppu/render_internal.h"

using namespace ppu_render;

namespace {

// Where a layer takes its tilemap entries from the widescreen tilemap layer.
enum class wide_entries : int {
    none,              // the plain tilemap everywhere
    every_column,      // 8x8 tiles: every entry, on the screen too
    margins_by_origin, // 16x16 tiles: entries outside the screen columns,
                       // with the big tile's pixels placed by the layer's origin
    margins_only,      // offset-per-tile: entries outside the screen columns alone
};

struct bg_ctx {
    const ppu_state *ppu;
    const uint16_t *vram;
    layer_key *dst; // entry of screen column 0
    int layer;
    uint16_t hi, lo;
    unsigned base;
    int tile;
    // Tilemap row of the current y: word address and the right-screen step.
    unsigned map_row;
    unsigned map_right;
    // Which tilemap entries come from the widescreen layer; the BG y and
    // scroll the layer is given.
    wide_entries wide;
    int wide_y;
    int hofs;
    // Big tiles placed by the wide layer: its column origin, and the row
    // inside the tile it gives this line (-1: the plane's own row).
    int wide_x0;
    int wide_ty;
};

inline void set_map_row(bg_ctx &c, int y)
{
    uint8_t sc = c.ppu->r.bgsc[c.layer];
    int shift = c.tile == 16 ? 4 : 3;
    y &= 1023;
    unsigned addr = (sc & 0xFCu) << 8;
    addr += ((y >> shift) & 31) * 32;
    if ((sc & 2) && ((y >> (shift + 5)) & 1))
        addr += (sc & 1) ? 2048 : 1024;
    c.map_row = addr;
    c.map_right = (sc & 1) ? 1024 : 0;
}

template <int BPP> inline unsigned palette_offset(uint16_t entry)
{
    unsigned pal = (entry >> 10) & 7;
    return BPP == 2 ? pal * 4 : BPP == 4 ? pal * 16 : 0;
}

// The character row under plane position (x, y), which screen column col
// shows: returns false for an all-transparent row, else the 8 pixels, the
// key, the flip and where col's pixel sits in the row before flipping.
template <int BPP>
inline bool fetch_row(const bg_ctx &c, int col, int x, int y, uint8_t px[8], uint16_t *key, bool *hflip,
                      int *first)
{
    x &= 1023;
    y &= 1023;
    int shift = c.tile == 16 ? 4 : 3;
    unsigned addr_map = c.map_row + ((x >> shift) & 31) + (((x >> (shift + 5)) & 1) ? c.map_right : 0);
    uint16_t entry = c.vram[addr_map & 0x7FFF];
    int ty = y & (c.tile - 1), tx = x & (c.tile - 1);
    if (c.wide != wide_entries::none && (c.wide == wide_entries::every_column || col < 0 || col >= 256)) {
        if (c.wide == wide_entries::margins_by_origin) {
            // Big tiles are placed by the wide layer's own origin: the tile
            // asked for and the pixel taken from it both follow from col in
            // that frame (a tile found in the scroll's frame is a neighbour
            // wherever origin and scroll differ mod 16).
            const int wx = col + c.wide_x0;
            if (wx >= 0)
                tx = wx & 15;
            if (c.wide_ty >= 0)
                ty = c.wide_ty;
        }
        entry = ppu_wide_map_fetch(c.layer, col - tx, c.wide_y, c.hofs,
                                   static_cast<uint16_t>(addr_map & 0x7FFF), entry);
    }
    *first = tx & 7;
    bool hf = (entry & 0x4000) != 0, vf = (entry & 0x8000) != 0;
    if (vf)
        ty = c.tile - 1 - ty;
    if (hf)
        tx = c.tile - 1 - tx;
    unsigned t = entry & 0x3FF;
    if (c.tile == 16)
        t = (t + (tx >= 8 ? 1 : 0) + (ty >= 8 ? 16 : 0)) & 0x3FF;
    unsigned addr = c.base + t * (BPP * 4) + (ty & 7);
    if (!decode_row<BPP>(c.vram, addr, px))
        return false;
    *key = static_cast<uint16_t>(((entry & 0x2000) ? c.hi : c.lo) + palette_offset<BPP>(entry));
    *hflip = hf;
    return true;
}

// n columns from col, plane x .. x + n - 1 inside one 8-pixel chunk.
// A character row of eight pixels, mirrored (horizontal flip).
inline void flip_row(uint8_t px[8])
{
    uint64_t v;
    std::memcpy(&v, px, 8);
    v = __builtin_bswap64(v);
    std::memcpy(px, &v, 8);
}

template <int BPP> inline void draw_chunk(const bg_ctx &c, int col, int n, int x, int y)
{
    uint8_t px[8];
    uint16_t key;
    bool hf;
    int first;
    if (!fetch_row<BPP>(c, col, x, y, px, &key, &hf, &first))
        return;
    if (hf)
        flip_row(px);
    const uint8_t *q = px + first;
    layer_key *d = c.dst + col;
    for (int i = 0; i < n; i++) {
        unsigned p = q[i];
        if (p && d[i] < key)
            d[i] = static_cast<layer_key>(key + p);
    }
}

// One pixel filling n columns from col (a mosaic block whose first column,
// the one its pixel is fetched for, is start).
template <int BPP> inline void draw_block(const bg_ctx &c, int col, int n, int start, int x, int y)
{
    uint8_t px[8];
    uint16_t key;
    bool hf;
    int k;
    if (!fetch_row<BPP>(c, start, x, y, px, &key, &hf, &k))
        return;
    unsigned p = px[hf ? 7 - k : k];
    if (!p)
        return;
    layer_key *d = c.dst + col;
    for (int i = 0; i < n; i++)
        if (d[i] < key)
            d[i] = static_cast<layer_key>(key + p);
}

// How many of the n columns from col one fetch may draw while big tiles take
// their margin pixels from the wide layer: a run stays on one side of each
// screen edge and of the big map's left edge, and inside one 8-pixel half of
// the wide layer's tile.
inline int origin_run(const bg_ctx &c, int col, int n)
{
    if (col >= 0 && col < 256)
        return std::min(n, 256 - col);
    if (col < 0)
        n = std::min(n, -col);
    const int wx = col + c.wide_x0;
    return wx >= 0 ? std::min(n, 8 - (wx & 7)) : std::min(n, -wx);
}

// The eight colour indices of the 4 bpp character row under plane position
// (x, y) of the current map row, in plane order (flip applied), and its
// tile's palette: px[k] is the pixel at plane x (x & ~7) + k.
void bg4_row(const bg_ctx &c, int x, int y, uint8_t px[8], unsigned *palette)
{
    x &= 1023;
    y &= 1023;
    int shift = c.tile == 16 ? 4 : 3;
    unsigned addr_map = c.map_row + ((x >> shift) & 31) + (((x >> (shift + 5)) & 1) ? c.map_right : 0);
    uint16_t entry = c.vram[addr_map & 0x7FFF];
    *palette = (entry >> 10) & 7;
    int ty = y & (c.tile - 1), tx = x & (c.tile - 1);
    if (entry & 0x8000)
        ty = c.tile - 1 - ty;
    if (entry & 0x4000)
        tx = c.tile - 1 - tx;
    unsigned t = entry & 0x3FF;
    if (c.tile == 16)
        t = (t + (tx >= 8 ? 1 : 0) + (ty >= 8 ? 16 : 0)) & 0x3FF;
    if (!decode_row<4>(c.vram, c.base + t * 16 + (ty & 7), px)) {
        std::memset(px, 0, 8);
        return;
    }
    if (entry & 0x4000)
        flip_row(px);
}

// Columns a .. b - 1 of a capture table row from plane x = column + shift;
// each character row is decoded once.
template <class Put> void bg4_columns(const bg_ctx &c, int a, int b, int shift, int y, Put put)
{
    uint8_t px[8];
    unsigned palette = 0;
    int chunk = -1;
    for (int col = a; col < b; col++) {
        const int x = (col + shift) & 1023;
        if ((x >> 3) != chunk) {
            chunk = x >> 3;
            bg4_row(c, x, y, px, &palette);
        }
        put(col, px[x & 7], palette);
    }
}

bool begin_layer(const ppu_state *ppu, line_buffer *target, int line, int screen, int layer,
                 uint16_t hi, uint16_t lo, bg_ctx *c, span_list *spans)
{
    if (!layer_on(ppu, layer, screen))
        return false;
    layer_spans(ppu, layer, line, screen, spans);
    ppu_spans_clip_to_region(spans, ppu, layer, line);
    c->ppu = ppu;
    c->vram = vram_of(ppu);
    c->dst = target->e + PPU_LINE_ORIGIN;
    c->layer = layer;
    c->hi = hi;
    c->lo = lo;
    c->base = char_base(ppu, layer);
    c->tile = (ppu->r.bgmode >> (4 + layer)) & 1 ? 16 : 8;
    c->wide = wide_entries::none;
    c->wide_y = 0;
    c->hofs = ppu->r.hofs[layer];
    c->wide_x0 = 0;
    c->wide_ty = -1;
    return true;
}

template <int BPP>
void draw_bg(const ppu_state *ppu, line_buffer *target, int line, int screen, int layer,
             uint16_t hi, uint16_t lo, bool mosaic)
{
    bg_ctx c;
    span_list spans;
    if (!begin_layer(ppu, target, line, screen, layer, hi, lo, &c, &spans))
        return;
    if (!mosaic && c.tile == 8 && BPP != 8) {
        // HUD parts stick to the frame edges; else the margins may show the
        // layer shifted. BG3's top HUD only goes to the screen line itself.
        bool hud;
        if (BPP == 2)
            hud = layer == 2 && target == (screen ? &ppu->sub_line : &ppu->main_line) &&
                  bg3_top_spans(ppu, line, &spans);
        else
            hud = ppu_bg_hud_spans(ppu, layer, line, &spans) != 0;
        if (!hud)
            margin_shift_spans(ppu, layer, &spans);
    }
    if (BPP == 4 && c.tile == 8)
        crop_for_margin_hook(ppu, layer, &spans);
    int hofs = ppu->r.hofs[layer];
    int y = (mosaic ? ppu->mosaic_table[line & 255] : line) + ppu->r.vofs[layer];
    // 4 bpp layers take every 8x8 entry through the widescreen tilemap; big
    // tiles of 2 and 4 bpp layers only their margin columns.
    if ((BPP == 4 || (BPP == 2 && c.tile == 16)) && ppu_wide_map_active(layer) && !ppu_thread_suppress) {
        c.wide_y = y;
        if (c.tile == 8) {
            c.wide = wide_entries::every_column;
        } else {
            c.wide = wide_entries::margins_by_origin;
            c.wide_x0 = ppu_wide_map_origin_x(layer);
            const int wy = ppu_wide_map_origin_y(layer) + ((y - ppu_wide_map_y_ref(layer)) & 1023);
            c.wide_ty = wy >= 0 ? (wy & 15) : -1;
        }
    }
    int size = mosaic_size(ppu);
    set_map_row(c, y);
    for (int s = 0; s < spans.count; s++) {
        if ((spans.inside >> s) & 1)
            continue;
        int a = spans.bound[s], b = spans.bound[s + 1];
        int col = a;
        while (col < b) {
            if (mosaic) {
                int start = mosaic_block(ppu, col);
                int n = std::min(start + size, b) - col;
                draw_block<BPP>(c, col, n, start, start + hofs, y);
                col += n;
            } else {
                int x = col + hofs + spans.shift[s];
                int n = std::min(8 - (x & 7), b - col);
                if (c.wide == wide_entries::margins_by_origin)
                    n = origin_run(c, col, n);
                draw_chunk<BPP>(c, col, n, x, y);
                col += n;
            }
        }
    }
}

// Mode 2: each 8-pixel tile column may take its scroll from BG3's tilemap.
void draw_bg_opt(ppu_state *ppu, line_buffer *target, int line, int screen, int layer,
                 uint16_t hi, uint16_t lo)
{
    // The capture rows are cleared first: a layer off this line leaves
    // them empty, not holding the previous frame's pixels.
    bg_pixel_capture_tables &cap = ppu->bg_pixel_capture;
    const bool capture = !screen && cap.selector && line >= 1 && line <= 224 && layer <= 1;
    const bool to_a = capture && cap.selector == layer + 1, to_b = capture && layer == 0;
    if (to_a)
        std::memset(cap.table_a[line - 1], 0, 256);
    if (to_b)
        std::memset(cap.table_b[line - 1], 0, 256);
    bg_ctx c;
    span_list spans;
    if (!begin_layer(ppu, target, line, screen, layer, hi, lo, &c, &spans))
        return;
    ppu_bg_hud_spans(ppu, layer, line, &spans);
    crop_for_margin_hook(ppu, layer, &spans);
    const int own_h = ppu->r.hofs[layer], own_v = ppu->r.vofs[layer];
    const int fine = own_h & 7;
    const bool big3 = (ppu->r.bgmode & 0x40) != 0;
    const int tile3 = big3 ? 16 : 8, wrap3 = big3 ? 1024 : 512;
    const uint16_t apply = layer == 0 ? 0x2000 : 0x4000;
    const int map_h = (ppu->r.bgsc[layer] & 2 ? 64 : 32) * c.tile;
    const bool wide = ppu_wide_map_active(layer) && !ppu_thread_suppress;
    for (int s = 0; s < spans.count; s++) {
        if ((spans.inside >> s) & 1)
            continue;
        int a = spans.bound[s], b = spans.bound[s + 1];
        int col = a;
        while (col < b) {
            int sc = col + spans.shift[s];
            int n_tile = (sc + fine) >> 3; // floor
            int tile_start = n_tile * 8 - fine;
            int h = own_h, v = own_v;
            if (n_tile > 0) {
                // BG3's fine scroll does not move the entry columns: tile
                // column n reads entry n - 1 counted from BG3HOFS / 8.
                int bx = ((ppu->r.hofs[2] & ~7) + tile_start - 1) & (wrap3 - 1);
                uint16_t he = tilemap_entry(ppu, c.vram, 2, bx, ppu->r.vofs[2], tile3, tile3);
                uint16_t ve = tilemap_entry(ppu, c.vram, 2, bx, ppu->r.vofs[2] + 8, tile3, tile3);
                if (he & apply)
                    h = (he & 0x3F8) | fine;
                if (ve & apply)
                    v = ((ve & 0x3FF) + 1) & (map_h - 1);
            }
            int n = std::min(tile_start + 8 - sc, b - col);
            set_map_row(c, line + v);
            if (wide) {
                int d = (v - own_v) & (map_h - 1);
                if (d >= map_h / 2)
                    d -= map_h;
                c.wide = wide_entries::margins_only;
                c.wide_y = line + own_v + d;
            }
            draw_chunk<4>(c, col, n, sc + h, line + v);
            if (to_a || to_b)
                bg4_columns(c, std::max(col, 0), std::min(col + n, 256), spans.shift[s] + h, line + v,
                            [&](int k, unsigned index, unsigned palette) {
                                if (to_a)
                                    cap.table_a[line - 1][k] = static_cast<uint8_t>(index ? palette * 16 + index : 0);
                                if (to_b)
                                    cap.table_b[line - 1][k] = static_cast<uint8_t>(palette * 16);
                            });
            col += n;
        }
    }
}

// The 2 and 4 bpp layers of modes 0 and 1 with the title's fill policies:
// a layer that is repeated, mirrored, stretched, remapped or extended from a
// region is drawn on its own and merged back into the target line.
template <int BPP>
void draw_bg_policies(ppu_state *ppu, line_buffer *target, int line, int screen, int layer,
                      uint16_t hi, uint16_t lo, bool mosaic)
{
    if (!layer_on(ppu, layer, screen))
        return;
    const bool wrap = in_lines(ppu->ws_wrap_lines[layer], line);
    const bool stretch = in_lines(ppu->ws_stretch_lines[layer], line);
    const bool masked = ((ppu->ws_mirror_mask | ppu->ws_wrap_mask) >> layer) & 1;
    const int g = ppu_ws_remap_group(ppu, layer, line);
    const int r = ppu_ws_region_index(ppu, layer, line);
    int clip_left, clip_right;
    const bool extend = (g >= 0 || r >= 0) && !ppu_ws_region_clip(ppu, layer, line, &clip_left, &clip_right);
    if (!wrap && !stretch && !masked && !extend) {
        draw_bg<BPP>(ppu, target, line, screen, layer, hi, lo, mosaic);
        return;
    }
    // The layer alone, over every column a fill may read or the drawer write.
    line_buffer scratch;
    const int reach_left = std::min<int>(std::max(ppu->ws_view_left, ppu->ws_draw_left), PPU_LINE_ORIGIN);
    const int reach_right = std::min<int>(std::max(ppu->ws_view_right, ppu->ws_draw_right), PPU_LINE_ORIGIN);
    std::fill(scratch.e + PPU_LINE_ORIGIN - reach_left, scratch.e + PPU_LINE_ORIGIN + 256 + reach_right,
              static_cast<layer_key>(PPU_BACKDROP_KEY));
    draw_bg<BPP>(ppu, &scratch, line, screen, layer, hi, lo, mosaic);
    if (g >= 0) {
        const ppu_ws_remap &m = ppu->ws_remap_groups[g][layer];
        ppu_ws_remap_segments(ppu, target, &scratch, m.segments, m.count);
    } else if (r >= 0) {
        const ppu_ws_fill_region &f = ppu->ws_fill_regions[r][layer];
        ppu_ws_region_fill(ppu, target, &scratch, f.x0, f.x1, region_scroll(ppu, r, layer),
                           (ppu->ws_fill_clip_mask[r] >> layer) & 1, f.period);
    } else if (stretch) {
        ppu_ws_stretch(ppu, target, &scratch);
    } else {
        const bool repeat = wrap || ((ppu->ws_wrap_mask >> layer) & 1);
        ppu_ws_wrap_or_mirror(ppu, target, &scratch, repeat, wrap);
    }
}

} // namespace

// Sprites into a screen line: copied (modes 0-3, before the BGs) or merged
// over Mode 7.
void ppu_merge_obj_line(ppu_state *ppu, int line, int screen, bool copy)
{
    if (!layer_on(ppu, 4, screen))
        return;
    span_list spans;
    if (layer_windowed(ppu, 4, screen)) {
        ppu_window_spans(&spans, ppu, 4, line, ppu->ws_view_left, ppu->ws_view_right);
    } else {
        spans.count = 1;
        spans.inside = 0;
        spans.bound[0] = static_cast<int16_t>(-ppu->ws_view_left);
        spans.bound[1] = static_cast<int16_t>(256 + ppu->ws_view_right);
    }
    // HUD sprites reach into the hidden margin on their lines.
    if ((ppu->ws_hud_control & 0x80) && spans.count == 1 && !(spans.inside & 1) &&
        hud_conditions(ppu, line).obj) {
        spans.bound[0] = static_cast<int16_t>(-ppu->ws_draw_left);
        spans.bound[1] = static_cast<int16_t>(256 + ppu->ws_draw_right);
    }
    layer_key *dst = (screen ? ppu->sub_line.e : ppu->main_line.e) + PPU_LINE_ORIGIN;
    const layer_key *src = ppu->obj_line.e + PPU_LINE_ORIGIN;
    for (int s = 0; s < spans.count; s++) {
        if ((spans.inside >> s) & 1)
            continue;
        for (int x = spans.bound[s]; x < spans.bound[s + 1]; x++) {
            if (copy || dst[x] < src[x])
                dst[x] = src[x];
        }
    }
}

void ppu_draw_mode7_layer(ppu_state *ppu, line_buffer *target, int line, int screen,
                          uint16_t key);

void ppu_draw_screen_layers(ppu_state *ppu, int line, int screen)
{
    int mode = bg_mode(ppu);
    if (mode <= 3 && ppu->obj_present)
        ppu_merge_obj_line(ppu, line, screen, true);
    // Each BG draws into its target line (its capture line while a title
    // captures it), then merges back into the screen.
    auto bg = [&](int layer, auto draw) {
        line_buffer *t = ppu_layer_target_line(ppu, line, screen, layer);
        draw(t);
        ppu_merge_capture_line(ppu, line, screen, layer, t);
    };
    switch (mode) {
    case 0:
        bg(0, [&](line_buffer *t) { draw_bg_policies<2>(ppu, t, line, screen, 0, 0xC000, 0x8000, layer_mosaic(ppu, 0)); });
        bg(1, [&](line_buffer *t) { draw_bg_policies<2>(ppu, t, line, screen, 1, 0xB120, 0x7120, layer_mosaic(ppu, 1)); });
        bg(2, [&](line_buffer *t) { draw_bg_policies<2>(ppu, t, line, screen, 2, 0x3240, 0x1240, layer_mosaic(ppu, 2)); });
        bg(3, [&](line_buffer *t) { draw_bg_policies<2>(ppu, t, line, screen, 3, 0x3160, 0x1160, layer_mosaic(ppu, 3)); });
        break;
    case 1:
        if (ppu->bg_pixel_capture.selector) {
            ppu_bg_pixel_capture(ppu, line, screen, 0);
            ppu_bg_pixel_capture(ppu, line, screen, 1);
        }
        bg(0, [&](line_buffer *t) { draw_bg_policies<4>(ppu, t, line, screen, 0, 0xC000, 0x8000, layer_mosaic(ppu, 0)); });
        bg(1, [&](line_buffer *t) { draw_bg_policies<4>(ppu, t, line, screen, 1, 0xB100, 0x7100, layer_mosaic(ppu, 1)); });
        bg(2, [&](line_buffer *t) {
            draw_bg_policies<2>(ppu, t, line, screen, 2, (ppu->r.bgmode & 8) ? 0xF200 : 0x3200, 0x1200,
                       layer_mosaic(ppu, 2));
        });
        break;
    case 2:
        bg(0, [&](line_buffer *t) { draw_bg_opt(ppu, t, line, screen, 0, 0xC000, 0x4000); });
        bg(1, [&](line_buffer *t) { draw_bg_opt(ppu, t, line, screen, 1, 0x8100, 0x1100); });
        break;
    case 3:
        bg(0, [&](line_buffer *t) { draw_bg<8>(ppu, t, line, screen, 0, 0xC000, 0x4000, false); });
        bg(1, [&](line_buffer *t) { draw_bg<4>(ppu, t, line, screen, 1, 0x8100, 0x1100, false); });
        break;
    default:
        bg(0, [&](line_buffer *t) { ppu_draw_mode7_layer(ppu, t, line, screen, 0x5000); });
        if (ppu->obj_present)
            ppu_merge_obj_line(ppu, line, screen, false);
        break;
    }
}

extern "C" void ppu_bg_pixel_capture(ppu_state *ppu, int line, int screen, int layer)
{
    bg_pixel_capture_tables &cap = ppu->bg_pixel_capture;
    if (screen || line < 1 || line > 224 || layer < 0 || layer > 1)
        return;
    const bool to_a = cap.selector == layer + 1, to_b = cap.selector && layer == 0;
    if (to_a)
        std::memset(cap.table_a[line - 1], 0, 256);
    if (to_b)
        std::memset(cap.table_b[line - 1], 0, 256);
    if (!to_a && !to_b)
        return;
    bg_ctx c;
    span_list spans;
    if (!begin_layer(ppu, &ppu->main_line, line, 0, layer, 0, 0, &c, &spans))
        return;
    const int y = line + ppu->r.vofs[layer];
    set_map_row(c, y);
    for (int s = 0; s < spans.count; s++) {
        if ((spans.inside >> s) & 1)
            continue;
        int a = std::max<int>(spans.bound[s], 0), b = std::min<int>(spans.bound[s + 1], 256);
        bg4_columns(c, a, b, ppu->r.hofs[layer] + spans.shift[s], y, [&](int col, unsigned index, unsigned palette) {
            if (to_a && index)
                cap.table_a[line - 1][col] = static_cast<uint8_t>(palette * 16 + index);
            if (to_b)
                cap.table_b[line - 1][col] = static_cast<uint8_t>(palette * 16);
        });
    }
}
