/*
 * The SA-1: a second 65C816 on the cartridge with 2 KB of I-RAM, BW-RAM, the
 * Super MMC ROM window, a DMA unit with character conversion, an H/V timer,
 * an arithmetic unit, a variable-length bit reader and interrupt lines in
 * both directions.
 *
 * The S-CPU reaches it through sa1_read / sa1_write / sa1_map (the cartridge
 * map passes the bank and address); the cartridge's catch-up runs it up to a
 * master-clock time with sa1_run_to. Its own processor is an interp_core
 * whose callbacks are the SA-1's bus (sa1_init fills them).
 *
 * Plain C so that the chief header's users can share the record.
 */
#ifndef VENDREL_CORE_COPROCESSORS_SA1_SA1_H
#define VENDREL_CORE_COPROCESSORS_SA1_SA1_H

#include <stdbool.h>
#include <stdint.h>

#include "core/cart/cart.h"
#include "core/interp/interp_core.h"
#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SA1_IRAM_SIZE 2048u
#define SA1_REGS_SIZE 128u
/* The chip's save-state block (the cartridge writes its own 4 bytes first). */
#define SA1_STATE_SIZE 2238u
#define SA1_PC_HOOKS 4u

/* What a PC hook sees; filled on the stack for one call. */
typedef struct sa1_pc_hook_info {
    uint32_t address; /* 24-bit SA-1 address of the coming instruction */
    uint64_t clock;
    uint8_t *iram;
    uint8_t *bwram;
    uint64_t iram_size;
    uint64_t bwram_size;
    uint16_t x;
} sa1_pc_hook_info;

typedef void (*sa1_pc_hook_fn)(void *ctx, const sa1_pc_hook_info *info);

struct sa1_state {
    uint8_t *rom;
    uint32_t rom_size;
    uint8_t *bwram; /* null and 0 when absent */
    uint32_t bwram_size;
    uint8_t iram[SA1_IRAM_SIZE];
    interp_core *core;
    uint8_t regs[SA1_REGS_SIZE]; /* register state, one saved block */
    uint64_t clock;              /* master clocks */
    uint64_t steps;
    uint32_t timer_h; /* master clocks into the line */
    uint16_t timer_v;
    uint8_t reserved;
    uint8_t char_conv_active; /* S-CPU BW-RAM reads are served converted */
    uint8_t mdr;              /* S-CPU side open-bus byte */
    uint8_t irq_source;       /* 0 none, 1 NMI, 2 IRQ: for the step in progress */
    uint32_t dma_cycles;      /* SA-1 cycles owed by DMA in the step in progress */
    uint32_t cpu_address;     /* the S-CPU's latest 24-bit bus address */
    sa1_pc_hook_fn pc_hook;
    void *pc_hook_ctx;
    uint32_t pc_hook_addrs[SA1_PC_HOOKS];
    uint64_t pc_hook_count;
    /* Whether the NMI request (CIE bit 4 and CFR bit 4) was up at the last
     * step: the NMI is raised on its rising edge only. Not saved; a load sets
     * it from the loaded registers. */
    uint8_t nmi_level;
};

/* Register offsets within `regs` (flags are 0 or 1). */
enum sa1_reg {
    SA1_CCNT_IRQ = 0,
    SA1_CCNT_WAIT = 1,
    SA1_CCNT_RESET = 2,
    SA1_CCNT_NMI = 3,
    SA1_CCNT_MSG = 4,
    SA1_SIE_IRQ = 5,
    SA1_SIE_CHR = 6,
    SA1_CRV = 8,
    SA1_CNV = 10,
    SA1_CIV = 12,
    SA1_SCNT_IVSW = 15,
    SA1_SCNT_NVSW = 16,
    SA1_SCNT_MSG = 17,
    SA1_CIE_IRQ = 18,
    SA1_CIE_TIMER = 19,
    SA1_CIE_DMA = 20,
    SA1_CIE_NMI = 21,
    SA1_SNV = 22,
    SA1_SIV = 24,
    SA1_TMC_LINEAR = 26,
    SA1_TMC_VEN = 27,
    SA1_TMC_HEN = 28,
    SA1_HCNT = 30,
    SA1_VCNT = 32,
    SA1_XB_SWITCHED = 34, /* 4 slots */
    SA1_XB_BANK = 38,     /* 4 slots */
    SA1_BMAPS = 42,
    SA1_SBWE = 45,
    SA1_CBWE = 46,
    SA1_BWPA = 47,
    SA1_SIWP = 48,
    SA1_SIDE_STATE = 49,
    SA1_DCNT_ON = 50,
    SA1_DCNT_PRIO = 51,
    SA1_DCNT_CC = 52,
    SA1_DCNT_CC1 = 53,
    SA1_DCNT_DEST_BW = 54,
    SA1_DCNT_SRC = 55,
    SA1_CDMA_END = 56,
    SA1_CDMA_WIDTH = 57,
    SA1_CDMA_DEPTH = 58,
    SA1_SDA = 60, /* 3 bytes used of 4 */
    SA1_DDA = 64, /* 3 bytes used of 4 */
    SA1_DTC = 68,
    /* The SA-1 side's own registers. */
    SA1_BMAP = 70,     /* bit 7 bitmap view, bits 0-6 block */
    SA1_CIWP = 71,     /* SA-1 I-RAM write enable per 256-byte page */
    SA1_BBF = 72,      /* bitmap view: 1 = 2 bits per pixel, 0 = 4 */
    SA1_BRF = 73,      /* 16 bytes: the bitmap register file */
    SA1_BRF_ROW = 89,  /* type-2 conversion: rows converted since DDA */
    SA1_MA = 90,       /* 2 bytes */
    SA1_MB = 92,       /* 2 bytes */
    SA1_MCNT = 94,     /* 0 multiply, 1 divide, 2/3 cumulative sum */
    SA1_MR = 95,       /* 5 bytes */
    SA1_OF = 100,      /* bit 7: cumulative sum overflow */
    SA1_VDA = 101,     /* 3 bytes: variable-length data address */
    SA1_VBIT = 104,    /* bit position 0-7 at VDA */
    SA1_VBD_AUTO = 105,
    SA1_VBD_LEN = 106, /* 1-16 */
    SA1_SIDE_MDR = 107,
    SA1_HCR_LATCH = 108, /* 2 bytes */
    SA1_VCR_LATCH = 110, /* 2 bytes */
    SA1_SFR_IRQ = 112,
    SA1_SFR_CHR = 113,
    SA1_CFR_IRQ = 114,
    SA1_CFR_TIMER = 115,
    SA1_CFR_DMA = 116,
    SA1_CFR_NMI = 117,
};

/* Wires the record to its memories and core (the core's callbacks become
 * the SA-1 bus) and resets it. rom and bwram stay the caller's. */
void sa1_init(sa1_state *sa1, interp_core *core, uint8_t *rom, uint32_t rom_size, uint8_t *bwram,
              uint32_t bwram_size);

uint8_t sa1_read(sa1_state *sa1, uint8_t bank, uint16_t addr, uint8_t open_bus);
void sa1_write(sa1_state *sa1, uint8_t bank, uint16_t addr, uint8_t value);
uint8_t *sa1_map(sa1_state *sa1, uint8_t bank, uint16_t addr);
bool sa1_irq_to_cpu(const sa1_state *sa1);
void sa1_set_cpu_address(sa1_state *sa1, uint32_t addr);
void sa1_run_to(sa1_state *sa1, uint64_t master_clock);
void sa1_reset(sa1_state *sa1);
void sa1_serialize(sa1_state *sa1, state_stream *stream);
/* Why the last load was refused (null when it was not). A refused block
 * leaves the chip as it was. */
const char *sa1_serialize_error(void);

/* The DMA unit, all at once; its cost goes to dma_cycles. */
void sa1_dma_run(sa1_state *sa1);
/* Type-1 character conversion for an S-CPU read of BW-RAM offset `offset`. */
uint8_t sa1_char_conv_read(sa1_state *sa1, uint32_t offset);
/* The H/V timer, `ticks` master clocks on. */
void sa1_timer_advance(sa1_state *sa1, uint64_t ticks);

/* The SA-1's own bus (its core's callbacks). */
uint8_t sa1_bus_read(sa1_state *sa1, uint32_t addr);
void sa1_bus_write(sa1_state *sa1, uint32_t addr, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif
