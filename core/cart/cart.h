/*
 * The cartridge: which of eight memory maps it uses, its ROM image and
 * battery SRAM, and the coprocessor it carries. Maps a (bank, address) on the
 * cartridge side of the bus to a ROM byte, an SRAM byte or a coprocessor
 * register, and runs, resets and saves the coprocessors in a fixed order.
 */
#ifndef VENDREL_CORE_CART_CART_H
#define VENDREL_CORE_CART_CART_H

#include <stdint.h>

#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum snes_cart_kind {
    SNES_CART_LOROM = 1,
    SNES_CART_HIROM = 2,
    SNES_CART_SUPERFX = 3,
    SNES_CART_CX4 = 4,
    SNES_CART_DSP1_LOROM = 5,
    SNES_CART_DSP1_HIROM = 6,
    SNES_CART_SA1 = 7,
    SNES_CART_SDD1 = 8,
};

typedef struct gsu_state gsu_state;
typedef struct cx4_state cx4_state;
typedef struct dsp1_state dsp1_state;
typedef struct sa1_state sa1_state;
typedef struct sdd1_state sdd1_state;

typedef struct snes_cart {
    uint8_t kind;
    uint8_t *rom;          /* image without copier header */
    uint32_t rom_size;
    uint8_t *sram;         /* battery SRAM; size 0 means none */
    uint32_t sram_size;
    const uint64_t *clock; /* coprocessors are caught up to this (0 when null) */
    uint32_t last_address; /* last 24-bit address the CPU touched */
    gsu_state *gsu;
    cx4_state *cx4;
    dsp1_state *dsp1;
    sa1_state *sa1;
    sdd1_state *sdd1;
} snes_cart;

uint8_t *cart_rom_pointer(snes_cart *cart, uint8_t bank, uint16_t addr);
uint8_t cart_read(snes_cart *cart, uint8_t bank, uint16_t addr);
void cart_write(snes_cart *cart, uint8_t bank, uint16_t addr, uint8_t value);

/* The SRAM-or-ROM paths of the two plain maps. */
uint8_t cart_read_lorom(snes_cart *cart, uint8_t bank, uint16_t addr);
uint8_t cart_read_hirom(snes_cart *cart, uint8_t bank, uint16_t addr);
void cart_write_lorom_sram(snes_cart *cart, uint8_t bank, uint16_t addr, uint8_t value);
void cart_write_hirom_sram(snes_cart *cart, uint8_t bank, uint16_t addr, uint8_t value);

void cart_set_last_address(snes_cart *cart, uint8_t bank, uint16_t addr);
void cart_catch_up(snes_cart *cart, uint64_t master_clock);
void cart_reset(snes_cart *cart);
void cart_serialize(snes_cart *cart, state_stream *stream);
/* A coprocessor that finds a loaded block unusable leaves its record as it
 * was and names the reason here; the machine's loader then refuses the
 * state. cart_serialize clears it when it starts. */
void cart_refuse_state(const char *reason);
const char *cart_state_refusal(void);

/* LoROM battery SRAM: below $8000 in banks $70-$7D and $F0-$FF (when the
 * cartridge has SRAM), 32 KiB a bank, wrapped to the SRAM's size (a power
 * of two). One rule for compiled code's bus and the cartridge's own map. */
static inline int cart_lorom_sram_window(uint8_t bank, uint16_t addr)
{
    const uint8_t b = (uint8_t)(bank & 0x7F);
    return addr < 0x8000 && b >= 0x70 && (bank >= 0xF0 || b <= 0x7D);
}
static inline uint32_t cart_lorom_sram_offset(uint32_t sram_size, uint8_t bank, uint16_t addr)
{
    return ((uint32_t)(bank & 0x0F) * 32768u + addr) & (sram_size - 1);
}

/* ROM offsets, wrapped to the image size (mask for powers of two, else
 * remainder). */
uint32_t cart_lorom_offset(const snes_cart *cart, uint8_t bank, uint16_t addr);
uint32_t cart_hirom_offset(const snes_cart *cart, uint8_t bank, uint16_t addr);

#ifdef __cplusplus
}
#endif

#endif
