// Running the SA-1: its H/V timer, the interrupt requests raised before each
// step, the PC hook, one cost record per step, and the catch-up to a
// master-clock time (2 master clocks per SA-1 cycle).
#include "core/coprocessors/sa1/sa1_internal.h"
#include "core/coverage/coverage.h"

using namespace vendrel::sa1;

namespace {

// Ticks until the counter passes `target` (1..period) when it stands at h.
inline bool crosses(uint32_t h, uint64_t ticks, uint32_t target) { return target > h && target - h <= ticks; }

void run_halted(sa1_state &s, uint64_t target)
{
    // Held or waiting: 2 master clocks per iteration until the target; the
    // iterations only count time, so they are taken in one go.
    const uint64_t iterations = (target - s.clock + 1) / 2;
    s.clock += iterations * 2;
    sa1_timer_advance(&s, iterations * 2);
}

bool will_execute(const interp_core &c)
{
    if (c.stopped || c.nmi_pending)
        return false;
    if (c.irq_line && !c.flag_i)
        return false;
    return !c.waiting || c.irq_line;
}

void call_pc_hook(sa1_state &s)
{
    const interp_core &c = *s.core;
    const uint32_t pc = (uint32_t)c.pb << 16 | c.pc;
    const uint64_t n = s.pc_hook_count < SA1_PC_HOOKS ? s.pc_hook_count : SA1_PC_HOOKS;
    for (uint64_t i = 0; i < n; ++i) {
        if ((s.pc_hook_addrs[i] & 0xFFFFFFu) != pc)
            continue;
        sa1_pc_hook_info info{pc, s.clock, s.iram, s.bwram, SA1_IRAM_SIZE, s.bwram_size, c.x};
        s.pc_hook(s.pc_hook_ctx, &info);
        return;
    }
}

} // namespace

extern "C" {

bool sa1_irq_to_cpu(const sa1_state *sa1)
{
    if (!sa1)
        return false;
    const uint8_t *r = sa1->regs;
    return (r[SA1_SIE_IRQ] && r[SA1_SFR_IRQ]) || (r[SA1_SIE_CHR] && r[SA1_SFR_CHR]);
}

void sa1_set_cpu_address(sa1_state *sa1, uint32_t addr)
{
    if (sa1)
        sa1->cpu_address = addr & 0xFFFFFFu;
}

void sa1_timer_advance(sa1_state *sa1, uint64_t ticks)
{
    if (!sa1)
        return;
    sa1_state &s = *sa1;
    const bool linear = s.regs[SA1_TMC_LINEAR] != 0;
    const uint32_t period = linear ? 2048 : 1364;
    const uint32_t lines = linear ? 512 : 262;
    const bool hen = s.regs[SA1_TMC_HEN] != 0, ven = s.regs[SA1_TMC_VEN] != 0;
    const uint32_t hcmp = (uint32_t)get16(s, SA1_HCNT) * 4;
    const uint32_t vcmp = get16(s, SA1_VCNT);
    uint32_t h = s.timer_h, v = s.timer_v;
    if (ticks < period - h && (!hen || !crosses(h, ticks, hcmp))) {
        // Within the line and past no compare point: the common case.
        s.timer_h = h + (uint32_t)ticks;
        return;
    }
    if (!hen && !ven) {
        const uint64_t total = h + ticks;
        s.timer_h = (uint32_t)(total % period);
        s.timer_v = (uint16_t)((v + total / period) % lines);
        return;
    }
    bool fired = false;
    while (ticks && !fired) {
        const uint32_t to_end = period - h; // the tick that reaches `period` wraps
        if (ticks < to_end) {
            if (hen && (!ven || v == vcmp) && crosses(h, ticks, hcmp))
                fired = true;
            h += (uint32_t)ticks;
            ticks = 0;
            break;
        }
        if (hen && (!ven || v == vcmp) && crosses(h, to_end - 1, hcmp))
            fired = true;
        ticks -= to_end;
        h = 0;
        v = (v + 1) % lines;
        if (hen ? (hcmp == 0 && (!ven || v == vcmp)) : v == vcmp)
            fired = true;
    }
    if (fired) {
        s.regs[SA1_CFR_TIMER] = 1;
        // The flag is set; the rest of the time only moves the counters.
        const uint64_t total = h + ticks;
        h = (uint32_t)(total % period);
        v = (uint32_t)((v + total / period) % lines);
    }
    s.timer_h = h;
    s.timer_v = (uint16_t)v;
}

void sa1_run_to(sa1_state *sa1, uint64_t target)
{
    if (!sa1 || !sa1->core)
        return;
    sa1_state &s = *sa1;
    interp_core &c = *s.core;
    while (s.clock < target) {
        if (s.regs[SA1_CCNT_RESET] || s.regs[SA1_CCNT_WAIT]) {
            run_halted(s, target);
            break;
        }
        const uint8_t *r = s.regs;
        // NMI on the rising edge of its request; IRQ follows the flags.
        const uint8_t nmi = r[SA1_CIE_NMI] && r[SA1_CFR_NMI];
        const bool irq = (r[SA1_CIE_TIMER] && r[SA1_CFR_TIMER]) || (r[SA1_CIE_DMA] && r[SA1_CFR_DMA]) ||
                         (r[SA1_CIE_IRQ] && r[SA1_CFR_IRQ]);
        s.irq_source = 0;
        if (nmi && !s.nmi_level) {
            c.nmi_pending = 1;
            s.irq_source = 1;
        } else if (irq) {
            s.irq_source = 2;
        }
        s.nmi_level = nmi;
        c.irq_line = irq ? 1 : 0;
        s.dma_cycles = 0;
        if (s.pc_hook && s.pc_hook_count && will_execute(c))
            call_pc_hook(s);
        const uint32_t pc = (uint32_t)c.pb << 16 | c.pc;
        const uint8_t width = (uint8_t)(c.flag_x | c.flag_m << 1);
        const uint8_t emulation = c.flag_e;
        unsigned cycles = interp_step(&c);
        if (cycles < 1)
            cycles = 1;
        coverage_record_sa1_cost(1, pc, width, emulation, cycles);
        const uint64_t ticks = (uint64_t)(cycles + s.dma_cycles) * 2;
        s.clock += ticks;
        sa1_timer_advance(&s, ticks);
        s.steps += 1;
        s.irq_source = 0;
    }
}

} // extern "C"
