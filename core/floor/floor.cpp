// The interpreter floor: whole frames on the interpreter bridge and the
// frame's picture drawn from the raster log.
#include "core/floor/floor.h"

#include <algorithm>

#include "core/bridge/bridge.h"
#include "core/bus/ports.h"
#include "core/coprocessors/cx4/cx4.h"
#include "core/coprocessors/gsu/gsu.h"
#include "core/coprocessors/sa1/sa1.h"
#include "core/machine/machine.h"
#include "ppu/ppu.h"

extern "C" {
uint32_t g_interp_floor_pc;
uint8_t g_interp_floor_waiting;
}

namespace {

constexpr int kMaxPasses = 1024;
constexpr int kMaxMachineRuns = 1200;
constexpr uint32_t kIdleStep = SNES_LINE_CLOCKS;

uint16_t read_vector(snes_machine *m, uint32_t addr)
{
    return (uint16_t)(snes_read(m, addr) | snes_read(m, addr + 1) << 8);
}

uint8_t pack_p(const snes_cpu_regs *c)
{
    return (uint8_t)((c->flag_n ? 0x80 : 0) | (c->flag_v ? 0x40 : 0) | (c->flag_m ? 0x20 : 0) |
                     (c->flag_x ? 0x10 : 0) | (c->flag_d ? 0x08 : 0) | (c->flag_i ? 0x04 : 0) |
                     (c->flag_z ? 0x02 : 0) | (c->flag_c ? 0x01 : 0));
}

void push(snes_cpu_regs *c, uint8_t v)
{
    snes_cpu_write8(c, 0, c->S, v);
    // The emulation-mode stack stays in page 1.
    c->S = c->flag_e ? (uint16_t)(0x0100 | ((c->S - 1) & 0xFF)) : (uint16_t)(c->S - 1);
}

void take_resume_pc()
{
    if (const uint32_t r = interp_bridge_resume_pc())
        g_interp_floor_pc = r;
}

void catch_up_all(snes_machine *m, uint64_t clock)
{
    snes_catch_up(m, clock);
    if (m->cart)
        cart_catch_up(m->cart, clock);
}

void apply_hdmaen()
{
    uint8_t value;
    if (ppu_raster_take_hdmaen(&value) && g_dma)
        g_snes_ports.dma_start(g_dma, value, 1);
}

} // namespace

extern "C" {

bool snes_cpu_irq_line(void)
{
    if (!g_snes)
        return false;
    if (g_snes->timeup)
        return true;
    const snes_cart *c = g_snes->cart;
    if (!c)
        return false;
    return (c->gsu && gsu_irq_line(c->gsu)) || (c->cx4 && cx4_irq_line(c->cx4)) || (c->sa1 && sa1_irq_to_cpu(c->sa1));
}

void interp_floor_interrupt(uint16_t vector, uint64_t frame_end)
{
    snes_cpu_regs *c = g_cpu;
    c->P = pack_p(c);
    // The bank byte goes on in emulation mode too: the interpreter core's RTI
    // pulls it in both modes, and a frame without it would return into a
    // wrong bank with the stack one byte off.
    push(c, (uint8_t)(g_interp_floor_pc >> 16));
    push(c, (uint8_t)(g_interp_floor_pc >> 8));
    push(c, (uint8_t)g_interp_floor_pc);
    push(c, c->P);
    c->flag_i = 1;
    c->flag_d = 0;
    c->P = (uint8_t)((c->P & ~0x08) | 0x04);
    interp_bridge_set_frame_end(frame_end);
    interp_bridge_enter_interrupt(c, vector);
    interp_bridge_set_frame_end(0);
    take_resume_pc();
}

void interp_floor_run_frame(void)
{
    snes_machine *m = g_snes;
    snes_cpu_regs *c = g_cpu;
    if (!m || !c)
        return;
    take_resume_pc();
    const uint32_t until = snes_clocks_until_line(m, SNES_VBLANK_LINE);
    const uint64_t end = m->clock + (until ? until : SNES_FRAME_CLOCKS);

    if (g_interp_floor_pc == 0) {
        g_interp_floor_pc = read_vector(m, 0x00FFFC);
        snes_set_clock_hdma(m, 0);
        snes_set_clock_irq(1);
        ppu_raster_begin(g_ppu);
    } else if (g_interp_bridge.stopped) {
        // A stopped CPU takes no interrupts: only the machine runs on.
        ppu_latch_overscan(g_ppu);
        ppu_vblank_start(g_ppu);
        ppu_raster_begin(g_ppu);
    } else {
        ppu_latch_overscan(g_ppu);
        ppu_vblank_start(g_ppu);
        snes_set_clock_hdma(m, 0);
        snes_set_clock_irq(1);
        ppu_raster_begin(g_ppu);
        // A CPU that a general DMA still holds past this frame's end takes
        // the NMI in the first frame it is free in, when the transfer ends.
        if (m->nmi_enable && c->master_cycles < end) {
            m->nmi_taken = 1;
            g_interp_floor_waiting = 0;
            interp_floor_interrupt(read_vector(m, 0x00FFEA), end);
            m->nmi_taken = 0;
            if (interp_bridge_take_yield())
                g_interp_floor_waiting = 1;
        }
    }

    for (int pass = 0; pass < kMaxPasses && c->master_cycles < end && !g_interp_bridge.stopped; pass++) {
        if (g_interp_floor_waiting && snes_cpu_irq_line())
            g_interp_floor_waiting = 0;
        if (!g_interp_floor_waiting && (c->flag_i || !snes_cpu_irq_line())) {
            interp_bridge_set_frame_end(end);
            interp_bridge_enter_frame(c, g_interp_floor_pc);
            interp_bridge_set_frame_end(0);
            take_resume_pc();
            if (interp_bridge_take_yield())
                g_interp_floor_waiting = 1;
        }
        if (c->master_cycles >= end)
            break;
        if (c->flag_i || !snes_cpu_irq_line()) {
            // The guest waits (or its budget ran out): time moves on without it.
            if (m->clock >= c->master_cycles) {
                const uint32_t n = snes_clocks_until_irq(m);
                const uint64_t step = (n >= 1 && n <= kIdleStep - 1) ? n + 1 : kIdleStep;
                c->master_cycles = std::min(end, c->master_cycles + step);
                snes_dram_refresh_sync();
            }
            catch_up_all(m, c->master_cycles);
            continue;
        }
        g_interp_floor_waiting = 0;
        interp_floor_interrupt(read_vector(m, 0x00FFEE), end);
    }

    if (c->master_cycles < end) {
        c->master_cycles = end;
        snes_dram_refresh_sync();
        catch_up_all(m, end);
    }
    for (int i = 0; i < kMaxMachineRuns && m->clock < end; i++) {
        const uint64_t before = m->clock;
        snes_run_clocks(m, (uint32_t)std::min<uint64_t>(end - m->clock, 0xFFFFFFFFu));
        if (m->clock == before || m->clock >= end)
            break;
    }
    if (m->cart)
        cart_catch_up(m->cart, c->master_cycles);
}

void interp_floor_render_frame(void)
{
    snes_machine *m = g_snes;
    ppu_state *ppu = g_ppu;
    if (!m || !ppu)
        return;
    // A frame the host does not show (turbo, run-ahead's hidden frames) is
    // not drawn: its lines still run without an output (the sprite limits'
    // flags, the interlace field, the sprites' motion, HDMA and the raster
    // replay are the machine's), and the picture stays as it was.
    uint32_t *const output = ppu->out_pixels;
    if (m->render_skip)
        ppu->out_pixels = nullptr;
    snes_set_clock_hdma(m, 0);
    ppu_raster_draw_begin(ppu);
    ppu_raster_replay_to(ppu, 261);
    apply_hdmaen();
    // Line 0 draws nothing but starts the PPU's frame: the interlace field
    // bit flips (guests poll it in $213F) and the sprite overflow flags clear.
    ppu_render_line(ppu, 0);
    if (g_dma) {
        g_snes_ports.dma_hdma_init(g_dma);
        g_snes_ports.dma_hdma_line(g_dma);
    }
    for (int line = 1; line <= 224; line++) {
        ppu_raster_replay_to(ppu, line - 1);
        apply_hdmaen();
        ppu_render_line(ppu, line);
        if (g_dma)
            g_snes_ports.dma_hdma_line(g_dma);
    }
    ppu_raster_draw_end(ppu);
    ppu->out_pixels = output;
}

void interp_floor_reset_vector(void)
{
    g_interp_floor_pc = 0;
    g_interp_floor_waiting = 0;
    // The bridge's hold on the old program: the address it yielded at is
    // taken over by the next frame, and a WAI or STP it reported would park
    // the new program at once.
    interp_bridge_frame_start();
    g_interp_bridge.resume_pc = 0;
    g_interp_bridge.yield_flag = 0;
    g_interp_bridge.stopped = 0;
    g_interp_bridge.frame_end = 0;
    // The 65C816 comes out of reset in emulation mode with interrupts off:
    // the start-up code is written for 8-bit registers and page-1 stack.
    if (snes_cpu_regs *c = g_cpu) {
        c->flag_e = c->flag_m = c->flag_x = c->flag_i = 1;
        c->flag_d = 0;
        c->D = 0;
        c->DB = c->PB = 0;
        c->S = (uint16_t)(0x0100 | (c->S & 0xFF));
        c->X &= 0xFF;
        c->Y &= 0xFF;
        c->P = pack_p(c);
    }
}

} // extern "C"
