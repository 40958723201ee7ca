// The line driver: brightness table, sprite evaluation, the choice of
// renderer, and the composition of the layer renderer's main and sub lines
// with colour math and the colour window.
#include <algorithm>
#include <cstring>

#include "ppu/hdm7/hdm7.h"
#include "ppu/render_internal.h"

using namespace ppu_render;

void ppu_draw_screen_layers(ppu_state *ppu, int line, int screen);

namespace {

// Builds three stretches of one table. Entries 0-31 scale a channel by brightness / 15, rounded,
// and widen it to 8 bits: at brightness 8, channel 31 gives v = 17 and the byte 140. Entries 32-62
// repeat entry 31, so the sum of two channels saturates without a compare. From 63 on, entry 63 +
// k holds the value for k / 2, which makes halving a lookup too.
void rebuild_brightness(ppu_state *ppu)
{
    unsigned b = ppu->r.inidisp & 15;
    uint8_t *t = ppu->brightness_table;
    for (unsigned c = 0; c < 32; c++) {
        unsigned v = (2 * b * c + 15) / 30;
        t[c] = static_cast<uint8_t>((v << 3) | (v >> 2));
    }
    for (int c = 32; c < 63; c++)
        t[c] = t[31];
    for (int k = 0; k < 64; k++)
        t[63 + k] = t[k / 2];
    ppu->cached_brightness = static_cast<uint8_t>(b);
}

// flag = (inside AND mask) XOR xor, for CGWSEL's two-bit colour-window modes.
inline bool window_flag(unsigned mode, bool inside)
{
    // Mode 0 is true everywhere, 1 inside the window, 2 outside it and 3 nowhere.
    static const uint8_t mask[4] = {0x00, 0xFF, 0xFF, 0x00};
    static const uint8_t flip[4] = {0xFF, 0x00, 0xFF, 0x00};
    return (((inside ? 0xFF : 0x00) & mask[mode]) ^ flip[mode]) != 0;
}

inline uint16_t key_color(const ppu_state *ppu, layer_key k, int x)
{
    unsigned id = (k >> 8) & 15;
    // Layer ids 4 and 6 may carry a direct colour for this column; bit 15 marks it as present,
    // otherwise the palette entry is used.
    if (ppu->custom_sprite_count && (id == 4 || id == 6)) {
        uint16_t d = ppu->direct_line[x + PPU_LINE_ORIGIN];
        if (d & 0x8000)
            return d & 0x7FFF;
    }
    return ppu->cgram[k & 0xFF];
}

// Colour math over one span, specialised so the per-pixel loop carries no
// invariant branches.
struct math_span {
    const ppu_state *ppu;
    const layer_key *main, *sub;
    const uint8_t *plain, *half;
    uint16_t fixed;
    int mode;
    bool not_black, halve_bit;
    const uint8_t *math_on;
    uint8_t bg4_on;

    template <bool Custom> uint16_t color(layer_key k, int x) const
    {
        return Custom ? key_color(ppu, k, x) : ppu->cgram[k & 0xFF];
    }

    template <bool Subtract, bool UseSub, bool Custom> void run(uint32_t *out, int a, int b) const
    {
        // A blacked-out pixel still goes through the math, so the other operand can be added to
        // black.
        const uint16_t black_mask = not_black ? 0xFFFF : 0;
        for (int x = a; x < b; x++) {
            layer_key k = main[x];
            uint16_t c = color<Custom>(k, x) & black_mask;
            unsigned cr = c & 31, cg = (c >> 5) & 31, cb = (c >> 10) & 31;
            unsigned id = (k >> 8) & 15;
            // In mode 0, keys with id 1 and a palette index of 96 or more obey BG4's enable bit
            // instead of the one for their id.
            uint8_t on = (mode == 0 && id == 1 && (k & 0xFF) >= 96) ? bg4_on : math_on[id];
            if (!on) {
                out[x] = pixel_of(plain, cr, cg, cb);
                continue;
            }
            uint16_t o = fixed;
            bool halve = halve_bit && not_black;
            if (UseSub) {
                layer_key sk = sub[x];
                // Colour index 0 on the sub line means nothing to blend with: the fixed colour
                // stays the operand and halving is dropped.
                if (sk & 0xFF)
                    o = color<Custom>(sk, x);
                else
                    halve = false;
            }
            unsigned orr = o & 31, og = (o >> 5) & 31, ob = (o >> 10) & 31;
            if (Subtract) {
                cr = cr > orr ? cr - orr : 0;
                cg = cg > og ? cg - og : 0;
                cb = cb > ob ? cb - ob : 0;
            } else {
                cr += orr;
                cg += og;
                cb += ob;
            }
            // With channels 20 and 14 the sum is 34: the plain table saturates to entry 31, while
            // the half table gives entry 17. Neither needs a clamp, as a sum is at most 62.
            out[x] = pixel_of(halve ? half : plain, cr, cg, cb);
        }
    }
};

} // namespace

extern "C" void ppu_draw_line(ppu_state *ppu, int line)
{
    // Layers are visible no further out than the columns that are drawn:
    // a title's wider view margins would write outside the row.
    ppu->ws_view_left = std::min(ppu->ws_view_left, ppu->ws_draw_left);
    ppu->ws_view_right = std::min(ppu->ws_view_right, ppu->ws_draw_right);
    if (ppu_render::mosaic_size(ppu) != ppu->cached_mosaic)
        ppu_refresh_mosaic_table(ppu);
    if ((ppu->r.inidisp & 15) != ppu->cached_brightness)
        rebuild_brightness(ppu);
    if (ppu->out_pixels)
        fill_backdrop(ppu, &ppu->obj_line);
    // Only a line the capture takes is drawn into and read back.
    if (ppu->out_pixels && ppu_capture_active(ppu, PPU_CAPTURE_OBJ, line))
        std::memset(ppu->capture_line[PPU_CAPTURE_OBJ].e, 0, sizeof(line_buffer));
    // Sprite evaluation runs even without an output and takes the line number less one; forced
    // blank skips it and reports no sprites.
    ppu->obj_present = (ppu->r.inidisp & 0x80) ? 0 : static_cast<uint8_t>(ppu_draw_obj_line(ppu, line - 1));
    if (line >= 1 && line <= 240) {
        int mode = bg_mode(ppu);
        // The layer renderer needs its flag set and does not take modes 4 to 6, nor Mode 7 with
        // SETINI bit 6 or direct colour on.
        bool per_pixel = !(ppu->render_flags & PPU_RENDER_NEW_RENDERER) || mode == 4 || mode == 5 ||
                         mode == 6 || (mode == 7 && ((ppu->r.setini & 0x40) || (ppu->r.cgwsel & 1)));
        if (!ppu->out_pixels) {
            if (per_pixel && mode == 7 && !(ppu->r.inidisp & 0x80))
                mode7_line_origin(ppu, line);
        } else if (per_pixel) {
            ppu_draw_line_pixels(ppu, line);
        } else {
            ppu_draw_line_layers(ppu, line);
        }
    }
    // The HD Mode 7 capture sees every line, drawn or not: a line it cannot
    // record fails the frame rather than leaving a gap. The plan is part of
    // what a title switches off with the raster log.
    if (!ppu_thread_suppress) {
        if (ppu->hdm7_capture)
            hdm7_record_line(static_cast<hdm7_capture *>(ppu->hdm7_capture), line - 1, ppu, line, 0, 0);
        if (ppu->hdm7_plan && !ppu_log_suppress)
            hdm7_capture_line(static_cast<hdm7_plan *>(ppu->hdm7_plan), ppu, line);
    }
}

extern "C" void ppu_draw_line_layers(ppu_state *ppu, int line)
{
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ppu->out_pixels) +
                                                 static_cast<ptrdiff_t>(line - 1) * ppu->out_pitch);
    // Done ahead of the forced-blank return, so a blanked line leaves its capture rows transparent
    // instead of holding the previous frame.
    ppu_clear_capture_rows(ppu, line);
    if (ppu->r.inidisp & 0x80) {
        std::fill(row, row + 256 + 2 * ppu->ws_margin, 0u);
        return;
    }
    const ppu_regs &r = ppu->r;
    fill_backdrop(ppu, &ppu->main_line);
    ppu_draw_screen_layers(ppu, line, 0);
    const bool hook = ppu->margin_hook && (ppu->ws_view_left || ppu->ws_view_right);
    if (hook)
        ppu->margin_hook(ppu, line, 0, ppu->margin_hook_user);
    bool sub_drawn = false;
    // The sub line matters only if math is not disabled everywhere, the sub screen is the chosen
    // operand and at least one layer takes part.
    const bool sub_needed = (r.cgwsel & 0x30) != 0x30 && (r.cgwsel & 2) && (r.cgadsub & 0x3F);
    if (sub_needed) {
        fill_backdrop(ppu, &ppu->sub_line);
        // With no sub-screen layer enabled the line stays pure backdrop, and sub_drawn stays false
        // so the shortcut below can apply.
        if (r.ts) {
            ppu_draw_screen_layers(ppu, line, 1);
            if (hook)
                ppu->margin_hook(ppu, line, 1, ppu->margin_hook_user);
            sub_drawn = true;
        }
    }
    // The title's HUD lets some layers into the hidden margin (between the
    // view and the draw margins); the colour window then spans the draw
    // margins, and so does a plain one on lines the policies widen.
    const hud_line hud = hud_conditions(ppu, line);
    bool hidden = false;
    span_list spans;
    if (hud.any()) {
        ppu_window_spans(&spans, ppu, 5, line, ppu->ws_draw_left, ppu->ws_draw_right);
        hidden = true;
    } else {
        ppu_window_spans(&spans, ppu, 5, line, ppu->ws_view_left, ppu->ws_view_right);
        // Only a single span outside the window can be stretched by moving its two bounds; with
        // draw margins of 32 it becomes -32 to 288.
        if (spans.count == 1 && !(spans.inside & 1) && composition_widened(ppu, line)) {
            spans.bound[0] = static_cast<int16_t>(-ppu->ws_draw_left);
            spans.bound[1] = static_cast<int16_t>(256 + ppu->ws_draw_right);
            hidden = true;
        }
    }
    // Shifted so that out[x] takes screen columns: x = -ws_draw_left is the first pixel of the
    // row.
    uint32_t *out = row + ppu->ws_draw_left;
    const uint8_t *plain = ppu->brightness_table;
    const uint8_t *half = ppu->brightness_table + 63;
    const layer_key *main = ppu->main_line.e + PPU_LINE_ORIGIN;
    const layer_key *sub = ppu->sub_line.e + PPU_LINE_ORIGIN;
    const int mode = bg_mode(ppu);
    const uint16_t fixed = r.fixed_color;
    const bool use_sub = (r.cgwsel & 2) != 0;
    const bool subtract = (r.cgadsub & 0x80) != 0;
    const bool halve_bit = (r.cgadsub & 0x40) != 0;
    const bool custom = ppu->custom_sprite_count != 0;
    uint8_t math_on[16] = {};
    // Ids from 6 up keep 0, so their pixels never take part in math.
    for (int id = 0; id < 6; id++)
        math_on[id] = (r.cgadsub >> id) & 1;
    const uint8_t bg4_on = (r.cgadsub >> 3) & 1;
    for (int s = 0; s < spans.count; s++) {
        bool inside = (spans.inside >> s) & 1;
        bool not_black = window_flag(r.cgwsel >> 6, inside);
        bool math_allowed = window_flag((r.cgwsel >> 4) & 3, inside);
        int a = spans.bound[s], b = spans.bound[s + 1];
        // Math can be skipped when it is not allowed, when no layer takes part, or when it would
        // only add or subtract a zero fixed colour without halving.
        bool plain_path = !math_allowed || !(r.cgadsub & 0x3F) ||
                          (fixed == 0 && !sub_drawn && !halve_bit);
        if (!not_black && plain_path) {
            std::fill(out + a, out + b, 0u);
            continue;
        }
        if (plain_path) {
            for (int x = a; x < b; x++) {
                uint16_t c = custom ? key_color(ppu, main[x], x) : ppu->cgram[main[x] & 0xFF];
                out[x] = pixel_of(plain, c & 31, (c >> 5) & 31, (c >> 10) & 31);
            }
            continue;
        }
        const math_span m{ppu, main, sub, plain, half, fixed, mode, not_black, halve_bit, math_on, bg4_on};
        // Each option has its own bit, matching the template arguments: subtracting the fixed
        // colour with custom sprites is 4 + 1 = 5. Reaching this point with use_sub set implies
        // sub_needed was true, so the sub line was filled for this line.
        const int variant = (subtract ? 4 : 0) | (use_sub ? 2 : 0) | (custom ? 1 : 0);
        switch (variant) {
        case 0: m.run<false, false, false>(out, a, b); break;
        case 1: m.run<false, false, true>(out, a, b); break;
        case 2: m.run<false, true, false>(out, a, b); break;
        case 3: m.run<false, true, true>(out, a, b); break;
        case 4: m.run<true, false, false>(out, a, b); break;
        case 5: m.run<true, false, true>(out, a, b); break;
        case 6: m.run<true, true, false>(out, a, b); break;
        default: m.run<true, true, true>(out, a, b); break;
        }
    }
    // The spans above also composed the columns between the view and the draw margins; those not
    // let through are cleared to 0 here.
    if (hidden) {
        for (int x = -ppu->ws_draw_left; x < -ppu->ws_view_left; x++)
            if (!let_through(hud, mode, main[x]))
                out[x] = 0;
        for (int x = 256 + ppu->ws_view_right; x < 256 + ppu->ws_draw_right; x++)
            if (!let_through(hud, mode, main[x]))
                out[x] = 0;
    }
    ppu_write_capture_row(ppu, PPU_CAPTURE_OBJ, line);
}
