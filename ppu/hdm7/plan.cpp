// The per-PPU plan: which PPU it watches, the capture in progress and the
// last completed one, and the per-line driver that fills and publishes them.
#include "ppu/hdm7/hdm7.h"
#include "ppu/render_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

void free_captures(hdm7_plan *plan)
{
    hdm7_capture_free(plan->current);
    hdm7_capture_free(plan->completed);
    plan->current = nullptr;
    plan->completed = nullptr;
}

void release(hdm7_plan *plan)
{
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
bool back_fill(hdm7_capture *c, const ppu_state *ppu, int lines)
{
    hdm7_line *rec = static_cast<hdm7_line *>(std::calloc(1, sizeof(hdm7_line)));
    if (!rec)
        return false;
    bool ok = true;
    for (int n = 1; n <= lines && ok; ++n) {
        std::memset(rec, 0, sizeof *rec);
        const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(ppu->out_pixels) +
                                                                 (ptrdiff_t)(n - 1) * ppu->out_pitch);
        std::memcpy(rec->pixels, row, c->span_width * 4u);
        rec->kind = HDM7_KIND_PIXELS;
        ok = hdm7_store_line(c, n - 1, rec) != 0;
    }
    std::free(rec);
    return ok;
}

} // namespace

extern "C" hdm7_plan *hdm7_plan_create(void)
{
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
    if (ppu->hdm7_plan && ppu->hdm7_plan != plan)
        return 0;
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
    free_captures(plan);
    plan->last_line = 0;
    plan->failed = 0;
}

extern "C" void hdm7_capture_line(hdm7_plan *plan, ppu_state *ppu, int line)
{
    if (!plan || !ppu || plan->ppu != ppu || line < 1 || (uint32_t)line > plan->height)
        return;
    const uint32_t span = 256u + 2u * ppu->ws_margin;
    if (line == 1 || (uint32_t)line <= plan->last_line || span != plan->span) {
        hdm7_capture_free(plan->current);
        plan->current = nullptr;
        plan->failed = 0;
        plan->span = span;
    }
    plan->last_line = (uint32_t)line;

    if (!ppu->out_pixels || span > HDM7_MAX_SPAN || ppu->out_pitch < (int32_t)(span * 4)) {
        plan->failed = 1;
    } else if (!plan->failed) {
        if (!plan->current && ppu_render::bg_mode(ppu) == 7) {
            plan->current = hdm7_capture_create((int)span, (int)plan->height);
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
        hdm7_capture_free(plan->completed);
        plan->completed = nullptr;
        hdm7_capture *c = plan->current;
        plan->current = nullptr;
        if (c && !plan->failed && c->vram_snapshot_count >= 1 && hdm7_capture_finish(c))
            plan->completed = c;
        else
            hdm7_capture_free(c);
    }
}
