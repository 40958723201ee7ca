// The machine's 24-bit bus (DMA, HDMA, the interpreter floor), the B-bus,
// the WRAM data port and the APU port read shared by both buses.
#include "core/bus/ports.h"
#include "core/cart/cart.h"
#include "core/machine/machine.h"
#include "base/services.h"

namespace {

inline ppu_state *ppu_of(snes_machine *m) { return m->ppu ? m->ppu : g_ppu; }
inline dma_state *dma_of(snes_machine *m) { return m->dma ? m->dma : g_dma; }
// Bit 6 clear means banks $00-$3F and $80-$BF, where low WRAM and the I/O registers are mapped.
inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }

inline void observe(uint32_t offset, uint8_t value, const char *source)
{
    // The observer is optional. Callers store the value first, so it already sees the new byte in
    // WRAM.
    if (g_snes_wram_observer)
        g_snes_wram_observer(offset, value, source);
}

inline uint8_t *wram_of(snes_machine *m) { return m->wram ? m->wram : g_ram; }

} // namespace

extern "C" {

uint8_t snes_apu_port_read(uint16_t addr)
{
    const snes_ports &p = g_snes_ports;
    // The lock covers the whole sequence: the APU is synchronised before its latch is read, and
    // the filtered value is the one logged, noted and returned. An early return between these
    // calls would leave the lock held.
    host_lock();
    p.apu_sync_port_read(addr);
    uint8_t v = p.apu_port_latch(addr);
    v = p.apu_filter_port_read(addr, v);
    p.apu_port_log_cpu(addr, "R", v);
    p.apu_port_note_read((uint8_t)(addr & 3), v);
    host_unlock();
    return v;
}

uint8_t snes_wram_port_read(snes_machine *m)
{
    const uint8_t v = wram_of(m)[m->wram_port & 0x1FFFF];
    // The 17-bit address advances with each access and wraps from $1FFFF to 0, so it stays inside
    // the 128 KB.
    m->wram_port = (m->wram_port + 1) & 0x1FFFF;
    return v;
}

void snes_wram_port_write(snes_machine *m, uint8_t value)
{
    const uint32_t offset = m->wram_port & 0x1FFFF;
    wram_of(m)[offset] = value;
    observe(offset, value, "wmdata");
    m->wram_port = (offset + 1) & 0x1FFFF;
}

void snes_wram_port_address(snes_machine *m, uint8_t b, uint8_t value)
{
    switch (b) {
    case 0x81:
        // Each byte replaces its own part of the address and keeps the others; with $1ABCD,
        // writing $12 to $2181 gives $1AB12.
        m->wram_port = (m->wram_port & 0x1FF00) | value;
        break;
    case 0x82:
        m->wram_port = (m->wram_port & 0x100FF) | (uint32_t)value << 8;
        break;
    case 0x83:
        // One bit is enough to choose between the two 64 KB banks; the other seven are dropped.
        m->wram_port = (m->wram_port & 0x0FFFF) | (uint32_t)(value & 1) << 16;
        break;
    default:
        break;
    }
}

uint8_t snes_read(snes_machine *m, uint32_t addr)
{
    if (!m)
        return 0;
    const uint8_t bank = (uint8_t)(addr >> 16);
    const uint16_t a = (uint16_t)addr;
    // Bit 16 of the address picks the half: $7E0000 maps to offset 0, $7F0000 to $10000.
    if ((bank & 0xFE) == 0x7E)
        return wram_of(m)[addr & 0x1FFFF];
    if (system_bank(bank)) {
        // The first 8 KB of WRAM shows up in each system bank, so $00:0010 and $7E:0010 are the
        // same byte.
        if (a < 0x2000)
            return wram_of(m)[a];
        if (a >= 0x2100 && a < 0x2140) {
            ppu_state *ppu = ppu_of(m);
            return ppu ? g_snes_ports.ppu_read(ppu, (uint8_t)a) : 0;
        }
        if (a >= 0x2140 && a < 0x2180)
            return snes_apu_port_read(a);
        // This read has a side effect: it moves the port address on by one.
        if (a == 0x2180)
            return snes_wram_port_read(m);
        // The write-only address bytes and the gap after them read 0 here and do not fall through
        // to the cartridge.
        if (a > 0x2180 && a < 0x2200)
            return 0;
        if (a == 0x4016 || a == 0x4017 || (a >= 0x4200 && a <= 0x421F))
            return snes_read_reg(m, a);
        if (a >= 0x4300 && a <= 0x437F) {
            dma_state *dma = dma_of(m);
            return dma ? g_snes_ports.dma_read_reg(dma, a) : 0;
        }
    }
    // Reached by non-system banks and by system-bank addresses that no range above claimed.
    return cart_read(m->cart, bank, a);
}

void snes_write(snes_machine *m, uint32_t addr, uint8_t value)
{
    if (!m)
        return;
    const uint8_t bank = (uint8_t)(addr >> 16);
    const uint16_t a = (uint16_t)addr;
    // The branches below do not return, so that each write goes on to the cartridge at the end.
    const snes_ports &p = g_snes_ports;
    if ((bank & 0xFE) == 0x7E) {
        wram_of(m)[addr & 0x1FFFF] = value;
        observe(addr & 0x1FFFF, value, "snes_write");
    } else if (system_bank(bank)) {
        if (a < 0x2000) {
            wram_of(m)[a] = value;
            observe(a, value, "snes_write_mirror");
        } else if (a >= 0x2100 && a < 0x2140) {
            if (ppu_state *ppu = ppu_of(m))
                p.ppu_write(ppu, (uint8_t)a, value);
        } else if (a >= 0x2140 && a < 0x2180) {
            p.apu_write_port(a, value);
        } else if (a == 0x2180) {
            snes_wram_port_write(m, value);
        } else if (a >= 0x2181 && a <= 0x2183) {
            // The cast keeps the low byte, $81-$83, which is what the address function switches
            // on.
            snes_wram_port_address(m, (uint8_t)a, value);
        } else if (a == 0x4016 || (a >= 0x4200 && a <= 0x421F)) {
            snes_write_reg(m, a, value);
        } else if (a >= 0x4300 && a <= 0x437F) {
            if (dma_state *dma = dma_of(m))
                p.dma_write_reg(dma, a, value);
            // The S-DD1 gets its own copy of DMA register writes, even when there is no DMA state
            // to receive them.
            snes_cart *c = m->cart;
            if (c && c->sdd1)
                p.sdd1_write_dma_reg(c->sdd1, a, value);
        }
    }
    // The cartridge sees writes to WRAM and registers as well, whereas a read is answered by one
    // side alone.
    cart_write(m->cart, bank, a, value);
}

uint8_t snes_read_bbus(snes_machine *m, uint8_t b)
{
    if (!m)
        return 0;
    // b is the low byte of a $21xx address: below $40 the PPU, $40-$7F the APU ports, $80 the WRAM
    // port. Offset $41 is passed to the APU side as $2141.
    if (b < 0x40) {
        ppu_state *ppu = ppu_of(m);
        return ppu ? g_snes_ports.ppu_read(ppu, b) : 0;
    }
    if (b < 0x80)
        return snes_apu_port_read((uint16_t)(0x2100 | b));
    if (b == 0x80)
        return snes_wram_port_read(m);
    return 0;
}

void snes_write_bbus(snes_machine *m, uint8_t b, uint8_t value)
{
    if (!m)
        return;
    if (b < 0x40) {
        if (ppu_state *ppu = ppu_of(m))
            g_snes_ports.ppu_write(ppu, b, value);
    } else if (b < 0x80) {
        g_snes_ports.apu_write_port((uint16_t)(0x2100 | b), value);
    } else if (b == 0x80) {
        snes_wram_port_write(m, value);
    } else if (b <= 0x83) {
        // Here b is $81-$83; higher offsets are ignored.
        snes_wram_port_address(m, b, value);
    }
}

void snes_machine_set_port_word(int port, uint16_t word)
{
    // Acts on the process-wide machine, and does nothing before one exists or for another port
    // number.
    if (g_snes && port >= 0 && port <= 1)
        g_snes->port_word[port] = (uint16_t)(word & 0xFFF);
}

} // extern "C"
