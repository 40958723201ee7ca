// Advancing the APU: the single-cycle step, the batch runner, the timers and
// the sync stop that the dry run decides.
#include <cstdio>

#include "apu/apu.h"
#include "apu/queue_land.h"
#include "apu/sample_log.h"
#include "apu/switches.h"

namespace {

constexpr uint8_t kPeriod[3] = {128, 128, 16};
static_assert(kPeriod[0] == 128 && kPeriod[1] == 128 && kPeriod[2] == 16, "apu_timer_advance shifts by 7, 7 and 4");

inline void timer_tick(apu_timer *t, int index)
{
    if (t->divider == 0) {
        t->divider = kPeriod[index];
        if (t->enable) {
            t->stage2++;
            if (t->stage2 == t->target) {
                t->stage2 = 0;
                t->output = (t->output + 1) & 15;
            }
        }
    }
    t->divider--;
}

[[gnu::cold, gnu::noinline]] void exec_log_line(const apu_state *a, const apu_switches::values &sw)
{
    const long long clock = static_cast<long long>(a->spc_clock);
    if (clock < sw.exec_first || clock > sw.exec_last)
        return;
    const spc700_state *s = a->spc;
    std::fprintf(stderr, "[sx] %04X %llu %02X %02X %02X a=%02X y=%02X\n", s->PC,
                 static_cast<unsigned long long>(a->spc_clock), a->ram[s->PC], a->ram[(s->PC + 1) & 0xFFFF],
                 a->ram[(s->PC + 2) & 0xFFFF], s->A, s->Y);
}

// Runs before every instruction: the switch test stays in the loop, the
// printing out of it.
inline void exec_log(const apu_state *a)
{
    const auto &sw = apu_switches::get();
    if (sw.exec_log) [[unlikely]]
        exec_log_line(a, sw);
}

inline void start_instruction(apu_state *a) { a->cycles_left = static_cast<uint8_t>(spc_step(a->spc)); }

// While the SPC700 waits on a port in a loop it has just gone round, each
// further pass leaves it as it is: whole passes are skipped while nothing can
// land in the port, and the timers and the S-DSP's samples advance as the
// skipped cycles would have advanced them.
uint64_t g_port_wait_skipped;

// The shortest pass spc_port_wait finds: a 3-cycle port read and a taken
// branch (2 + 2).
constexpr int kShortestWaitPass = 7;

// Whole passes of a port-wait loop that may be skipped at an instruction
// boundary with n cycles to run; no passes when any condition fails.
struct port_wait_skip {
    uint64_t passes = 0;
    uint32_t period = 0; // cycles per pass
    uint8_t port = 0;    // the CPU port the loop reads, 0..3
};

// Every condition under which whole passes may be skipped, each with its
// reason. The cheap ones come first: this runs at every instruction boundary
// of the batch runner.
inline port_wait_skip port_wait_passes_to_skip(const apu_state *a, int n)
{
    const port_wait_skip none;
    const spc700_state *s = a->spc;
    // Fewer cycles to run than the shortest pass cannot hold a whole pass.
    if (n < kShortestWaitPass)
        return none;
    // The loop's top lies two to four bytes before the branch just taken:
    // a cheap test that leaves out nearly every other instruction boundary.
    if (static_cast<uint16_t>(s->instr_addr - s->PC) - 2u > 2u)
        return none;
    // Cycles a catch-up already applied inside the instruction would be
    // applied again by the skip.
    if (a->dsp_catch_up || a->timer_catch_up[0] || a->timer_catch_up[1] || a->timer_catch_up[2])
        return none;
    // A halted SPC700 runs no loop.
    if (s->halted)
        return none;
    // The flat test bus has no ports to wait on.
    if (s->flat_bus)
        return none;
    // With P set the direct page is $01xx: the loop reads RAM, not a port.
    if (s->P)
        return none;
    // The instruction trace wants every instruction it runs.
    if (spc_trace_active())
        return none;
    // The loop: a port read and a branch back that was just taken, one more
    // pass leaving every register and flag as they are while the port holds
    // its value; and a whole pass within the cycles to run.
    uint8_t port = 0;
    const int period = spc_port_wait(s, &port);
    if (period <= 0 || n < period)
        return none;
    // The logs want every instruction, sample and port read as it happens.
    const apu_switches::values &sw = apu_switches::get();
    if (sw.exec_log || sw.dsp_log || sw.port_log)
        return none;
    // A loop in RAM stays the same loop only while the echo writes nothing.
    if (!(a->ipl_enabled && s->PC >= 0xFFC0) && dsp_writes_ram(a->dsp))
        return none;
    uint64_t passes = static_cast<uint64_t>(n) / static_cast<uint64_t>(period);
    // Nothing may land in a port up to the end of the last pass, counting a
    // timed read's early landing.
    if (a->queue_head != a->queue_tail) {
        const uint64_t due = a->queue[a->queue_head % APU_QUEUE_SIZE].clock;
        const int32_t rb = sw.access_timing ? sw.read_bias : 0;
        const uint64_t from = a->spc_clock + static_cast<uint64_t>(rb > 0 ? rb : 0);
        if (due <= from + static_cast<uint64_t>(period))
            return none;
        const uint64_t fit = (due - from - 1) / static_cast<uint64_t>(period);
        if (fit < passes)
            passes = fit;
    }
    // Every pass's instructions start where the sync stop cannot be due.
    if (a->sync_active) {
        if (a->sync_target < a->spc_clock + 16 + static_cast<uint64_t>(period))
            return none;
        const uint64_t fit = (a->sync_target - a->spc_clock - 16) / static_cast<uint64_t>(period);
        if (fit < passes)
            passes = fit;
    }
    // A read the port log would record must be made, not skipped.
    if (!apu_port_event_spc_read_quiet(port, a->cpu_to_apu[port]))
        return none;
    return {passes, static_cast<uint32_t>(period), port};
}

// Skips the passes the conditions allow; the cycles skipped.
inline uint32_t skip_port_wait(apu_state *a, int n)
{
    const port_wait_skip skip = port_wait_passes_to_skip(a, n);
    if (!skip.passes)
        return 0;
    apu_port_event_spc_reads_skipped(skip.port, skip.passes);
    const uint32_t cycles = static_cast<uint32_t>(skip.passes) * skip.period;
    for (uint32_t at = (32 - (a->cycle_counter & 31)) & 31; at < cycles; at += 32)
        dsp_sample(a->dsp);
    for (int i = 0; i < 3; i++)
        apu_timer_advance(&a->timers[i], i, cycles);
    a->cycle_counter += cycles;
    a->spc_clock += cycles;
    g_port_wait_skipped += cycles;
    return cycles;
}

// A timer moved on by n cycles; within its divider's count the usual case.
inline void timer_forward(apu_timer *t, int index, uint32_t n)
{
    if (n <= t->divider)
        t->divider = static_cast<uint8_t>(t->divider - n);
    else
        apu_timer_advance(t, index, n);
}

} // namespace

extern "C" uint64_t apu_port_wait_skipped(void) { return g_port_wait_skipped; }

[[gnu::cold]] void apu_sample_with_log(apu_state *a, uint64_t clock)
{
    const uint8_t before = dsp_endx(a->dsp);
    dsp_sample(a->dsp);
    const uint8_t fresh = static_cast<uint8_t>(dsp_endx(a->dsp) & ~before);
    if (fresh)
        std::fprintf(stderr, "[pl] SX %02X %llu 7C\n", fresh, static_cast<unsigned long long>(clock));
}

extern "C" void apu_timer_advance(apu_timer *t, int index, uint32_t n)
{
    if (n <= t->divider) {
        t->divider = static_cast<uint8_t>(t->divider - n);
        return;
    }
    // The periods are powers of two: shifts and masks, not divisions.
    const uint32_t shift = kPeriod[index] == 16 ? 4 : 7;
    const uint32_t period = 1u << shift;
    const uint32_t from_reload = n - t->divider; // ticks from the first reload on
    const uint32_t reloads = 1 + ((from_reload - 1) >> shift);
    if (t->enable) {
        for (uint32_t i = 0; i < reloads; i++) {
            t->stage2++;
            if (t->stage2 == t->target) {
                t->stage2 = 0;
                t->output = (t->output + 1) & 15;
            }
        }
    }
    t->divider = static_cast<uint8_t>(period - (((from_reload - 1) & (period - 1)) + 1));
}

extern "C" bool apu_sync_stop_due(apu_state *a)
{
    if (!a->sync_active || a->sync_target >= a->spc_clock + 16)
        return false;
    const int r = spc_dry_run_ports(a->spc);
    if (r < 0)
        return false;
    const apu_switches::values &sw = apu_switches::get();
    const int32_t rb = sw.read_bias, wb = sw.write_bias;
    const int64_t bias = rb > wb ? rb : wb;
    return static_cast<int64_t>(a->sync_target) < static_cast<int64_t>(a->spc_clock) + bias + r;
}

extern "C" void apu_dsp_use_sample_form(apu_state *a)
{
    if (a->dsp_form == APU_DSP_FORM_SAMPLE)
        return;
    dsp_sample_resync(a->dsp);
    a->dsp_form = APU_DSP_FORM_SAMPLE;
}

extern "C" void apu_dsp_use_clock_form(apu_state *a)
{
    if (a->dsp_form == APU_DSP_FORM_CLOCK)
        return;
    dsp_clock_resync(a->dsp);
    // Cycles a catch-up already applied in this instruction are behind it.
    dsp_clock_align(a->dsp, a->cycle_counter + a->dsp_catch_up);
    a->dsp_form = APU_DSP_FORM_CLOCK;
}

extern "C" void apu_step(apu_state *a)
{
    if (dsp_per_clock_enabled())
        apu_dsp_use_clock_form(a);
    else
        apu_dsp_use_sample_form(a);
    apu_queue_land_until(a, a->spc_clock);
    if (a->cycles_left == 0) {
        if (apu_sync_stop_due(a)) {
            a->stop_hit = 1;
            return;
        }
        exec_log(a);
        start_instruction(a);
    }
    a->cycles_left--;

    if (a->dsp_catch_up)
        a->dsp_catch_up--;
    else if (a->dsp_form == APU_DSP_FORM_CLOCK)
        dsp_clock(a->dsp);
    else if ((a->cycle_counter & 31) == 0)
        apu_sample(a, a->spc_clock);

    for (int i = 0; i < 3; i++) {
        if (a->timer_catch_up[i])
            a->timer_catch_up[i]--;
        else
            timer_tick(&a->timers[i], i);
    }
    a->cycle_counter++;
    a->spc_clock++;
}

extern "C" void apu_run_cycles(apu_state *a, int n)
{
    apu_dsp_use_sample_form(a);
    while (n > 0) {
        apu_queue_land_until(a, a->spc_clock);
        if (a->cycles_left == 0) {
            if (a->sync_active && a->sync_target < a->spc_clock + 16 && apu_sync_stop_due(a)) {
                a->stop_hit = 1;
                return;
            }
            if (const uint32_t skipped = skip_port_wait(a, n)) {
                n -= static_cast<int>(skipped);
                continue;
            }
            exec_log(a);
            start_instruction(a);
        }
        // A catch-up inside the instruction may already have produced it.
        if ((a->cycle_counter & 31) == 0 && a->dsp_catch_up == 0)
            apu_sample(a, a->spc_clock);

        uint32_t f = 32 - (a->cycle_counter & 31);
        if (a->cycles_left < f)
            f = a->cycles_left;
        if (static_cast<uint32_t>(n) < f)
            f = static_cast<uint32_t>(n);
        if (a->queue_head != a->queue_tail) {
            const uint64_t due = a->queue[a->queue_head % APU_QUEUE_SIZE].clock - a->spc_clock;
            if (due < f)
                f = static_cast<uint32_t>(due);
        }
        if ((a->timer_catch_up[0] | a->timer_catch_up[1] | a->timer_catch_up[2] | a->dsp_catch_up) == 0) {
            // No cycles already applied inside the instruction: the usual case.
            for (int i = 0; i < 3; i++)
                timer_forward(&a->timers[i], i, f);
        } else {
            for (int i = 0; i < 3; i++) {
                uint32_t done = a->timer_catch_up[i] < f ? a->timer_catch_up[i] : f;
                a->timer_catch_up[i] = static_cast<uint8_t>(a->timer_catch_up[i] - done);
                if (f > done)
                    timer_forward(&a->timers[i], i, f - done);
            }
            a->dsp_catch_up = static_cast<uint8_t>(a->dsp_catch_up - (a->dsp_catch_up < f ? a->dsp_catch_up : f));
        }
        a->cycles_left = static_cast<uint8_t>(a->cycles_left - f);
        a->cycle_counter += f;
        a->spc_clock += f;
        n -= static_cast<int>(f);
    }
}
