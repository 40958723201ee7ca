/*
 * The Cx4 coprocessor of Cx4 cartridges: an HG51B processor with 3 KB of
 * data RAM, a two-page instruction cache filled from the cartridge ROM, a
 * 1024-entry data ROM, DMA, a bus unit with wait states, an IRQ line to the
 * S-CPU and the register window $7F40-$7FFF. It runs at 20 MHz against the
 * master clock.
 *
 * The data ROM is the player's own: whoever creates the record fills it and
 * sets data_rom_loaded, along with the ROM and SRAM pointers, the mapping
 * mode and, when wanted, the RAM write hook.
 */
#ifndef VENDREL_CORE_COPROCESSORS_CX4_CX4_H
#define VENDREL_CORE_COPROCESSORS_CX4_CX4_H

#include <stddef.h>
#include <stdint.h>

#include "core/cart/cart.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CX4_STATE_BYTES 4337u
#define CX4_CLOCK_HZ 20000000u
#define CX4_MASTER_HZ 21477272u
#define CX4_START_LOG 4096

/* Called after every data RAM write: S-CPU, bus and DMA writes pass tag -1,
 * byte index 0 and the byte; WRRAM passes its instruction's ROM address, the
 * byte index and the whole RAM register. */
typedef void (*cx4_ram_hook)(void *context, int32_t tag, uint32_t offset, uint32_t byte_index, uint32_t value);

typedef struct cx4_start {
    uint32_t index;
    uint16_t pb;
    uint8_t pc;
    uint32_t cache_base;
} cx4_start;

struct cx4_state {
    uint16_t cache[2][256];
    uint32_t data_rom[1024];
    uint8_t ram[3072];

    /* processor */
    uint16_t pb; /* 15 bits */
    uint8_t pc;
    uint8_t n, z, c, v, i;
    uint32_t a;  /* 24 bits */
    uint16_t p;  /* 15 bits */
    uint64_t mul; /* 48 bits */
    uint32_t mdr, rom, ram_reg, mar, dpr;
    uint32_t gpr[16];

    /* control */
    uint8_t lock, halt, irq_disable, rom_mode;
    uint8_t vectors[32];
    uint8_t rom_wait, ram_wait;
    uint8_t suspend_enable, suspend_duration;
    uint8_t cache_enable, cache_page, cache_lock[2];
    uint32_t cache_address[2];
    uint32_t cache_base;
    uint16_t cache_pb;
    uint8_t cache_pc;
    uint8_t dma_enable;
    uint32_t dma_source, dma_target;
    uint16_t dma_length;
    uint8_t bus_enable, bus_reading, bus_writing, bus_pending;
    uint32_t bus_address;
    uint32_t stack[8];

    /* cartridge */
    const uint8_t *cart_rom;
    uint32_t cart_rom_size;
    uint8_t *sram;
    uint32_t sram_size;
    uint8_t mapping; /* 0 or 1 */

    uint8_t irq_line;

    /* time */
    uint8_t data_rom_loaded;
    uint64_t anchor;
    int64_t owed;
    uint32_t remainder;
    uint32_t running; /* re-entry guard */

    /* RAM write hook */
    cx4_ram_hook hook;
    void *hook_context;
    uint32_t instruction_address;

    /* diagnostics; nothing in the runtime reads them */
    cx4_start start_log[CX4_START_LOG];
    uint32_t start_count;
    uint64_t instructions;
    uint64_t rdrom_count;
    uint8_t rdrom_warned;
    uint8_t rdrom_seen[128];
    uint32_t rdrom_quarters[4];
    uint16_t rdrom_lowest, rdrom_highest;
};

uint8_t cx4_read(cx4_state *cx4, uint16_t addr);
void cx4_write(cx4_state *cx4, uint16_t addr, uint8_t value);
uint8_t cx4_read_vector_override(cx4_state *cx4, uint16_t addr);
int cx4_busy(cx4_state *cx4);
int cx4_irq_line(cx4_state *cx4);
uint8_t *cx4_ram_pointer(cx4_state *cx4, uint16_t addr);
void cx4_run_to(cx4_state *cx4, uint64_t master_clock);
void cx4_reset(cx4_state *cx4);
void cx4_serialize(cx4_state *cx4, state_stream *stream);
void cx4_transfer_sync_anchor(cx4_state *cx4, state_stream *stream);

/* ---- Processor (HG51B) -------------------------------------------------- */

void cx4_execute(cx4_state *cx4, uint16_t instruction);
/* Spends n cycles: owed drops and a pending bus access moves on. */
void cx4_step(cx4_state *cx4, uint32_t cycles);
void cx4_rdrom(cx4_state *cx4, uint32_t entry);
uint32_t cx4_read_register(cx4_state *cx4, uint8_t selector);
void cx4_write_register(cx4_state *cx4, uint8_t selector, uint32_t value);
/* Byte reads and writes of the chip's own bus (ROM, SRAM, data RAM,
 * registers) and the cycles an access of an address costs. */
uint8_t cx4_bus_read(cx4_state *cx4, uint32_t addr);
void cx4_bus_write(cx4_state *cx4, uint32_t addr, uint8_t value);
uint32_t cx4_access_cost(const cx4_state *cx4, uint32_t addr);

#ifdef __cplusplus
}
#endif

#endif
