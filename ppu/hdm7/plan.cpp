// The per-PPU plan: which PPU it watches, the capture in progress and the
// last completed one, and the per-line driver that fills and publishes them.
#include "ppu/hdm7/hdm7.h"
#include "ppu/render_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Follows one PPU as it draws and turns each frame that has a Mode 7 line into a capture.
// hdm7_attach links plan and PPU to each other; hdm7_capture_line must then see the frame's lines
// in rising order, and publishes the result at the last one. The plan owns its captures, which
// move between current, completed and spare so that their buffers can be reused.
void free_captures(hdm7_plan *plan)
{
    hdm7_capture_free(plan->current);
    hdm7_capture_free(plan->completed);
    hdm7_capture_free(plan->spare);
    plan->current = nullptr;
    plan->completed = nullptr;
    plan->spare = nullptr;
}

// A finished capture waits as the spare for a later frame of its size;
// the one it displaces goes.
void keep_spare(hdm7_plan *plan, hdm7_capture *c)
{
    if (!c)
        return;
    hdm7_capture_free(plan->spare);
    plan->spare = c;
}

// A capture for this frame: the spare when its size fits, else a new one.
hdm7_capture *take_capture(hdm7_plan *plan, uint32_t span)
{
    hdm7_capture *c = plan->spare;
    // Recycling keeps the capture's size, so both dimensions must match. A spare that does not fit
    // stays where it is.
    if (c && c->span_width == span && c->line_count == plan->height) {
        plan->spare = nullptr;
        hdm7_capture_recycle(c);
        return c;
    }
    return hdm7_capture_create((int)span, (int)plan->height);
}

void release(hdm7_plan *plan)
{
    // The back pointer is cleared only if it still names this plan. The PPU is dereferenced here,
    // so it must outlive the attachment.
    if (plan->ppu && plan->ppu->hdm7_plan == plan)
        plan->ppu->hdm7_plan = nullptr;
    plan->ppu = nullptr;
    plan->height = 0;
    free_captures(plan);
    plan->last_line = 0;
    plan->span = 0;
    plan->failed = 0;
}

// Lines drawn before the first Mode 7 line keep their pixels only.
// Written in place: a zeroed pixels-only record always passes the stored
// line's checks.
bool back_fill(hdm7_capture *c, const ppu_state *ppu, int lines)
{
    if (c->complete || c->failed || lines > (int)c->line_count)
        return false;
    for (int n = 1; n <= lines; ++n) {
        hdm7_line *rec = &c->lines[n - 1];
        std::memset(rec, 0, sizeof *rec);
        const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(ppu->out_pixels) +
                                                                 (ptrdiff_t)(n - 1) * ppu->out_pitch);
        std::memcpy(rec->pixels, row, c->span_width * 4u);
        rec->kind = HDM7_KIND_PIXELS;
    }
    return true;
}

} // namespace

extern "C" hdm7_plan *hdm7_plan_create(void)
{
    // Zeroed memory gives null captures and a supersample of 0, which the line driver treats as 1.
    return static_cast<hdm7_plan *>(std::calloc(1, sizeof(hdm7_plan)));
}

extern "C" void hdm7_plan_destroy(hdm7_plan *plan)
{
    if (!plan)
        return;
    release(plan);
    std::free(plan);
}

extern "C" int hdm7_attach(hdm7_plan *plan, ppu_state *ppu, int height)
{
    if (!plan)
        return 0;
    if (!ppu) {
        release(plan);
        return 1;
    }
    if (height < 1 || height > 240)
        return 0;
    // A PPU watched by another plan must be detached from that one first.
    if (ppu->hdm7_plan && ppu->hdm7_plan != plan)
        return 0;
    // Attaching the same PPU at the same height again keeps the captures; a change of either drops
    // them.
    if (plan->ppu != ppu || plan->height != (uint32_t)height) {
        release(plan);
        plan->ppu = ppu;
        plan->height = (uint32_t)height;
    }
    ppu->hdm7_plan = plan;
    return 1;
}

extern "C" int hdm7_set_supersample(hdm7_plan *plan, int factor)
{
    if (!plan || factor < 1 || factor > 4)
        return 0;
    plan->supersample = (uint32_t)factor;
    return 1;
}

extern "C" const hdm7_capture *hdm7_completed_capture(const hdm7_plan *plan)
{
    return plan ? plan->completed : nullptr;
}

extern "C" void hdm7_plan_clear(hdm7_plan *plan)
{
    if (!plan)
        return;
    // The PPU and height stay, so capturing goes on with the next line.
    free_captures(plan);
    plan->last_line = 0;
    plan->failed = 0;
}

extern "C" void hdm7_capture_line(hdm7_plan *plan, ppu_state *ppu, int line)
{
    if (!plan || !ppu || plan->ppu != ppu || line < 1 || (uint32_t)line > plan->height)
        return;
    const uint32_t span = 256u + 2u * ppu->ws_margin;
    // A line number that does not rise, or a new width, also starts a new frame. The unfinished
    // capture becomes the spare and an earlier failure is forgotten.
    if (line == 1 || (uint32_t)line <= plan->last_line || span != plan->span) {
        keep_spare(plan, plan->current);
        plan->current = nullptr;
        plan->failed = 0;
        plan->span = span;
    }
    plan->last_line = (uint32_t)line;

    // A row must hold span pixels of four bytes: a margin of 32 gives 320 pixels and needs a pitch
    // of 1280. A failure lasts until the next frame starts.
    if (!ppu->out_pixels || span > HDM7_MAX_SPAN || ppu->out_pitch < (int32_t)(span * 4)) {
        plan->failed = 1;
    } else if (!plan->failed) {
        // The capture begins at the first Mode 7 line; from then on later lines are recorded
        // whatever their mode.
        if (!plan->current && ppu_render::bg_mode(ppu) == 7) {
            plan->current = take_capture(plan, span);
            if (!plan->current) {
                plan->failed = 1;
            } else {
                hdm7_capture_set_supersample(plan->current, plan->supersample ? (int)plan->supersample : 1);
                if (!back_fill(plan->current, ppu, line - 1))
                    plan->failed = 1;
            }
        }
        if (plan->current && !plan->failed && !hdm7_record_line(plan->current, line - 1, ppu, line, 0, 0))
            plan->failed = 1;
    }

    if ((uint32_t)line == plan->height) {
        // The old result is withdrawn even if this frame yields none, so after a failed frame or
        // one without Mode 7 there is no completed capture.
        keep_spare(plan, plan->completed);
        plan->completed = nullptr;
        hdm7_capture *c = plan->current;
        plan->current = nullptr;
        if (c && !plan->failed && c->vram_snapshot_count >= 1 && hdm7_capture_finish(c))
            plan->completed = c;
        else
            keep_spare(plan, c);
    }
}
