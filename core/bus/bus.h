/*
 * The compiled-code bus: translated code's reads and writes by bank and
 * 16-bit address (declared in core/snes.h), the I/O dispatch for
 * $2000-$5FFF, access timing, the WRAM and SRAM offsets of an address, the
 * ROM pointer with its off-rails report, and the bank-mirror test.
 */
#ifndef VENDREL_CORE_BUS_BUS_H
#define VENDREL_CORE_BUS_BUS_H

#include <stdint.h>

#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bit 0 of the last MEMSEL ($420D) write through this bus. */
extern uint8_t g_snes_fastrom;
/* The last HDMAEN ($420C) write; the raster capture reads it. */
extern uint8_t g_snes_last_hdmaen;
/* I/O access counters, +256 per access: all I/O, and the APU ports. */
extern uint64_t g_snes_io_accesses;
extern uint64_t g_snes_apu_accesses;
/* Set once the off-rails ROM pointer report has been made. */
extern uint8_t g_snes_offrails_reported;

uint8_t snes_io_read(uint16_t addr, uint8_t open_bus);
uint16_t snes_io_read16(uint16_t addr);
void snes_io_write(uint16_t addr, uint8_t value);
void snes_io_write16(uint16_t addr, uint16_t value);

uint8_t snes_cpu_reg_read(uint16_t addr);
void snes_cpu_reg_write(uint16_t addr, uint8_t value);

const uint8_t *snes_rom_pointer(uint32_t addr);
/* The image byte behind an address whose 4 KiB page earlier reads found to be
 * plain cartridge ROM (fixed maps only: no coprocessor window, SRAM or open
 * bus in it), else NULL: a cheap test for the common instruction fetch. */
const uint8_t *snes_rom_known_byte(uint32_t addr);
/* snes_cpu_read8 of such an address, returning the byte; returns -1 without
 * reading anything when the page is not known plain ROM. */
int snes_cpu_read8_known_rom(snes_cpu_regs *cpu, uint32_t addr);
uint32_t snes_access_cycles(uint32_t addr);

/* Master clocks of one CPU access at a 24-bit address (snes_access_cycles,
 * inline for the per-access paths). */
static inline uint32_t snes_access_cycles_of(uint32_t addr)
{
    const uint8_t bank = (uint8_t)(addr >> 16);
    const uint16_t a = (uint16_t)addr;
    if (bank >= 0x40 && bank <= 0x7F)
        return 8;
    if (bank >= 0xC0)
        return g_snes_fastrom ? 6 : 8;
    if (a >= 0x8000)
        return (bank & 0x80) && g_snes_fastrom ? 6 : 8;
    if (a < 0x2000)
        return 8;
    if (a < 0x4000)
        return 6;
    if (a < 0x4200)
        return 12;
    if (a < 0x6000)
        return 6;
    return 8;
}
int32_t snes_wram_offset(uint8_t bank, uint16_t addr);
int32_t snes_sram_offset(uint8_t bank, uint16_t addr);
int snes_rom_mirror_same_hirom(uint32_t addr);
uint64_t cpu_master_clock(void);

/* Clears the I/O access counters (console reset). */
void snes_bus_reset_counters(void);

#ifdef __cplusplus
}
#endif

#endif
