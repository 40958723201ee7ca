// Cartridge-side decode: ROM pointer, reads and writes for the eight maps.
#include "core/bus/ports.h"
#include "core/cart/cart.h"

namespace {

// Decodes a bank and address into a ROM byte, an SRAM byte or a coprocessor access, according to
// the cartridge's kind. cart_read and cart_write first bring the coprocessors up to the clock,
// then test the special windows, and leave the rest to the LoROM or HiROM paths. Those test SRAM
// before asking cart_rom_pointer, which does no catch-up itself and whose null they turn into 0.
// SRAM offsets are masked with size - 1, so SRAM sizes must be powers of two.
inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool has_sram(const snes_cart *c) { return c->sram && c->sram_size; }

uint32_t wrap_rom(const snes_cart *c, uint32_t offset)
{
    const uint32_t size = c->rom_size;
    // Size 0 also passes this test and would leave the offset unwrapped, so callers must rule it
    // out, as cart_rom_pointer does. A 0x180000-byte image takes the remainder instead: offset
    // 0x200000 becomes 0x80000.
    if ((size & (size - 1)) == 0)
        return offset & (size - 1);
    return offset % size;
}

uint8_t *rom_at(snes_cart *c, uint32_t raw_offset) { return c->rom + wrap_rom(c, raw_offset); }

// DSP-1 ports: $6000-$7FFF of banks $00-$1F and $80-$9F.
inline bool dsp1_window(uint8_t bank, uint16_t addr) { return (bank & 0x60) == 0 && addr >= 0x6000 && addr < 0x8000; }
// DSP-1 cartridges' SRAM: $6000-$7FFF of banks $20-$3F and $A0-$BF.
inline bool dsp1_sram_window(uint8_t bank, uint16_t addr)
{
    return (bank & 0x60) == 0x20 && addr >= 0x6000 && addr < 0x8000;
}

inline uint32_t hirom_sram_offset(const snes_cart *c, uint8_t bank, uint16_t addr)
{
    // Each bank adds 8 KiB. $21:6010 gives 0x42010, which an 8 KiB SRAM wraps to 0x10.
    return ((uint32_t)(bank & 0x3F) * 8192u + (addr & 0x1FFFu)) & (c->sram_size - 1);
}
inline bool hirom_sram_window(uint8_t bank, uint16_t addr)
{
    return system_bank(bank) && addr >= 0x6000 && addr < 0x8000;
}

// LoROM without the SRAM exception (the Cx4 form): nothing below $8000 in
// system banks.
uint8_t *lorom_plain(snes_cart *c, uint8_t bank, uint16_t addr)
{
    if (addr < 0x8000 && system_bank(bank))
        return nullptr;
    return rom_at(c, cart_lorom_offset(c, bank, addr));
}

uint8_t *hirom_plain(snes_cart *c, uint8_t bank, uint16_t addr)
{
    // Only system banks lose their lower half; the other banks are ROM over all 64 KiB.
    if (addr < 0x8000 && system_bank(bank))
        return nullptr;
    return rom_at(c, cart_hirom_offset(c, bank, addr));
}

uint8_t *rom_offset_checked(snes_cart *c, int32_t offset)
{
    // Unlike rom_at, this does not wrap: a negative offset or one past the image gives null, which
    // lets the caller fall back to another mapping.
    if (offset < 0 || (uint32_t)offset >= c->rom_size)
        return nullptr;
    return c->rom + offset;
}

inline uint64_t coprocessor_clock(const snes_cart *c) { return c->clock ? *c->clock : 0; }

uint8_t dsp1_port_read(snes_cart *c, uint16_t addr)
{
    // Address bit 12 picks the port: $6000 gives 0 and $7000 gives 1.
    return c->dsp1 ? g_snes_ports.dsp1_read(c->dsp1, (addr >> 12) & 1) : 0;
}

uint8_t sdd1_mapped_read(snes_cart *c, uint8_t bank, uint16_t addr)
{
    return c->sdd1 ? g_snes_ports.sdd1_mmc_read(c->sdd1, (uint32_t)bank << 16 | addr) : 0;
}

} // namespace

extern "C" {

uint32_t cart_lorom_offset(const snes_cart *cart, uint8_t bank, uint16_t addr)
{
    // Bank bit 7 and address bit 15 drop out, so each bank adds 32 KiB: $81:8123 gives 0x8123.
    return wrap_rom(cart, (uint32_t)(bank & 0x7F) * 32768u + (addr & 0x7FFFu));
}

uint32_t cart_hirom_offset(const snes_cart *cart, uint8_t bank, uint16_t addr)
{
    // Here a bank adds 64 KiB and the whole address counts: $C1:2345 gives 0x12345.
    return wrap_rom(cart, (uint32_t)(bank & 0x3F) * 65536u + addr);
}

uint8_t *cart_rom_pointer(snes_cart *c, uint8_t bank, uint16_t addr)
{
    // Banks $7E and $7F are the console's work RAM, so no map may answer for them. The size test
    // also protects wrap_rom.
    if (!c || !c->rom || !c->rom_size || bank == 0x7E || bank == 0x7F)
        return nullptr;
    switch (c->kind) {
    case SNES_CART_LOROM:
        // Without SRAM this window is not reserved, and the same addresses decode as ROM.
        if (has_sram(c) && cart_lorom_sram_window(bank, addr))
            return nullptr;
        return lorom_plain(c, bank, addr);
    case SNES_CART_HIROM:
        return hirom_plain(c, bank, addr);
    case SNES_CART_CX4:
        return lorom_plain(c, bank, addr);
    case SNES_CART_DSP1_LOROM:
    case SNES_CART_DSP1_HIROM:
        if (dsp1_window(bank, addr) || (has_sram(c) && dsp1_sram_window(bank, addr)))
            return nullptr;
        return c->kind == SNES_CART_DSP1_LOROM ? lorom_plain(c, bank, addr) : hirom_plain(c, bank, addr);
    case SNES_CART_SA1:
        return c->sa1 ? g_snes_ports.sa1_map(c->sa1, bank, addr) : nullptr;
    case SNES_CART_SDD1: {
        // Tested first, so that the chip's mapping below is not asked about its own register
        // addresses.
        if (system_bank(bank) && addr >= 0x4800 && addr <= 0x4807)
            return nullptr;
        const uint32_t full = (uint32_t)bank << 16 | addr;
        if (bank >= 0xC0)
            return c->sdd1 ? rom_offset_checked(c, g_snes_ports.sdd1_mmc_map(c->sdd1, full)) : nullptr;
        if (c->sdd1) {
            // The chip's mapping goes first; when its offset lies outside the image, the ordinary
            // wrapped LoROM decode answers instead.
            uint8_t *p = rom_offset_checked(c, g_snes_ports.sdd1_lorom_offset(c->sdd1, bank, addr));
            if (p)
                return p;
        }
        return lorom_plain(c, bank, addr);
    }
    default: /* SuperFX reads its ROM through the GSU */
        return nullptr;
    }
}

uint8_t cart_read_lorom(snes_cart *c, uint8_t bank, uint16_t addr)
{
    // This must come before the ROM lookup. For Cx4 and S-DD1 cartridges cart_rom_pointer does not
    // exclude the SRAM window and would return image bytes there.
    if (has_sram(c) && cart_lorom_sram_window(bank, addr))
        return c->sram[cart_lorom_sram_offset(c->sram_size, bank, addr)];
    const uint8_t *p = cart_rom_pointer(c, bank, addr);
    return p ? *p : 0;
}

uint8_t cart_read_hirom(snes_cart *c, uint8_t bank, uint16_t addr)
{
    if (has_sram(c) && hirom_sram_window(bank, addr))
        return c->sram[hirom_sram_offset(c, bank, addr)];
    const uint8_t *p = cart_rom_pointer(c, bank, addr);
    return p ? *p : 0;
}

void cart_write_lorom_sram(snes_cart *c, uint8_t bank, uint16_t addr, uint8_t value)
{
    // Writes outside the window, or with no SRAM present, are dropped; ROM is not touched.
    if (has_sram(c) && cart_lorom_sram_window(bank, addr))
        c->sram[cart_lorom_sram_offset(c->sram_size, bank, addr)] = value;
}

void cart_write_hirom_sram(snes_cart *c, uint8_t bank, uint16_t addr, uint8_t value)
{
    if (has_sram(c) && hirom_sram_window(bank, addr))
        c->sram[hirom_sram_offset(c, bank, addr)] = value;
}

uint8_t cart_read(snes_cart *c, uint8_t bank, uint16_t addr)
{
    if (!c)
        return 0;
    // The range test relies on the enum's order: kinds 3 to 8 carry coprocessors, 1 and 2 do not.
    // Running them first lets the read see their work up to the present clock.
    if (c->kind >= SNES_CART_SUPERFX && c->kind <= SNES_CART_SDD1)
        cart_catch_up(c, coprocessor_clock(c));
    const snes_ports &p = g_snes_ports;
    switch (c->kind) {
    case SNES_CART_LOROM:
        return cart_read_lorom(c, bank, addr);
    case SNES_CART_HIROM:
        return cart_read_hirom(c, bank, addr);
    case SNES_CART_SUPERFX: {
        if (!c->gsu)
            return 0;
        const uint8_t b = bank & 0x7F;
        if (system_bank(bank) && addr >= 0x3000 && addr < 0x3300)
            return p.gsu_read_reg(c->gsu, addr);
        // With bank bit 7 masked off, $F0 and $F1 reach the same RAM as $70 and $71. The low bank
        // bit picks the 64 KiB half: $71:0004 gives 0x10004.
        if (b == 0x70 || b == 0x71)
            return p.gsu_read_ram(c->gsu, (uint32_t)(bank & 1) * 65536u + addr, 0);
        // Every system bank shows the same first 8 KiB of that RAM.
        if (system_bank(bank) && addr >= 0x6000 && addr < 0x8000)
            return p.gsu_read_ram(c->gsu, addr & 0x1FFFu, 0);
        // After this test, a system bank address can only be $8000 or higher, which the last
        // return relies on.
        if (system_bank(bank) && addr < 0x6000)
            return 0;
        // Other banks see the ROM as linear 64 KiB blocks, system banks as 32 KiB blocks. Both
        // $40:8000 and $01:8000 reach offset 0x8000.
        if (!system_bank(bank))
            return p.gsu_read_rom(c->gsu, (uint32_t)(b - 0x40) * 65536u + addr);
        return p.gsu_read_rom(c->gsu, (uint32_t)b * 32768u + (addr & 0x7FFFu));
    }
    case SNES_CART_CX4:
        if (system_bank(bank) && addr >= 0x6000 && addr < 0x8000)
            return c->cx4 ? p.cx4_read(c->cx4, addr) : 0;
        // While the Cx4 is busy, reads from $FFC0 up in banks $00 and $80 come from the chip
        // instead of the ROM. The null test must stay ahead of the cx4_busy call.
        if (c->cx4 && (bank == 0x00 || bank == 0x80) && addr >= 0xFFC0 && p.cx4_busy(c->cx4))
            return p.cx4_read_vector_override(c->cx4, addr);
        return cart_read_lorom(c, bank, addr);
    case SNES_CART_DSP1_LOROM:
    case SNES_CART_DSP1_HIROM:
        if (dsp1_window(bank, addr))
            return dsp1_port_read(c, addr);
        // The bank plays no part in this offset, so $20:6000 and $21:6000 are the same byte. It
        // must precede the HiROM path, whose own SRAM window would add 8 KiB per bank.
        if (has_sram(c) && dsp1_sram_window(bank, addr))
            return c->sram[addr & 0x1FFFu & (c->sram_size - 1)];
        return c->kind == SNES_CART_DSP1_LOROM ? cart_read_lorom(c, bank, addr) : cart_read_hirom(c, bank, addr);
    case SNES_CART_SA1:
        return c->sa1 ? p.sa1_read(c->sa1, bank, addr, 0xFF) : 0;
    case SNES_CART_SDD1:
        if (addr >= 0x4800 && addr <= 0x4807) {
            // The registers exist only in system banks. The same addresses read as LoROM in
            // $40-$7F and through the chip's mapping from $C0 up.
            if (system_bank(bank))
                return c->sdd1 ? p.sdd1_read_reg(c->sdd1, addr) : 0;
            if (bank < 0xC0)
                return cart_read_lorom(c, bank, addr);
            return sdd1_mapped_read(c, bank, addr);
        }
        if (bank >= 0xC0) {
            uint8_t out = 0;
            // In the upper half the chip may supply the byte itself through out; if it declines,
            // the mapped read below answers.
            if (addr >= 0x8000 && c->sdd1 && p.sdd1_cpu_read(c->sdd1, (uint32_t)bank << 16 | addr, &out))
                return out;
            return sdd1_mapped_read(c, bank, addr);
        }
        return cart_read_lorom(c, bank, addr);
    default:
        return 0;
    }
}

void cart_write(snes_cart *c, uint8_t bank, uint16_t addr, uint8_t value)
{
    if (!c)
        return;
    // Caught up before the write, so that the coprocessors run up to this moment without seeing
    // the new value.
    if (c->kind >= SNES_CART_SUPERFX && c->kind <= SNES_CART_SDD1)
        cart_catch_up(c, coprocessor_clock(c));
    const snes_ports &p = g_snes_ports;
    switch (c->kind) {
    case SNES_CART_LOROM:
        cart_write_lorom_sram(c, bank, addr, value);
        return;
    case SNES_CART_HIROM:
        cart_write_hirom_sram(c, bank, addr, value);
        return;
    case SNES_CART_SUPERFX: {
        if (!c->gsu)
            return;
        const uint8_t b = bank & 0x7F;
        // There is no ROM branch: an address that matches none of these windows is ignored.
        if (system_bank(bank) && addr >= 0x3000 && addr < 0x3300)
            p.gsu_write_reg(c->gsu, addr, value);
        else if (b == 0x70 || b == 0x71)
            p.gsu_write_ram(c->gsu, (uint32_t)(bank & 1) * 65536u + addr, value);
        else if (system_bank(bank) && addr >= 0x6000 && addr < 0x8000)
            p.gsu_write_ram(c->gsu, addr & 0x1FFFu, value);
        return;
    }
    case SNES_CART_CX4:
        if (system_bank(bank) && addr >= 0x6000 && addr < 0x8000) {
            if (c->cx4)
                p.cx4_write(c->cx4, addr, value);
            return;
        }
        cart_write_lorom_sram(c, bank, addr, value);
        return;
    case SNES_CART_DSP1_LOROM:
    case SNES_CART_DSP1_HIROM:
        if (dsp1_window(bank, addr)) {
            if (c->dsp1)
                p.dsp1_write(c->dsp1, (addr >> 12) & 1, value);
        } else if (has_sram(c) && dsp1_sram_window(bank, addr)) {
            // Same offset as in cart_read, so a stored byte reads back from any bank of the
            // window.
            c->sram[addr & 0x1FFFu & (c->sram_size - 1)] = value;
        } else if (c->kind == SNES_CART_DSP1_LOROM) {
            cart_write_lorom_sram(c, bank, addr, value);
        } else {
            cart_write_hirom_sram(c, bank, addr, value);
        }
        return;
    case SNES_CART_SA1:
        if (c->sa1)
            p.sa1_write(c->sa1, bank, addr, value);
        return;
    case SNES_CART_SDD1:
        if (system_bank(bank) && addr >= 0x4800 && addr <= 0x4807) {
            if (c->sdd1)
                p.sdd1_write_reg(c->sdd1, addr, value);
            return;
        }
        cart_write_lorom_sram(c, bank, addr, value);
        return;
    default:
        return;
    }
}

void cart_set_last_address(snes_cart *cart, uint8_t bank, uint16_t addr)
{
    // cart_catch_up hands this to the SA-1, so it has to be current before the catch-up.
    if (cart)
        cart->last_address = (uint32_t)bank << 16 | addr;
}

} // extern "C"
