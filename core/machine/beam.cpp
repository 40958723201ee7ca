// The beam: line-by-line stepping with HDMA, auto-joypad, timer IRQ and NMI
// points, catch-up to the CPU's clock, and the H/V counter latch.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/bus/ports.h"
#include "core/joypad/joypad.h"
#include "core/machine/machine.h"

extern "C" {
snes_machine *g_snes_latch_machine;
uint8_t g_snes_irq_eval_disabled;
uint8_t g_snes_vblank_suppressed;
uint8_t g_snes_catch_up_suspended;
uint64_t g_snes_dma_frame_end;
uint8_t g_snes_dma_holds_cpu;
uint64_t g_snes_frame_end_clock;
void (*g_snes_dma_charge_hook)(snes_machine *m, uint64_t clocks);
void (*g_snes_wram_observer)(uint32_t offset, uint8_t value, const char *source);
}

namespace {

constexpr uint32_t kLine = SNES_LINE_CLOCKS;
constexpr uint32_t kLines = SNES_FRAME_LINES;
constexpr uint32_t kVblank = SNES_VBLANK_LINE;
constexpr uint32_t kHdmaDot = SNES_HDMA_DOT;

// A machine without its own DMA state uses the process-wide one, which may also be null, so
// callers test the result.
inline dma_state *dma_of(snes_machine *m) { return m->dma ? m->dma : g_dma; }

// Whether n clocks stay within the line with no joypad read, timer IRQ test
// or HDMA dot on the way: then the beam only moves along (the usual
// per-instruction catch-up), and advance() would do no more than glide().
template <bool Full>
inline bool glides(const snes_machine *m, uint32_t n)
{
    // The test is strict about line ends: n must stay below the clocks left, so that advance()
    // handles the wrap. The HDMA dot counts as soon as it is reached: from h 1000, 23 clocks glide
    // but 24 do not.
    const uint32_t h = m->h, v = m->v;
    const bool hdma_here = Full && !m->hdma_by_caller;
    return n < kLine - h && !m->autojoy_busy && !(m->autojoy_enable && v == kVblank && h == 0) &&
           !(Full && !g_snes_irq_eval_disabled &&
             ((m->hirq_enable && !m->virq_enable) || (m->virq_enable && v == m->vtime))) &&
           !(hdma_here && v < kVblank && h < kHdmaDot && h + n >= kHdmaDot);
}

inline void glide(snes_machine *m, uint32_t n)
{
    // Moves the beam but not m->clock, which stays the caller's job.
    m->h = (uint16_t)(m->h + n);
    m->in_vblank = m->v >= kVblank;
}

// Full: the beam stepper proper. Otherwise the $4212 polling advance, which
// runs neither HDMA nor the timer IRQ and keeps only the frame's milestones.
template <bool Full>
uint32_t advance(snes_machine *m, uint32_t n)
{
    // Returns the clocks really stepped, which is less than n when a timer IRQ fires. The position
    // lives in local h and v during the loop and must be written back before any early return or
    // callback that needs it.
    const snes_ports &p = g_snes_ports;
    const bool hdma_here = Full && !m->hdma_by_caller;
    uint32_t stepped = 0;
    uint32_t remaining = n;
    uint32_t h = m->h, v = m->v;
    if (glides<Full>(m, n)) {
        glide(m, n);
        return n;
    }
    while (remaining) {
        // Each pass covers one piece that ends at the latest at the line's end, or at the HDMA dot
        // if that matters, so events at those points run with the beam exactly there.
        uint32_t d = std::min(remaining, kLine - h);
        if (Full && v < kVblank && h < kHdmaDot && d > kHdmaDot - h && (hdma_here || m->autojoy_busy))
            d = kHdmaDot - h;
        if (m->autojoy_enable && v == kVblank && h == 0) {
            m->autojoy_busy = SNES_AUTOJOY_CLOCKS;
            joypad_auto_read(m);
        }
        if (m->autojoy_busy)
            m->autojoy_busy = (uint16_t)(m->autojoy_busy > d ? m->autojoy_busy - d : 0);
        if (Full && !g_snes_irq_eval_disabled &&
            ((m->hirq_enable && !m->virq_enable) || (m->virq_enable && v == m->vtime))) {
            // A vertical IRQ without a horizontal one fires at the start of its line. An htime
            // above 340 gives a point at or past 1364 and does not fire.
            const uint32_t point = m->hirq_enable ? (uint32_t)m->htime * 4 : 0;
            if (point < kLine) {
                // The point was already behind the beam when this piece began, for instance
                // because the timer was set late. That is counted for diagnosis, once in a row for
                // the same point and not after an IRQ in this frame.
                if (point < h) {
                    const uint32_t packed = point | v << 16;
                    if (!m->irq_this_frame && packed != m->missed_irq_point) {
                        m->missed_irq_count++;
                        m->missed_irq_point = packed;
                        m->missed_irq_line = (uint16_t)v;
                        m->missed_irq_late = (uint16_t)(h - point);
                    }
                } else if (point < h + d) {
                    // Stops one clock past the point, so that resuming sees it as passed and does
                    // not fire twice. With h 100, n 500 and htime 50 the point is 200: 101 clocks
                    // are stepped and h becomes 201.
                    m->timeup = 1;
                    m->irq_count++;
                    m->irq_this_frame = 1;
                    stepped += point - h + 1;
                    m->h = (uint16_t)(point + 1);
                    m->v = (uint16_t)v;
                    m->in_vblank = v >= kVblank;
                    return stepped;
                }
            }
        }
        h += d;
        stepped += d;
        remaining -= d;
        if (hdma_here && v < kVblank && h == kHdmaDot) {
            // Publishes the position before the HDMA transfer runs. The loop carries on from its
            // local copies, so a position written to m during the call would be overwritten.
            m->h = (uint16_t)h;
            m->v = (uint16_t)v;
            if (dma_state *dma = dma_of(m))
                p.dma_hdma_line(dma);
        }
        if (h == kLine) {
            h = 0;
            v++;
            if (v == kVblank) {
                if (!g_snes_vblank_suppressed)
                    m->nmi_flag = 1;
                if (ppu_state *ppu = m->ppu ? m->ppu : g_ppu)
                    p.ppu_vblank_start(ppu);
                p.ppu_raster_field_end();
            } else if (v == kLines) {
                v = 0;
                m->nmi_flag = 0;
                if (Full) {
                    if (hdma_here) {
                        m->h = 0;
                        m->v = 0;
                        if (dma_state *dma = dma_of(m))
                            p.dma_hdma_init(dma);
                    }
                    // Has to be evaluated before irq_this_frame is cleared below, or each frame
                    // with a timer enabled would count as one without an IRQ.
                    if ((m->hirq_enable || m->virq_enable) && !m->irq_this_frame) {
                        m->frames_without_irq++;
                        m->vtime_without_irq = m->vtime;
                    }
                }
                m->irq_this_frame = 0;
            }
        }
    }
    m->h = (uint16_t)h;
    m->v = (uint16_t)v;
    m->in_vblank = v >= kVblank;
    return stepped;
}

bool hv_log()
{
    // The environment is looked up on the first call and the answer kept, so later changes to the
    // variable have no effect.
    static int state = -1;
    if (state < 0)
        state = std::getenv("VENDREL_HV_LOG") ? 1 : 0;
    return state != 0;
}

} // namespace

extern "C" {

uint32_t snes_step_clocks(snes_machine *m, uint32_t n)
{
    if (!m)
        return 0;
    return advance<true>(m, n);
}

void snes_poll_advance(snes_machine *m)
{
    if (m)
        advance<false>(m, 64);
}

void snes_run_clocks(snes_machine *m, uint32_t n)
{
    // Adds what was stepped, not n, so the clock and the beam agree when an IRQ cuts the run
    // short.
    if (m)
        m->clock += snes_step_clocks(m, n);
}

void snes_catch_up(snes_machine *m, uint64_t target)
{
    if (!m || g_snes_catch_up_suspended)
        return;
    // Holds the beam at the end of the frame that the transfer cut. If the clock is already past
    // it, the target becomes the clock itself and nothing moves.
    if (g_snes_dma_frame_end && target > g_snes_dma_frame_end)
        target = g_snes_dma_frame_end > m->clock ? g_snes_dma_frame_end : m->clock;
    // A target in the past sets the clock back but leaves the beam where it is; the beam does not
    // run backwards.
    if (target < m->clock) {
        m->clock = target;
        return;
    }
    uint64_t left = target - m->clock;
    // The common case, checked here to skip the stepping loop. The bound on left comes first
    // because it makes the 32-bit cast lossless.
    if (left < kLine && glides<true>(m, (uint32_t)left)) {
        glide(m, (uint32_t)left);
        m->clock = target;
        return;
    }
    while (left) {
        const uint32_t piece = (uint32_t)std::min<uint64_t>(left, 0xFFFFFFFFu);
        const uint32_t stepped = snes_step_clocks(m, piece);
        m->clock += stepped;
        left -= stepped;
        // The clock stays at the IRQ point instead of the target, and the rest is left for a later
        // catch-up.
        if (stepped < piece)
            break; // stopped at a timer IRQ point
    }
}

uint64_t snes_dma_held_past(uint64_t clock)
{
    // The CPU's clock, not the transfer's end: the DRAM refresh of the
    // transfer's time holds it too.
    const uint64_t cpu = g_cpu ? g_cpu->master_cycles : 0;
    return g_snes_dma_holds_cpu && cpu > clock ? cpu - clock : 0;
}

uint64_t snes_dma_held_clocks(void) { return snes_dma_held_past(g_snes_frame_end_clock); }

void snes_note_frame_end(snes_machine *m)
{
    if (!m)
        return;
    const uint32_t until = snes_clocks_until_line(m, SNES_VBLANK_LINE);
    g_snes_frame_end_clock = m->clock + (until ? until : SNES_FRAME_CLOCKS);
}

uint32_t snes_clocks_until_irq(snes_machine *m)
{
    // Zero also serves as the answer for an IRQ already pending, no timer enabled, or a point that
    // cannot be reached, so callers must not read it as a distance alone.
    if (!m || m->timeup)
        return 0;
    const int64_t h = m->h, v = m->v;
    int64_t point = 0;
    if (m->hirq_enable) {
        if (m->htime > 340)
            return 0;
        point = (int64_t)m->htime * 4;
        // At h 500 with htime 100 the point 400 has passed, so the next line's is 400 - 500 + 1364
        // = 1264 clocks away.
        if (!m->virq_enable)
            return (uint32_t)(h < point ? point - h : point - h + kLine);
    }
    if (!m->virq_enable)
        return 0;
    if (m->vtime >= kLines)
        return 0;
    int64_t lines = (int64_t)m->vtime - v;
    if (m->vtime < v)
        lines += kLines;
    if (m->vtime == v)
        lines = h < point ? 0 : kLines;
    const int64_t result = lines * kLine + point - h;
    return result > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)result;
}

uint32_t snes_clocks_until_line(snes_machine *m, uint32_t line)
{
    if (!m || line >= kLines || (m->v == line && m->h == 0))
        return 0;
    uint32_t lines = (line + kLines - m->v) % kLines;
    if (lines == 0)
        lines = kLines;
    return lines * kLine - m->h;
}

void snes_set_clock_hdma(snes_machine *m, int flag)
{
    // Stored inverted: a nonzero flag makes the stepper run HDMA, zero leaves it to the caller.
    if (m)
        m->hdma_by_caller = flag ? 0 : 1;
}

void snes_set_clock_irq(int flag) { g_snes_irq_eval_disabled = flag ? 0 : 1; }

void snes_catch_up_apu(snes_machine *m)
{
    (void)m;
    g_snes_ports.apu_catch_up_budget();
}

void snes_hv_latch(uint16_t *dot, uint16_t *line)
{
    snes_machine *m = g_snes_latch_machine;
    if (!m)
        return;
    const snes_ports &p = g_snes_ports;
    const int64_t offset = p.bridge_io_cycle(0x2137, p.bridge_io_cycle(0x4201, 0));
    const int64_t now = g_cpu ? (int64_t)g_cpu->master_cycles : 0;
    // The beam's h belongs to m->clock, so the difference to the CPU's present time is added; it
    // can be negative.
    int64_t x = now + m->h + offset - (int64_t)m->clock;
    int64_t v = m->v;
    // Project the position to the CPU's present time, moving whole lines.
    int64_t lines = x >= 0 ? x / kLine : -((-x + kLine - 1) / kLine);
    // The division above rounds down, so x ends within 0-1363. For x = -5 it gives -1 line, and x
    // becomes 1359 on the line before.
    x -= lines * kLine;
    v = ((v + lines) % kLines + kLines) % kLines;
    uint32_t d;
    // The subtractions take four clocks off the line in all, leaving dots 0-339: x 1363 gives 1359
    // / 4 = 339.
    if (x <= 1292)
        d = (uint32_t)(x / 4);
    else if (x <= 1310)
        d = (uint32_t)((x - 2) / 4);
    else
        d = (uint32_t)((x - 4) / 4);
    if (hv_log())
        std::fprintf(stderr, "[hv] h=%lld v=%d dot=%u at=%llu\n", (long long)x, (int)v, d,
                     (unsigned long long)(now + offset));
    if (dot)
        *dot = (uint16_t)d;
    if (line)
        *line = (uint16_t)v;
}

} // extern "C"
