// The output target, margins, render flags and the layer mask.
#include <cstdlib>
#include <cstring>

#include "ppu/ppu_internal.h"

uint8_t g_ppu_layer_mask = 0xFF;

namespace {
bool g_mask_read;
} // namespace

extern "C" uint8_t ppu_layer_mask(void) { return g_ppu_layer_mask; }

extern "C" void ppu_layer_mask_reload_for_test(void)
{
    g_ppu_layer_mask = 0xFF;
    g_mask_read = false;
}

// The environment mask is read on the first call only, and again after
// ppu_layer_mask_reload_for_test. Base 0 lets strtoul take decimal, octal or 0x-prefixed hex.
extern "C" void ppu_set_output(ppu_state *ppu, uint32_t *pixels, int32_t pitch, uint32_t flags)
{
    ppu->out_pixels = pixels;
    ppu->out_pitch = pitch;
    ppu->render_flags = flags;
    if (!g_mask_read) {
        g_mask_read = true;
        const char *v = std::getenv("VENDREL_LAYER_MASK");
        if (v && *v)
            g_ppu_layer_mask = static_cast<uint8_t>(std::strtoul(v, nullptr, 0) & 0xFF);
    }
}

// Clamps the margin to 0..PPU_MAX_MARGIN and resets view and draw margins to it. It also wipes the
// layer policies, so a title must set those after this call.
extern "C" void ppu_set_widescreen_margin(ppu_state *ppu, int margin)
{
    if (margin < 0)
        margin = 0;
    if (margin > PPU_MAX_MARGIN)
        margin = PPU_MAX_MARGIN;
    uint16_t m = static_cast<uint16_t>(margin);
    ppu->ws_margin = m;
    ppu->ws_view_left = ppu->ws_view_right = m;
    ppu->ws_draw_left = ppu->ws_draw_right = m;
    ppu_clear_layer_policies(ppu);
}

// The per-frame layer policies a title sets after each margin call; the
// HUD and sprite fields stay until reset.
extern "C" void ppu_clear_layer_policies(ppu_state *ppu)
{
    // Clears by address, both end fields included: whatever ppu_state declares between these two
    // is wiped, so their order there matters.
    uint8_t *first = &ppu->ws_margin_exclude_mask;
    uint8_t *end = &ppu->ws_window_ext_flags + 1;
    std::memset(first, 0, static_cast<size_t>(end - first));
    ppu->wide_obj_x_enable = 0;
}

extern "C" void ppu_invalidate_caches(ppu_state *ppu)
{
    if (!ppu)
        return;
    ppu->obj_motion_exempt = 1;
    // A negative line fails the first test in ppu_obj_track_motion, so its next call samples all
    // sprites afresh.
    ppu->obj_tracker_line = -1;
    std::memset(ppu->obj_motion, 0, sizeof ppu->obj_motion);
}

extern "C" void ppu_latch_overscan(ppu_state *ppu)
{
    ppu->overscan_latch = (ppu->r.setini & 0x04) ? 1 : 0;
}
