// Sprites: evaluation of OAM for a line, the 32-sprite and 34-tile limits,
// drawing into the sprite line, the title's custom sprites, and the motion
// history behind parked-sprite hiding.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ppu/render_internal.h"

using namespace ppu_render;

namespace {

const uint8_t kSmall[8] = {8, 8, 8, 16, 16, 32, 16, 16};
const uint8_t kLarge[8] = {16, 32, 64, 32, 64, 64, 32, 32};

inline bool bit128(const uint8_t mask[16], int s) { return (mask[s >> 3] >> (s & 7)) & 1; }

inline unsigned high_bits(const ppu_state *ppu, int s)
{
    return (ppu->oam_high[s >> 2] >> ((s & 3) * 2)) & 3;
}

inline int obj_size(const ppu_state *ppu, int s)
{
    int sel = ppu->r.obsel >> 5;
    return (high_bits(ppu, s) & 2) ? kLarge[sel] : kSmall[sel];
}

// The low n bits set, for n from any int (none below 0, all from 64).
inline uint64_t bits_below(int n)
{
    return n <= 0 ? 0 : n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

// The sprites on one line, one bit each, by a branch-free pass over OAM.
void scan_line(const ppu_state *ppu, int line, unsigned small_rows, unsigned large_rows, uint64_t out[2])
{
    for (int w = 0; w < 2; w++) {
        uint64_t bits = 0;
        for (int k = 0; k < 16; k++) {
            const unsigned high = ppu->oam_high[w * 16 + k];
            for (int q = 0; q < 4; q++) {
                const int j = k * 4 + q;
                const unsigned y = ppu->oam[(w * 64 + j) * 2] >> 8;
                const unsigned rows = (high >> (q * 2 + 1)) & 1 ? large_rows : small_rows;
                bits |= uint64_t(((static_cast<unsigned>(line) - y) & 255) < rows) << j;
            }
        }
        out[w] = bits;
    }
}

// The sprites on every line for one OAM and pair of heights. OAM rarely
// changes between drawn lines (the CPU writes it in blanking), so a line
// that finds OAM as the line before left it reads the table, which is
// built from the sprites' rows once for that OAM.
struct line_table {
    uint16_t oam[256];
    uint8_t oam_high[32];
    unsigned small_rows, large_rows;
    bool seen;  // oam, oam_high and the heights hold the last line's
    bool built; // lines holds the sprites of that OAM
    uint64_t lines[256][2];
};
thread_local line_table t_lines;

void sprites_on_line(const ppu_state *ppu, int line, unsigned small_rows, unsigned large_rows, uint64_t out[2])
{
    line_table &t = t_lines;
    if (!t.seen || t.small_rows != small_rows || t.large_rows != large_rows ||
        std::memcmp(t.oam, ppu->oam, sizeof t.oam) != 0 || std::memcmp(t.oam_high, ppu->oam_high, sizeof t.oam_high) != 0) {
        std::memcpy(t.oam, ppu->oam, sizeof t.oam);
        std::memcpy(t.oam_high, ppu->oam_high, sizeof t.oam_high);
        t.small_rows = small_rows;
        t.large_rows = large_rows;
        t.seen = true;
        t.built = false;
        scan_line(ppu, line, small_rows, large_rows, out);
        return;
    }
    if (!t.built) {
        std::memset(t.lines, 0, sizeof t.lines);
        for (int s = 0; s < 128; s++) {
            const unsigned y = t.oam[s * 2] >> 8;
            const unsigned rows = (high_bits(ppu, s) & 2) ? large_rows : small_rows;
            for (unsigned r = 0; r < rows; r++)
                t.lines[(y + r) & 255][s >> 6] |= uint64_t(1) << (s & 63);
        }
        t.built = true;
    }
    out[0] = t.lines[line & 255][0];
    out[1] = t.lines[line & 255][1];
}

bool edge_clip_switch()
{
    static int cached = -1;
    if (cached < 0) {
        const char *v = std::getenv("VENDREL_WS_OBJ_EDGE_CLIP");
        cached = !(v && *v && v[0] == '0');
    }
    return cached != 0;
}

bool motion_exempt(const ppu_state *ppu, int s)
{
    return ppu->obj_motion_exempt && ppu->obj_motion[s].counter != 0;
}

} // namespace

extern "C" int ppu_obj_x(const ppu_state *ppu, int s)
{
    int x9 = (ppu->oam[s * 2] & 0xFF) | ((high_bits(ppu, s) & 1) << 8);
    if (ppu->wide_obj_x_enable && bit128(ppu->wide_obj_x_valid, s) &&
        (ppu->wide_obj_x[s] & 0x1FF) == x9)
        return ppu->wide_obj_x[s];
    if (x9 < 256)
        return x9;
    // A sprite whose wrapped position reaches the screen (x9 above 448 for
    // the largest size) stays at the left edge however wide the margin.
    int reach = ppu->ws_view_right < 192 ? ppu->ws_view_right : 192;
    if (x9 < 256 + reach &&
        (ppu->ws_obj_right_select == 0 || bit128(ppu->ws_obj_right_mask, s)))
        return x9;
    return x9 - 512;
}

extern "C" int ppu_draw_obj_line(ppu_state *ppu, int line)
{
    const bool no_limits = (ppu->render_flags & PPU_RENDER_NO_SPRITE_LIMITS) != 0;
    const bool interlace = (ppu->r.setini & 2) != 0;
    // Without an output nothing reads the sprite line: only the range and
    // time limits' flags, which the guest reads back, are worked out.
    const bool keys = ppu->out_pixels != nullptr;
    if (ppu->custom_sprite_count && keys) {
        std::fill(ppu->direct_line, ppu->direct_line + PPU_LINE_ENTRIES, uint16_t(0));
        std::fill(ppu->depth_line, ppu->depth_line + PPU_LINE_ENTRIES, ~uint64_t(0));
    }
    const int first = (ppu->r.oamaddh & 0x80) ? (ppu->r.oamaddl & 0xFE) >> 1 : 0;
    // HUD sprites of an enabled HUD reach over the draw margins.
    const bool hud_enable = (ppu->ws_hud_control & 0x80) != 0;
    uint8_t list[128];
    int xs[128], hud_xs[128];
    uint8_t huds[128];
    int added = 0, counted = 0;
    // The line test for every sprite, with the two sizes of this OBSEL
    // looked up once: most sprites are not on the line.
    const int sel = ppu->r.obsel >> 5;
    const unsigned small_rows = interlace ? kSmall[sel] / 2 : kSmall[sel];
    const unsigned large_rows = interlace ? kLarge[sel] / 2 : kLarge[sel];
    uint64_t on_line[2];
    sprites_on_line(ppu, line, small_rows, large_rows, on_line);
    uint8_t order[128];
    int candidates = 0;
    for (int pass = 0; pass < 2; pass++) {
        const int lo = pass ? 0 : first, hi = pass ? first : 128;
        for (int w = 0; w < 2; w++) {
            uint64_t bits = on_line[w] & bits_below(hi - w * 64) & ~bits_below(lo - w * 64);
            for (; bits; bits &= bits - 1)
                order[candidates++] = static_cast<uint8_t>(w * 64 + __builtin_ctzll(bits));
        }
    }
    for (int i = 0; i < candidates; i++) {
        const int s = order[i];
        const int y = ppu->oam[s * 2] >> 8;
        const bool large = (high_bits(ppu, s) & 2) != 0;
        int h = large ? kLarge[sel] : kSmall[sel];
        int x = ppu_obj_x(ppu, s);
        bool counts = x + h >= 1 && x <= 255;
        const bool hud = hud_sprite(ppu, s, y);
        const int m = hud && hud_enable ? ppu->ws_draw_left : ppu->ws_view_left;
        if (ppu->ws_obj_park_hide && x < 0 && x + h < 1 && -m < x + h &&
            !bit128(ppu->ws_obj_exempt_mask, s) && !motion_exempt(ppu, s))
            continue;
        const int hx = hud ? ppu_obj_hud_x(ppu, s, y, x) : x;
        if (!(-m < hx + h))
            continue;
        if (counts && !no_limits) {
            if (counted == 32) {
                ppu->range_over = 1;
                if (ppu->ws_margin == 0)
                    break;
                continue;
            }
        }
        if (counts)
            counted++;
        list[added] = static_cast<uint8_t>(s);
        xs[added] = x;
        hud_xs[added] = hx;
        huds[added] = hud;
        added++;
    }

    const uint16_t *vram = vram_of(ppu);
    layer_key *dst = ppu->obj_line.e + PPU_LINE_ORIGIN;
    // The title's OBJ fill region keeps other sprites inside its columns.
    int region_left = -PPU_LINE_ORIGIN, region_right = PPU_LINE_ENTRIES - PPU_LINE_ORIGIN;
    const bool region = ppu_ws_region_clip(ppu, 4, line, &region_left, &region_right) != 0;
    const bool clip_switch = edge_clip_switch();
    // The title's OBJ capture: sprites of its range on its rows.
    const ppu_layer_capture &cap = ppu->layer_capture[PPU_CAPTURE_OBJ];
    const bool capturing = ppu_capture_active(ppu, PPU_CAPTURE_OBJ, line + 1) != 0;
    const bool cap_hide = (cap.flags & PPU_CAPTURE_HIDE) != 0;
    layer_key *cap_line = ppu->capture_line[PPU_CAPTURE_OBJ].e + PPU_LINE_ORIGIN;
    int tiles = 0;
    bool drawn = false;
    bool stop = false;
    for (int k = added - 1; k >= 0 && !stop; k--) {
        int s = list[k], x = xs[k], hx = hud_xs[k];
        const bool wide = huds[k] && hud_enable;
        const int m = wide ? ppu->ws_draw_left : ppu->ws_view_left;
        const int right = 256 + (wide ? ppu->ws_draw_right : ppu->ws_view_right);
        const int clip_a = region && !huds[k] ? region_left : -PPU_LINE_ORIGIN;
        const int clip_b = region && !huds[k] ? region_right : PPU_LINE_ENTRIES - PPU_LINE_ORIGIN;
        int y = ppu->oam[s * 2] >> 8;
        uint16_t attr_word = ppu->oam[s * 2 + 1];
        unsigned tile = attr_word & 0xFF, attr = attr_word >> 8;
        int h = obj_size(ppu, s);
        int r = (line - y) & 255;
        if (interlace)
            r = r * 2 + (ppu->interlace_field == 0 ? 1 : 0);
        if (attr & 0x80)
            r = h - 1 - r;
        unsigned base = (ppu->r.obsel & 7) * 8192u;
        if (attr & 1)
            base += (((ppu->r.obsel >> 3) & 3) + 1) * 4096u;
        unsigned pal = (attr >> 1) & 7;
        unsigned prio = (attr >> 4) & 3;
        uint16_t key = static_cast<uint16_t>((prio << 14) | 0x2000 | ((pal >= 4 ? 4u : 6u) << 8) |
                                             (128 + pal * 16));
        bool hflip = attr & 0x40;
        const bool captured = capturing && s - cap.first_sprite >= 0 && s - cap.first_sprite < cap.sprite_count;
        bool edge_clip = clip_switch && ppu->ws_obj_park_hide &&
                         !bit128(ppu->ws_obj_exempt_mask, s) && !motion_exempt(ppu, s);
        for (int off = 0; off < h; off += 8) {
            int cx = hx + off;
            if (!(-m - 8 < cx && cx < right))
                continue;
            // Only chunks that reach the screen columns use the tile budget,
            // so margins never change what the 256 columns show; a HUD
            // sprite counts where the game put it.
            if (x + off > -8 && x + off <= 255) {
                if (!no_limits && tiles == 34) {
                    ppu->time_over = 1;
                    if (ppu->ws_margin == 0) {
                        stop = true;
                        break;
                    }
                    continue;
                }
                tiles++;
            }
            if (!keys)
                continue;
            int column = hflip ? h - 8 - off : off;
            unsigned addr = base + (((tile >> 4) * 16 + (r >> 3) * 16 + (((tile & 15) + (column >> 3)) & 15)) * 16) +
                            (r & 7);
            uint8_t px[8];
            drawn = true;
            if (!decode_row<4>(vram, addr & 0x7FFF, px))
                continue;
            for (int i = 0; i < 8; i++) {
                unsigned p = px[hflip ? 7 - i : i];
                int X = cx + i;
                if (!p || (edge_clip && X < 0) || X < clip_a || X >= clip_b)
                    continue;
                if (captured && X >= cap.x0 && X < cap.x1) {
                    cap_line[X] = static_cast<layer_key>(key + p);
                    if (cap_hide)
                        continue;
                }
                dst[X] = static_cast<layer_key>(key + p);
                if (ppu->custom_sprite_count)
                    ppu->depth_line[X + PPU_LINE_ORIGIN] = uint64_t((s - first) & 127) << 32;
            }
        }
    }
    if (ppu->custom_sprite_count && keys &&
        ppu_draw_custom_sprites(ppu->custom_sprites, ppu->custom_sprite_count, line,
                                -PPU_LINE_ORIGIN, PPU_LINE_ENTRIES, first, ppu->obj_line.e,
                                ppu->direct_line, ppu->depth_line))
        drawn = true;
    return drawn ? 1 : 0;
}

extern "C" int ppu_draw_custom_sprites(const custom_sprite *list, uint64_t count, int line,
                                       int first_column, int entries, int first_sprite,
                                       layer_key *sprite_line, uint16_t *direct_line,
                                       uint64_t *depth_line)
{
    bool drawn = false;
    for (uint64_t i = 0; i < count; i++) {
        const custom_sprite &c = list[i];
        if (!c.pixels || c.order == 0 || c.priority > 3 || c.slot < 0 || c.stride < c.width)
            continue;
        if (line < c.y || line >= c.y + c.height)
            continue;
        const int16_t *row = c.pixels + static_cast<size_t>(line - c.y) * c.stride;
        uint64_t v = (uint64_t((c.slot - first_sprite) & 127) << 32) + c.order;
        uint16_t key = static_cast<uint16_t>(c.priority * 16384 + (c.color_math ? 0x24C0 : 0x2680));
        for (int j = 0; j < c.width; j++) {
            int e = c.x + j - first_column;
            if (e < 0 || e >= entries)
                continue;
            uint16_t p = static_cast<uint16_t>(row[j]);
            if (!(p & 0x8000) || v >= depth_line[e])
                continue;
            sprite_line[e] = key;
            direct_line[e] = p;
            depth_line[e] = v;
            drawn = true;
        }
    }
    return drawn ? 1 : 0;
}

extern "C" void ppu_obj_track_motion(ppu_state *ppu, int line)
{
    int t = ppu->obj_tracker_line;
    if (t >= 0 && line >= t && !(line == 0 && t != 0)) {
        ppu->obj_tracker_line = static_cast<int16_t>(line);
        return;
    }
    ppu->obj_tracker_line = static_cast<int16_t>(line);
    for (int s = 0; s < 128; s++) {
        ppu_obj_motion &m = ppu->obj_motion[s];
        uint32_t identity = ((((high_bits(ppu, s) >> 1) & 1) * 65536u + ppu->oam[s * 2 + 1]) << 8) |
                            (ppu->oam[s * 2] >> 8);
        int x = ppu_obj_x(ppu, s);
        if (m.seen && m.identity == identity) {
            int d = std::abs(x - m.last_x);
            if (d >= 1 && d <= 31)
                m.counter = 4;
            else if (m.counter)
                m.counter--;
        } else {
            m.counter = 0;
            m.seen = 1;
        }
        m.last_x = static_cast<int16_t>(x);
        m.identity = identity;
    }
}
