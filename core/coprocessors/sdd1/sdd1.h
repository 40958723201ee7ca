/*
 * The S-DD1 cartridge chip: registers $4800-$4807, the memory controller
 * that maps four 1 MB windows of the ROM into banks $C0-$FF, the LoROM area
 * of banks $00-$3F/$80-$BF, and the decompressor that stands in for the ROM
 * as the source of DMA transfers (and of CPU reads of a snooped DMA source).
 *
 * A whole transfer is decompressed into a per-channel buffer when its first
 * byte is needed and handed out from there. Each channel keeps one 64 KiB
 * buffer once it has needed one; releasing a transfer only forgets its
 * bytes, so serving a transfer allocates at most once per channel.
 */
#ifndef VENDREL_CORE_COPROCESSORS_SDD1_SDD1_H
#define VENDREL_CORE_COPROCESSORS_SDD1_SDD1_H

#include <stddef.h>
#include <stdint.h>

#include "core/cart/cart.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SDD1_STATE_BYTES 118u
#define SDD1_BUFFER_BYTES 65536u

typedef struct sdd1_dma_record {
    uint8_t armed;
    uint8_t decompressed;
    uint32_t start;     /* 24-bit source the channel was armed with */
    uint32_t input;     /* 24-bit address the decompressor reads next */
    uint32_t remaining; /* bytes still to serve */
    uint8_t *buffer;    /* SDD1_BUFFER_BYTES once allocated, kept */
    uint32_t length;    /* decompressed bytes held; 0 = no transfer held */
    uint32_t position;
} sdd1_dma_record;

typedef struct sdd1_cpu_record {
    uint32_t source; /* 24-bit, from $43x2-$43x4 */
    uint16_t size;   /* from $43x5/$43x6; 0 means 65536 */
    uint8_t active;
    uint8_t *buffer; /* as above */
    uint32_t length;
    uint32_t position;
} sdd1_cpu_record;

struct sdd1_state {
    uint8_t enable;  /* $4800 */
    uint8_t request; /* $4801 */
    uint8_t bank[4]; /* $4804-$4807, bit 7 and bits 0-3 */
    const uint8_t *rom;
    uint32_t rom_size;
    sdd1_dma_record dma[8];
    sdd1_cpu_record cpu[8];
};

/* One decompression: the input manager, eight bits generators, the context
 * states and the bit-plane history. */
typedef struct sdd1_decompressor {
    const sdd1_state *chip;
    uint32_t start;    /* 24-bit address of the header byte */
    uint32_t input;    /* 24-bit address of the byte being read */
    uint8_t bit_count; /* bits of that byte already taken */
    uint8_t plane_type;   /* header bits 7-6 as $00, $40, $80, $C0 */
    uint8_t context_bits; /* header bits 5-4 as $00-$30 */
    uint8_t plane;        /* current bit plane */
    uint32_t bit_number;
    uint8_t run_count[8];
    uint8_t lps[8];
    uint8_t context_state[32];
    uint8_t context_mps[32];
    uint16_t previous[8];
    uint8_t byte0, byte1; /* input bytes in hand: at `input` and after */
} sdd1_decompressor;

/* Sets up a record for a cartridge ROM (kept by reset) and resets it. */
void sdd1_init(sdd1_state *sdd1, const uint8_t *rom, uint32_t rom_size);
/* Frees the channel buffers. */
void sdd1_release(sdd1_state *sdd1);

uint8_t sdd1_read_reg(sdd1_state *sdd1, uint16_t addr);
void sdd1_write_reg(sdd1_state *sdd1, uint16_t addr, uint8_t value);
void sdd1_write_dma_reg(sdd1_state *sdd1, uint16_t addr, uint8_t value);

void sdd1_arm_dma_channel(sdd1_state *sdd1, int channel, uint32_t source, uint16_t count);
int sdd1_channel_armed(sdd1_state *sdd1, int channel);
uint8_t sdd1_dma_decompress(sdd1_state *sdd1, int channel, uint8_t bank, uint8_t b_addr);
int sdd1_cpu_read(sdd1_state *sdd1, uint32_t addr, uint8_t *out);

int32_t sdd1_mmc_map(sdd1_state *sdd1, uint32_t addr);
int32_t sdd1_lorom_offset(sdd1_state *sdd1, uint8_t bank, uint16_t addr);
uint8_t sdd1_mmc_read(sdd1_state *sdd1, uint32_t addr);

/* Reads the header at the input address and prepares the decoder. */
void sdd1_decompress_init(sdd1_decompressor *d, const sdd1_state *sdd1, uint32_t input);
/* The output logic: n bytes (n >= 1) into a zero-filled buffer. */
void sdd1_decompress(sdd1_decompressor *d, uint8_t *buffer, uint32_t n);

void sdd1_reset(sdd1_state *sdd1);
void sdd1_serialize(sdd1_state *sdd1, state_stream *stream);

#ifdef __cplusplus
}
#endif

#endif
