// Compiled-code bus I/O dispatch for $2000-$5FFF (and $48xx on S-DD1).
#include <cstdio>
#include <cstdlib>

#include "core/bus/bus.h"
#include "core/bus/ports.h"
#include "core/cart/cart.h"
#include "core/machine/machine.h"
#include "base/services.h"

namespace {

// Routes compiled code's reads and writes of the I/O area to the PPU, APU, WRAM port, CPU
// registers, DMA or cartridge chip that owns the address. An SA-1 cartridge's windows are tested
// first, since they overlap ranges that belong to others. Devices that run on the clock are caught
// up to the CPU's master clock before an access that depends on their state. Reads that no device
// answers give back the caller's open-bus byte, and such writes are dropped. The 16-bit forms are
// built from byte accesses, except for APU port reads and some VRAM word writes.
inline uint64_t now() { return g_cpu ? g_cpu->master_cycles : 0; }
inline snes_cart *cart_of(snes_machine *m) { return m ? m->cart : nullptr; }
// Falls back to the global PPU when there is no machine or it has none attached.
inline ppu_state *ppu_of(snes_machine *m) { return m && m->ppu ? m->ppu : g_ppu; }
inline dma_state *dma_of(snes_machine *m) { return m && m->dma ? m->dma : g_dma; }
inline bool is_kind(const snes_cart *c, uint8_t kind) { return c && c->kind == kind; }

// The variable is looked up once. Being set is enough to turn the log on, even with the value 0.
bool ppu_read_log()
{
    static int state = -1;
    if (state < 0)
        state = std::getenv("VENDREL_PPU_READ_LOG") ? 1 : 0;
    return state != 0;
}

uint8_t ppu_register_read(snes_machine *m, uint16_t addr, uint8_t open_bus)
{
    ppu_state *ppu = ppu_of(m);
    uint8_t v = open_bus;
    if (addr == 0x2137) {
        // The read only latches the counters; the bus keeps its open-bus byte.
        if (m)
            snes_catch_up(m, now());
        if (ppu)
            g_snes_ports.ppu_read(ppu, 0x37);
    } else if (ppu) {
        // The port takes the low byte of the address: $213F becomes 0x3F.
        v = g_snes_ports.ppu_read(ppu, (uint8_t)addr);
    }
    if (ppu_read_log())
        std::fprintf(stderr, "[ppur] %04X %02X %llu\n", addr, v, (unsigned long long)now());
    return v;
}

// The abort flag is tested first, so the port is not asked once an abort is under way.
bool msu1_reachable() { return !g_snes_abort_flag && g_snes_ports.msu1_active(); }

// SA-1 cartridges own $2200-$23FF and the I-RAM window at $3000-$37FF, and
// leave $2400-$2FFF unmapped.
enum class sa1_area { none, sa1, unmapped };
// Addresses outside these areas, such as $2100 or $4200, give none and go through the normal
// dispatch, as does any address when the cartridge has no SA-1 state.
sa1_area sa1_window(const snes_cart *c, uint16_t addr)
{
    if (!is_kind(c, SNES_CART_SA1) || !c->sa1 || addr <= 0x21FF)
        return sa1_area::none;
    if ((addr >= 0x2200 && addr <= 0x23FF) || (addr >= 0x3000 && addr <= 0x37FF))
        return sa1_area::sa1;
    if (addr >= 0x2400 && addr <= 0x2FFF)
        return sa1_area::unmapped;
    return sa1_area::none;
}

void apu_port_write(uint16_t addr, uint8_t value)
{
    const snes_ports &p = g_snes_ports;
    // A nonzero result from the filter means that it has taken the write, so the port does not see
    // it. During an abort the filter is bypassed.
    if (!g_snes_abort_flag && p.apu_write_filter(addr, value))
        return;
    p.apu_write_port(addr, value);
}

} // namespace

extern "C" {

uint8_t snes_io_read(uint16_t addr, uint8_t open_bus)
{
    snes_machine *m = g_snes;
    snes_cart *c = cart_of(m);
    const snes_ports &p = g_snes_ports;
    switch (sa1_window(c, addr)) {
    case sa1_area::sa1:
        // The SA-1 runs on its own clock, so it must reach the present before its registers or
        // I-RAM are read.
        cart_catch_up(c, now());
        return p.sa1_read(c->sa1, 0, addr, open_bus);
    case sa1_area::unmapped:
        return open_bus;
    case sa1_area::none:
        break;
    }
    if (addr < 0x2000)
        return open_bus;
    if (addr <= 0x2007)
        return msu1_reachable() ? p.msu1_read(addr) : open_bus;
    if (addr < 0x2100)
        return open_bus;
    if (addr < 0x2140)
        return ppu_register_read(m, addr, open_bus);
    if (addr < 0x2180)
        return snes_apu_port_read(addr);
    if (addr == 0x2180)
        return m ? snes_wram_port_read(m) : open_bus;
    if (addr < 0x3000)
        return open_bus;
    // Only a Super FX cartridge answers in $3000-$32FF.
    if (addr < 0x3300) {
        if (!is_kind(c, SNES_CART_SUPERFX))
            return open_bus;
        cart_catch_up(c, now());
        return cart_read(c, 0, addr);
    }
    if (addr == 0x4016 || addr == 0x4017)
        return m ? snes_read_reg(m, addr) : open_bus;
    if (addr >= 0x4200 && addr <= 0x421F) {
        if (!m)
            return open_bus;
        // $4212 reports the beam's blanking state, so with exact timing the machine is brought up
        // to date before the read.
        if (addr == 0x4212 && m->exact_timing)
            snes_catch_up(m, now());
        return snes_cpu_reg_read(addr);
    }
    if (addr >= 0x4300 && addr <= 0x437F) {
        dma_state *dma = dma_of(m);
        return dma ? p.dma_read_reg(dma, addr) : open_bus;
    }
    // These addresses belong to the cartridge only on S-DD1; elsewhere they fall through to open
    // bus.
    if (addr >= 0x4800 && addr <= 0x4807 && is_kind(c, SNES_CART_SDD1)) {
        cart_catch_up(c, now());
        return cart_read(c, 0, addr);
    }
    return open_bus;
}

uint16_t snes_io_read16(uint16_t addr)
{
    snes_cpu_regs *cpu = g_cpu;
    uint8_t open_bus = cpu ? cpu->open_bus : 0;
    if (addr < 0x2140 || addr >= 0x2180) {
        const uint8_t lo = snes_io_read(addr, open_bus);
        // The low byte just read is what remains on the bus, so it serves as the open-bus value
        // for the high read.
        const uint8_t hi = snes_io_read((uint16_t)(addr + 1), lo);
        if (cpu)
            cpu->open_bus = hi;
        return (uint16_t)(lo | hi << 8);
    }
    const snes_ports &p = g_snes_ports;
    const uint16_t next = (uint16_t)(addr + 1);
    // Both port bytes are taken under one lock, so the pair cannot be split by another holder of
    // it. Filtering and logging wait until it is released.
    host_lock();
    p.apu_sync_port_read(addr);
    uint8_t lo = p.apu_port_latch(addr);
    // In master clock mode the APU is synced again for the second byte; otherwise both come from
    // the one sync.
    if (p.apu_master_clock_mode())
        p.apu_sync_port_read(next);
    uint8_t hi = p.apu_port_latch(next);
    host_unlock();
    lo = p.apu_filter_port_read(addr, lo);
    hi = p.apu_filter_port_read(next, hi);
    p.apu_port_log_cpu(addr, "R", lo);
    p.apu_port_log_cpu(next, "R", hi);
    if (cpu)
        cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
}

void snes_io_write(uint16_t addr, uint8_t value)
{
    snes_machine *m = g_snes;
    // The machine runs up to now before the value changes, so that time already passed is worked
    // out with the old register contents.
    if (m)
        snes_catch_up(m, now());
    snes_cart *c = cart_of(m);
    const snes_ports &p = g_snes_ports;
    switch (sa1_window(c, addr)) {
    case sa1_area::sa1:
        cart_catch_up(c, now());
        cart_write(c, 0, addr, value);
        return;
    case sa1_area::unmapped:
        return;
    case sa1_area::none:
        break;
    }
    if (addr >= 0x2000 && addr <= 0x2007) {
        if (msu1_reachable())
            p.msu1_write(addr, value);
    } else if (addr >= 0x2100 && addr < 0x2140) {
        if (ppu_state *ppu = ppu_of(m))
            p.ppu_write(ppu, (uint8_t)addr, value);
    } else if (addr >= 0x2140 && addr < 0x2180) {
        apu_port_write(addr, value);
    } else if (addr >= 0x2180 && addr <= 0x2183) {
        if (m)
            snes_write_bbus(m, (uint8_t)addr, value);
    } else if (addr >= 0x3000 && addr < 0x3300) {
        if (is_kind(c, SNES_CART_SUPERFX)) {
            cart_catch_up(c, now());
            cart_write(c, 0, addr, value);
        }
    } else if (addr == 0x4016) {
        if (m)
            snes_write_reg(m, addr, value);
    } else if (addr >= 0x4200 && addr <= 0x421F) {
        // These two values are noted for other code, and the write still goes on to the register
        // below. For $420D only bit 0 is kept, so 0x03 gives 1.
        if (addr == 0x420C)
            g_snes_last_hdmaen = value;
        else if (addr == 0x420D)
            g_snes_fastrom = value & 1;
        snes_cpu_reg_write(addr, value);
    } else if (addr >= 0x4300 && addr <= 0x437F) {
        if (dma_state *dma = dma_of(m))
            p.dma_write_reg(dma, addr, value);
    } else if (addr >= 0x4800 && addr <= 0x4807) {
        if (is_kind(c, SNES_CART_SDD1)) {
            cart_catch_up(c, now());
            cart_write(c, 0, addr, value);
        }
    }
}

void snes_io_write16(uint16_t addr, uint16_t value)
{
    const uint8_t lo = (uint8_t)value, hi = (uint8_t)(value >> 8);
    const uint16_t next = (uint16_t)(addr + 1);
    if (addr == 0x2118) {
        // The whole word in one store, but only where two byte writes would
        // end the same way: increment after the high byte, no remapping.
        snes_machine *m = g_snes;
        ppu_state *ppu = ppu_of(m);
        const snes_ports &p = g_snes_ports;
        if (ppu) {
            const uint8_t vmain = p.ppu_vmain(ppu);
            // VMAIN bit 7 must be set and bits 2-3 clear: 0x80 and 0x81 take the word store, 0x00
            // and 0x84 fall through to two byte writes.
            if ((vmain & 0x80) && (vmain & 0x0C) == 0) {
                // The byte path catches up inside snes_io_write; the word store bypasses it and
                // must do so itself.
                if (m)
                    snes_catch_up(m, now());
                p.ppu_vram_store_word(ppu, value);
                return;
            }
        }
    }
    if (addr >= 0x2140 && addr < 0x2180) {
        // APU ports get the high byte first: 0x1234 to $2140 writes 0x12 to $2141, then 0x34 to
        // $2140. Sound code that watches the lower port then finds the upper one already filled.
        snes_io_write(next, hi);
        snes_io_write(addr, lo);
        return;
    }
    snes_io_write(addr, lo);
    snes_io_write(next, hi);
}

// Gives 0 without a machine. snes_io_read tests for that case first and returns open bus instead.
uint8_t snes_cpu_reg_read(uint16_t addr) { return g_snes ? snes_read_reg(g_snes, addr) : 0; }

void snes_cpu_reg_write(uint16_t addr, uint8_t value)
{
    if (g_snes)
        snes_write_reg(g_snes, addr, value);
}

} // extern "C"
