/*
 * The eight DMA channels of the S-CPU: the register file $43x0-$43xF,
 * general DMA started by MDMAEN ($420B), HDMA enabled by HDMAEN ($420C) with
 * its frame set-up and one step per visible line, and the one routine that
 * moves a unit between the A bus and the B bus ($2100-$21FF).
 *
 * Valid C11 as well as C++: generated code may install the VRAM/OAM hooks.
 */
#ifndef VENDREL_CORE_DMA_DMA_H
#define VENDREL_CORE_DMA_DMA_H

#include <stdint.h>

#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One channel; its 26 bytes are also the save-state layout (little-endian). */
typedef struct dma_channel {
    uint8_t b_addr;      /* 0  $43x1: low byte of $21xx */
    uint8_t reserved0;   /* 1 */
    uint16_t a_addr;     /* 2  $43x2/$43x3 */
    uint8_t a_bank;      /* 4  $43x4 */
    uint8_t reserved1;   /* 5 */
    uint16_t count;      /* 6  $43x5/$43x6; indirect HDMA: the indirect address */
    uint8_t ind_bank;    /* 8  $43x7 */
    uint8_t reserved2;   /* 9 */
    uint16_t table_addr; /* 10 $43x8/$43x9 */
    uint8_t line_counter; /* 12 $43xA */
    uint8_t spare;       /* 13 $43xB and $43xF */
    uint8_t armed;       /* 14 general DMA armed (1/0) */
    uint8_t hdma_enabled; /* 15 */
    uint8_t pattern;     /* 16 $43x0 bits 0-2 */
    uint8_t fixed;       /* 17 $43x0 bit 3 */
    uint8_t decrement;   /* 18 $43x0 bit 4 */
    uint8_t indirect;    /* 19 $43x0 bit 6 */
    uint8_t from_b;      /* 20 $43x0 bit 7: B bus to A bus */
    uint8_t bit5;        /* 21 $43x0 bit 5 (kept, no effect) */
    uint8_t do_transfer; /* 22 HDMA transfers on this line */
    uint8_t table_ended; /* 23 */
    uint8_t position;    /* 24 position 0-3 inside the transfer pattern */
    uint8_t reserved3;   /* 25 */
} dma_channel;

#define DMA_CHANNEL_SIZE 26u
#define DMA_BLOCK_SIZE 222u
#define DMA_BLOCK_SIZE_OLD 216u

struct dma_state {
    snes_machine *machine;
    uint8_t hdma_init_pending; /* bit n: channel n waits for its table set-up */
    dma_channel channel[8];
    uint32_t pacing; /* pacing of a general DMA in progress, master clocks */
    uint8_t running; /* 1 while a general DMA is in progress */
};

/* B-bus offsets of each pattern's four-unit cycle, and units per HDMA line. */
extern const uint8_t dma_pattern_offsets[8][4];
extern const uint8_t dma_hdma_units[8];

/* Hooks for generated code (never installed by the runtime). */
extern void (*snes_dma_vram_hook)(uint8_t bank, uint16_t a_addr, uint16_t vram_word, uint16_t count);
extern void (*snes_dma_oam_hook)(uint8_t bank, uint16_t a_addr, uint8_t sprite);

void dma_reset(dma_state *dma);
uint8_t dma_read_reg(dma_state *dma, uint16_t addr);
void dma_write_reg(dma_state *dma, uint16_t addr, uint8_t value);
void dma_start(dma_state *dma, uint8_t value, int hdmaen);
int dma_step(dma_state *dma);
void dma_hdma_init(dma_state *dma);
void dma_hdma_line(dma_state *dma);
void dma_hdma_load_entry(dma_state *dma, int channel);
void dma_transfer_unit(dma_state *dma, uint16_t a_addr, uint8_t bank, uint8_t b_addr, int from_b, int channel);
uint8_t dma_hdma_init_pending(const dma_state *dma);
void dma_set_hdma_init_pending(dma_state *dma, uint8_t mask);
/* Saves or loads the DMA block. Returns 0, or -1 when a loaded block was
 * refused (the record is then unchanged; dma_serialize_error says why). */
int dma_serialize(dma_state *dma, state_stream *stream);
const char *dma_serialize_error(void);
/* Why a DMA record cannot be used (an index or bound out of range), or null
 * when it can. */
const char *dma_state_check(const dma_state *dma);
int dma_debug_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
