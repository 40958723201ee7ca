// The CPU-side registers: $4016/$4017 and $4200-$421F, the multiply/divide
// unit, and the MDMAEN charge.
#include <cstdio>
#include <cstdlib>

#include "core/bus/bus.h"
#include "core/bus/ports.h"
#include "core/joypad/joypad.h"
#include "core/machine/machine.h"

extern "C" {
// Running total of the clocks charged by writes to $420B. The write handler adds to it before it
// looks at the charge hook, so hooked charges count too.
uint64_t snes_dma_charged_clocks;
}

namespace {

inline uint64_t now() { return g_cpu ? g_cpu->master_cycles : 0; }
inline ppu_state *ppu_of(snes_machine *m) { return m->ppu ? m->ppu : g_ppu; }
inline dma_state *dma_of(snes_machine *m) { return m->dma ? m->dma : g_dma; }

int g_trace_4200_lines;
// Counts traced writes, not lines: one write prints a line per enabled channel, so the limit of 30
// writes allows up to 240 lines.
int g_trace_420b_writes;

// Horizontal blank for $4212: simple (dot clock >= 1024) or exact (projected
// to the CPU's present time).
bool hblank_exact()
{
    // -1 means the environment has not been read yet, 0 forces the simple test and 1 the exact
    // one. 2 means the variable is unset, and the answer then follows the port's clock mode, asked
    // afresh on each call.
    static int state = -1;
    if (state < 0) {
        const char *v = std::getenv("VENDREL_HBLANK_EXACT");
        state = !v ? 2 : (*v == '0' ? 0 : 1);
    }
    if (state == 2)
        return g_snes_ports.apu_master_clock_mode() != 0;
    return state == 1;
}

uint8_t read_hvbjoy(snes_machine *m)
{
    const snes_ports &p = g_snes_ports;
    // Has to come before m->h and m->v are read, so that the flags describe the beam after any
    // advance.
    if (!p.bridge_running() && !m->exact_timing)
        snes_poll_advance(m);
    bool hblank;
    if (!hblank_exact()) {
        hblank = m->h >= 1024;
    } else {
        const int64_t e = p.bridge_io_cycle(0x4212, 20);
        const uint64_t t = now();
        int64_t x = m->h;
        // The machine's clock may lag the moment of the CPU's access, t + e, so the gap is added
        // to the dot clock and wrapped at the line's end. With h=1000, clock=5000, t=5080 and
        // e=20, the gap is 100 and x is 1100, which reads as blank. A machine already at or past
        // that moment keeps its own h.
        if ((int64_t)m->clock < (int64_t)t + e)
            x = ((int64_t)t + m->h + e - (int64_t)m->clock) % SNES_LINE_CLOCKS;
        // The blank spans the line's wrap: it starts at 1097 and lasts through clock 3 of the next
        // line.
        hblank = x < 4 || x >= 1097;
    }
    return (uint8_t)((m->v >= SNES_VBLANK_LINE ? 0x80 : 0) | (hblank ? 0x40 : 0) | (m->autojoy_busy ? 0x01 : 0));
}

struct dma_switches {
    bool align = true;
    int64_t lead = 0;
    // When positive, the charge is raised to the next multiple of this value.
    int64_t end_speed = 0;
    bool log = false;
};

dma_switches g_dma_switches;
bool g_dma_switches_read;

const dma_switches &dma_options()
{
    dma_switches &s = g_dma_switches;
    if (!g_dma_switches_read) {
        g_dma_switches_read = true;
        // Start from the defaults again, so a variable that was removed before a reload does not
        // leave its old setting behind.
        s = dma_switches{};
        if (const char *v = std::getenv("VENDREL_DMA_ALIGN"))
            s.align = *v != '0';
        if (const char *v = std::getenv("VENDREL_DMA_LEAD"))
            s.lead = std::strtoll(v, nullptr, 10);
        if (const char *v = std::getenv("VENDREL_DMA_END_SPEED"))
            s.end_speed = std::strtoll(v, nullptr, 10);
        s.log = std::getenv("VENDREL_DMA_LOG") != nullptr;
    }
    return s;
}

// A size register of 0 stands for 65536 bytes, and a missing DMA record is priced the same way.
// Bytes $00 and $08 in registers 5 and 6 give $0800, or 2048.
uint32_t channel_bytes(dma_state *dma, int ch)
{
    if (!dma)
        return 65536;
    const snes_ports &p = g_snes_ports;
    const uint16_t base = (uint16_t)(0x4300 | ch << 4);
    const uint32_t n = p.dma_read_reg(dma, (uint16_t)(base + 5)) | (uint32_t)p.dma_read_reg(dma, (uint16_t)(base + 6)) << 8;
    return n ? n : 65536;
}

void trace_dma_trigger(snes_machine *m, uint8_t mask)
{
    if (!mask || !snes_reg_trace_enabled() || g_trace_420b_writes >= 30)
        return;
    g_trace_420b_writes++;
    dma_state *dma = dma_of(m);
    const snes_ports &p = g_snes_ports;
    for (int ch = 0; ch < 8; ch++) {
        if (!(mask & (1 << ch)))
            continue;
        const uint16_t base = (uint16_t)(0x4300 | ch << 4);
        auto reg = [&](int r) -> unsigned { return dma ? p.dma_read_reg(dma, (uint16_t)(base + r)) : 0; };
        std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, reg(1), reg(4),
                     reg(2) | reg(3) << 8, reg(5) | reg(6) << 8);
    }
}

} // namespace

extern "C" {

// The master clocks a general DMA of the enabled channels costs.
uint64_t snes_dma_charge(snes_machine *m, uint8_t mask, uint64_t *body_out)
{
    const dma_switches &opt = dma_options();
    dma_state *dma = dma_of(m);
    uint64_t body = 0;
    // Eight clocks a byte plus eight for each enabled channel: 2048 bytes on one channel make
    // 16392. The sum stays a multiple of 8, which the alignment below relies on.
    for (int ch = 0; ch < 8; ch++)
        if (mask & (1 << ch))
            body += (uint64_t)channel_bytes(dma, ch) * 8 + 8;
    if (body_out)
        *body_out = body;
    // Without alignment the overhead is a flat 12 clocks, charged even for an empty mask; with it,
    // an empty mask costs nothing.
    if (!opt.align)
        return body + 12;
    if (!mask)
        return 0;
    int64_t c = (int64_t)now() + opt.lead;
    if (m->v == 0 || m->v == SNES_FRAME_LINES - 1) {
        int64_t s = (int64_t)m->clock - m->h;
        if (m->v == SNES_FRAME_LINES - 1)
            s += SNES_LINE_CLOCKS;
        // A start shortly after t is pushed back: by 12 clocks from t to t+5, by 6 from t+6 to
        // t+17. With s=1000, t is 1012, so c=1014 and c=1020 both become 1026.
        const int64_t t = s + ((s % 8) + 8) % 8 + 12;
        if (c - 18 < t && t <= c - 6)
            c += 6;
        else if (c - 6 < t && t <= c)
            c += 12;
    }
    // Makes c plus the charge a multiple of 8. With a body of 16392 and c % 8 = 3 the charge is
    // 16405; the overhead is thus 9 to 16 clocks.
    int64_t charge = (int64_t)body - ((c % 8) + 8) % 8 + 16;
    // A charge that is already a multiple still gains a whole step: with end_speed 6, both 24 and
    // 26 become 30.
    if (opt.end_speed > 0)
        charge = charge + opt.end_speed - ((charge % opt.end_speed) + opt.end_speed) % opt.end_speed;
    return charge > 0 ? (uint64_t)charge : 0;
}

// Only drops the flag; the next dma_options call reads the environment again.
void snes_dma_switches_reload_for_test(void) { g_dma_switches_read = false; }

int snes_reg_trace_enabled(void)
{
    static int state = -1;
    if (state < 0) {
        const char *v = std::getenv("VENDREL_REG_TRACE");
        state = v && *v && *v != '0';
    }
    return state;
}

uint8_t snes_read_reg(snes_machine *m, uint16_t addr)
{
    if (!m)
        return 0;
    switch (addr) {
    case 0x4016:
    case 0x4017:
        return joypad_read_serial(m, addr - 0x4016);
    case 0x4210: {
        // Suppression hides nmi_flag but not nmi_taken. The read clears both, even when it answers
        // with bit 7 low.
        const bool set = (m->nmi_flag && !g_snes_vblank_suppressed) || m->nmi_taken;
        m->nmi_flag = 0;
        m->nmi_taken = 0;
        return set ? 0x82 : 0x02;
    }
    case 0x4211: {
        const uint8_t v = m->timeup ? 0x80 : 0;
        // Reading acknowledges the timer IRQ, so a second read returns 0 until timeup is set
        // again.
        m->timeup = 0;
        return v;
    }
    case 0x4212:
        return read_hvbjoy(m);
    case 0x4213:
        return joypad_rdio_bits();
    case 0x4214:
        return (uint8_t)m->rddiv;
    case 0x4215:
        return (uint8_t)(m->rddiv >> 8);
    case 0x4216:
        return (uint8_t)m->rdmpy;
    case 0x4217:
        return (uint8_t)(m->rdmpy >> 8);
    default:
        if (addr >= 0x4218 && addr <= 0x421F)
            return joypad_read_auto_regs(m, addr);
        return 0;
    }
}

void snes_write_reg(snes_machine *m, uint16_t addr, uint8_t value)
{
    if (!m)
        return;
    const snes_ports &p = g_snes_ports;
    switch (addr) {
    case 0x4016:
        joypad_write_latch(m, value);
        return;
    case 0x4200:
        m->autojoy_enable = value & 1;
        if (!m->autojoy_enable)
            m->autojoy_busy = 0;
        m->hirq_enable = (value >> 4) & 1;
        m->virq_enable = (value >> 5) & 1;
        m->nmi_enable = (value >> 7) & 1;
        // Turning both timer IRQs off also drops a pending one; leaving either on keeps it.
        if (!m->hirq_enable && !m->virq_enable)
            m->timeup = 0;
        if (snes_reg_trace_enabled() && g_trace_4200_lines < 20) {
            g_trace_4200_lines++;
            std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, m->nmi_enable,
                         m->hirq_enable, m->virq_enable, m->autojoy_enable);
        }
        return;
    case 0x4201:
        // A fall of bit 7 from 1 to 0 latches the beam counters, done by a PPU read whose value is
        // discarded. wrio_bit7 must be updated afterwards: it supplies the old level for the edge
        // test, and the PPU's latch-enable callback reads it too.
        if (!(value & 0x80) && m->wrio_bit7) {
            if (ppu_state *ppu = ppu_of(m))
                p.ppu_read(ppu, 0x37);
        }
        m->wrio_bit7 = (value >> 7) & 1;
        joypad_set_wrio(m, value);
        return;
    case 0x4202:
        m->wrmpya = value;
        return;
    case 0x4203:
        // The product is ready at once and shares rdmpy with the division's remainder, so each
        // operation overwrites the other's result.
        m->rdmpy = (uint16_t)(m->wrmpya * value);
        return;
    case 0x4204:
        m->wrdiv = (uint16_t)((m->wrdiv & 0xFF00) | value);
        return;
    case 0x4205:
        m->wrdiv = (uint16_t)((m->wrdiv & 0x00FF) | value << 8);
        return;
    case 0x4206:
        // 1000 / 7 leaves 142 in rddiv and 6 in rdmpy. A zero divisor gives $FFFF and returns the
        // dividend as the remainder.
        if (value) {
            m->rddiv = (uint16_t)(m->wrdiv / value);
            m->rdmpy = (uint16_t)(m->wrdiv % value);
        } else {
            m->rddiv = 0xFFFF;
            m->rdmpy = m->wrdiv;
        }
        return;
    case 0x4207:
        m->htime = (uint16_t)((m->htime & 0x100) | value);
        return;
    case 0x4208:
        m->htime = (uint16_t)((m->htime & 0xFF) | (value & 1) << 8);
        return;
    case 0x4209: {
        const uint16_t vtime = (uint16_t)((m->vtime & 0x100) | value);
        // Notes a V-IRQ line set above the beam's current line, such as 50 while the beam is on
        // 100. This is a record only; the new value is stored either way.
        if (m->virq_enable && m->v < SNES_VBLANK_LINE && vtime < m->v) {
            m->vtime_behind_count++;
            m->vtime_behind_value = vtime;
            m->vtime_behind_line = m->v;
        }
        m->vtime = vtime;
        return;
    }
    case 0x420A:
        m->vtime = (uint16_t)((m->vtime & 0xFF) | (value & 1) << 8);
        return;
    case 0x420B: {
        trace_dma_trigger(m, value);
        uint64_t body = 0;
        // Priced before dma_start and dma_step run, while the size registers still hold what the
        // program wrote.
        const uint64_t charge = snes_dma_charge(m, value, &body);
        if (dma_options().log)
            std::fprintf(stderr, "[dma] now=%llu ch=%02X body=%llu charge=%llu\n", (unsigned long long)now(), value,
                         (unsigned long long)body, (unsigned long long)charge);
        snes_dma_charged_clocks += charge;
        // A hook takes over all the timekeeping: neither the beam nor the CPU clock is moved here
        // when one is set.
        if (g_snes_dma_charge_hook) {
            g_snes_dma_charge_hook(m, charge);
        } else {
            // The beam runs through the transfer's time only up to the start
            // of vertical blank, where the frame ends on time; the rest it
            // runs in the next frame, as the CPU catches it up (a transfer of
            // 64 KiB on eight channels lasts almost twelve frames).
            const uint32_t to_vblank = snes_clocks_until_line(m, SNES_VBLANK_LINE);
            const uint64_t frame_left = to_vblank ? to_vblank : (uint64_t)SNES_FRAME_CLOCKS;
            // With 50000 clocks left and a charge of 80000, the beam steps 50000 while the CPU
            // clock still gains all 80000.
            const bool cut = charge > frame_left;
            const uint32_t stepped = snes_step_clocks(m, (uint32_t)(cut ? frame_left : charge));
            m->clock += stepped;
            // The hold is set only if the step covered the full distance; m->clock, already
            // advanced, then marks the frame's end.
            if (cut && stepped == frame_left) {
                g_snes_dma_frame_end = m->clock;
                g_snes_dma_holds_cpu = 1;
            }
            // The CPU is held while the transfer runs: its clock passes the
            // whole time, so everything that counts master clocks (the APU's
            // budgets, DRAM refresh, the frame's end) sees it.
            if (g_cpu)
                g_cpu->master_cycles += charge;
        }
        if (dma_state *dma = dma_of(m)) {
            p.dma_start(dma, value, 0);
            // The data moves in one go once the time is accounted for, with or without a hook.
            while (p.dma_step(dma)) {
            }
        }
        return;
    }
    case 0x420C:
        g_snes_last_hdmaen = value;
        p.ppu_write_log_record(addr, value);
        p.ppu_raster_note_hdmaen(value, m->v);
        // Unlike $420B, this passes 1 as the last argument and neither charges clocks nor steps
        // the transfer here.
        if (dma_state *dma = dma_of(m))
            p.dma_start(dma, value, 1);
        return;
    default:
        return;
    }
}

} // extern "C"
