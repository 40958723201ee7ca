// Power-on state, the start of vertical blank and the per-line entry.
#include <cstring>

#include "ppu/hdm7/hdm7.h"
#include "ppu/ppu_internal.h"

extern "C" {
int32_t ppu_last_line = 225;
int32_t ppu_last_line_frame = -1;
}

extern "C" void ppu_reset(ppu_state *ppu)
{
    // An HD Mode 7 plan keeps its attachment but loses its captures.
    uint32_t *pixels = ppu->out_pixels;
    int32_t pitch = ppu->out_pitch;
    uint32_t flags = ppu->render_flags;
    void *plan = ppu->hdm7_plan;
    auto hv = ppu->hv_latch;
    ppu_layer_capture kept[PPU_CAPTURE_SLOTS];
    for (int i = 0; i < PPU_CAPTURE_SLOTS; i++)
        kept[i] = ppu->layer_capture[i];
    std::memset(static_cast<void *>(ppu), 0, sizeof *ppu);
    ppu->out_pixels = pixels;
    ppu->out_pitch = pitch;
    ppu->render_flags = flags;
    ppu->hdm7_plan = plan;
    hdm7_plan_clear(static_cast<hdm7_plan *>(plan));
    ppu->hv_latch = hv;
    // Capture buffers are the title's; their rectangles are per scene.
    for (int i = 0; i < PPU_CAPTURE_SLOTS; i++) {
        ppu->layer_capture[i].buffer = kept[i].buffer;
        ppu->layer_capture[i].row_size = kept[i].row_size;
    }
    ppu->vram_step = 1;
    // Line-0 state: the caches no longer match anything, the motion tracker
    // starts afresh.
    ppu->cached_brightness = 0xFF;
    ppu->cached_mosaic = 0;
    ppu->obj_tracker_line = -1;
    ppu->obj_motion_exempt = 1;
}

extern "C" void ppu_vblank_start(ppu_state *ppu)
{
    if (!(ppu->r.inidisp & 0x80)) {
        ppu->oam_addr = ppu->r.oamaddl;
        ppu->oam_high_flag = ppu->r.oamaddh & 1;
        ppu->oam_flip = 0;
    }
    ppu->interlace_latch = ppu->r.setini & 1;
}

extern "C" void ppu_render_line(ppu_state *ppu, int line)
{
    ppu_last_line = line + 1;
    ppu_last_line_frame = static_cast<int32_t>(ppu_machine_frame());
    ppu_obj_track_motion(ppu, line);
    ppu_refresh_mosaic_table(ppu);
    if (line == 0) {
        ppu->time_over = 0;
        ppu->range_over = 0;
        ppu->interlace_field ^= 1;
        return;
    }
    ppu_draw_line(ppu, line);
}
