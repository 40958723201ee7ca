// The SPC700's view of $F0-$FF and the IPL ROM, and the per-access
// catch-ups that make timer and S-DSP results exact at the access cycle.
#include <cstdio>

#include "apu/apu.h"
#include "apu/port_log.h"
#include "apu/queue_land.h"
#include "apu/sample_log.h"
#include "apu/switches.h"

// Serves the SPC700's accesses to $F0-$FF and the IPL ROM. The handlers take the access cycle, an
// offset from spc_clock, and bring the timers or the S-DSP up to it before using them; a port read
// likewise lands queued CPU writes first. timer_catch_up and dsp_catch_up record how far that has
// gone, so a second access does not advance the same cycles twice. apu_spc_peek shows the same
// addresses without catching up, logging or clearing.
extern "C" const uint8_t apu_ipl_rom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

namespace {

inline unsigned long long access_clock(const apu_state *a)
{
    return static_cast<unsigned long long>(a->spc_clock + a->spc->access_cycle);
}

} // namespace

extern "C" uint8_t apu_spc_peek(const apu_state *a, uint16_t addr)
{
    if (addr >= 0xFFC0 && a->ipl_enabled)
        return apu_ipl_rom[addr - 0xFFC0];
    // flat_bus turns the register page into plain RAM. The ROM test comes first, so an enabled IPL
    // ROM is still seen.
    if ((addr & 0xFFF0) != 0x00F0 || a->spc->flat_bus)
        return a->ram[addr];
    switch (addr) {
    case 0xF2: return a->dsp_addr;
    case 0xF3: return dsp_read(a->dsp, a->dsp_addr & 0x7F);
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: return a->cpu_to_apu[addr - 0xF4];
    case 0xF8: case 0xF9: return a->aux[addr - 0xF8];
    // The output stays as it is here, whereas a read through apu_spc_io_read clears it.
    case 0xFD: case 0xFE: case 0xFF: return a->timers[addr - 0xFD].output;
    default: return 0;
    }
}

extern "C" void apu_timer_catch_up(apu_state *a, uint8_t access_cycle)
{
    if (!apu_switches::get().access_timing)
        return;
    for (int i = 0; i < 3; i++) {
        // With 2 cycles already done, an access at cycle 5 advances the timer by 3 and records 5.
        // Another access at cycle 5 then does nothing.
        if (a->timer_catch_up[i] < access_cycle) {
            apu_timer_advance(&a->timers[i], i, static_cast<uint32_t>(access_cycle - a->timer_catch_up[i]));
            a->timer_catch_up[i] = access_cycle;
        }
    }
}

extern "C" void apu_dsp_catch_up(apu_state *a, uint8_t access_cycle)
{
    if (!apu_switches::get().access_timing)
        return;
    while (a->dsp_catch_up < access_cycle) {
        // The per-clock form takes one step per cycle. The other form makes a sample where the
        // cycle count is a multiple of 32: with cycle_counter at 62, that is at offset 2.
        if (a->dsp_form == APU_DSP_FORM_CLOCK)
            dsp_clock(a->dsp);
        else if (((a->cycle_counter + a->dsp_catch_up) & 31) == 0)
            apu_sample(a, a->spc_clock + a->dsp_catch_up);
        a->dsp_catch_up++;
    }
}

extern "C" void apu_port_log_spc(apu_state *a, char kind, uint8_t value, uint8_t port)
{
    const spc700_state *s = a->spc;
    std::fprintf(stderr, "[pl] S%c %02X %llu %04X %02X %u %u\n", kind, value, access_clock(a), s->instr_addr,
                 s->opcode, s->access_cycle, port);
}

extern "C" uint8_t apu_spc_io_read(apu_state *a, uint16_t addr)
{
    if (addr >= 0xFFC0)
        return a->ipl_enabled ? apu_ipl_rom[addr - 0xFFC0] : a->ram[addr];
    if ((addr & 0xFFF0) != 0x00F0)
        return a->ram[addr];
    spc700_state *s = a->spc;
    const uint8_t k = s->access_cycle;
    switch (addr) {
    case 0xF2:
        return a->dsp_addr;
    case 0xF3: {
        // A dry run must not move the S-DSP, so it reads the register as it stands.
        if (!s->dry_run)
            apu_dsp_catch_up(a, k);
        uint8_t v = dsp_read(a->dsp, a->dsp_addr & 0x7F);
        if (apu_switches::get().dsp_log && !s->dry_run)
            std::fprintf(stderr, "[pl] SD %02X %llu %02X\n", v, access_clock(a), a->dsp_addr);
        return v;
    }
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
        const uint8_t port = static_cast<uint8_t>(addr - 0xF4);
        const apu_switches::values &sw = apu_switches::get();
        if (sw.access_timing && k != 0) {
            // Signed, because read_bias may be negative. With spc_clock 1000, cycle 3 and a bias
            // of -1 the limit is 1002. A limit at or below spc_clock lands nothing here.
            int64_t limit = static_cast<int64_t>(a->spc_clock) + k + sw.read_bias;
            if (limit > static_cast<int64_t>(a->spc_clock))
                apu_queue_land_until(a, static_cast<uint64_t>(limit));
        }
        // Read after the landing, so a CPU write due by this cycle is already in the latch.
        uint8_t v = a->cpu_to_apu[port];
        if (sw.port_log)
            apu_port_log_spc(a, 'R', v, port);
        apu_port_event_spc_read(port, v);
        return v;
    }
    case 0xF8: case 0xF9:
        return a->aux[addr - 0xF8];
    case 0xFD: case 0xFE: case 0xFF: {
        // Has to come before the read and clear below, so that ticks up to this cycle are in the
        // returned value.
        apu_timer_catch_up(a, k);
        apu_timer &t = a->timers[addr - 0xFD];
        uint8_t v = t.output;
        t.output = 0;
        return v;
    }
    default: // $F0, $F1, $FA-$FC
        return 0;
    }
}

extern "C" void apu_spc_io_write(apu_state *a, uint16_t addr, uint8_t value)
{
    // Writes reach RAM even at register addresses and under the IPL ROM, so the stored bytes show
    // once the ROM is switched off.
    a->ram[addr] = value;
    if ((addr & 0xFFF0) != 0x00F0)
        return;
    const uint8_t k = a->spc->access_cycle;
    switch (addr) {
    case 0xF1:
        // The timers must first run up to this cycle under their old enable bits.
        apu_timer_catch_up(a, k);
        for (int i = 0; i < 3; i++) {
            const uint8_t on = (value >> i) & 1;
            // The counters reset on a change from off to on. Writing 1 to a running timer leaves
            // its count alone.
            if (!a->timers[i].enable && on) {
                a->timers[i].stage2 = 0;
                a->timers[i].output = 0;
            }
            a->timers[i].enable = on;
        }
        // Bits 4 and 5 clear the latches the CPU writes, in pairs; writes still queued are
        // untouched. A value of $81 clears neither pair, turns on timer 0 alone and maps the IPL
        // ROM.
        if (value & 0x10)
            a->cpu_to_apu[0] = a->cpu_to_apu[1] = 0;
        if (value & 0x20)
            a->cpu_to_apu[2] = a->cpu_to_apu[3] = 0;
        a->ipl_enabled = (value >> 7) & 1;
        return;
    case 0xF2:
        a->dsp_addr = value;
        return;
    case 0xF3:
        if (apu_switches::get().dsp_log)
            std::fprintf(stderr, "[pl] SE %02X %llu %02X\n", value, access_clock(a), a->dsp_addr);
        // Cycles before this one must still run with the old register value.
        apu_dsp_catch_up(a, k);
        // With bit 7 set the write is ignored, while a read masks that bit: address $8C reads
        // register $0C.
        if (a->dsp_addr < 0x80)
            dsp_write(a->dsp, a->dsp_addr, value);
        return;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
        const uint8_t port = static_cast<uint8_t>(addr - 0xF4);
        if (apu_switches::get().port_log)
            apu_port_log_spc(a, 'W', value, port);
        apu_port_event_spc_write(port, value);
        // The two directions have separate latches, so the SPC700 does not read back its own write
        // at this address.
        a->apu_to_cpu[port] = value;
        return;
    }
    case 0xF8: case 0xF9:
        a->aux[addr - 0xF8] = value;
        return;
    case 0xFA: case 0xFB: case 0xFC:
        // The old target must hold for the cycles before this write.
        apu_timer_catch_up(a, k);
        a->timers[addr - 0xFA].target = value;
        return;
    default: // $F0, $FD-$FF: RAM only
        return;
    }
}
