/*
 * The 65C816 interpreter core: one instruction (or one interrupt entry) per
 * step against a bus its owner supplies through callbacks. The S-CPU's
 * interpreter bridge builds one on its stack; the SA-1 keeps one for the
 * process. The core knows no memory map, timing or I/O.
 *
 * Plain C so that C and C++ owners share the record.
 */
#ifndef VENDREL_CORE_INTERP_INTERP_CORE_H
#define VENDREL_CORE_INTERP_INTERP_CORE_H

#include <stdbool.h>
#include <stdint.h>

#include "core/snes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every byte read: opcode and operand fetches, stack pulls, 8-bit data,
 * bank bytes of long pointers, and 16-bit reads read16 did not serve. */
typedef uint8_t (*interp_read8_fn)(void *ctx, uint32_t addr);
/* Every byte written: pushes, 8-bit data, 16-bit writes write16 did not serve. */
typedef void (*interp_write8_fn)(void *ctx, uint32_t addr, uint8_t value);
/* Offered every 16-bit data read; true = served through *out. */
typedef bool (*interp_read16_fn)(void *ctx, uint32_t lo_addr, uint32_t hi_addr, uint16_t *out);
/* Offered every 16-bit data write; read_modify_write is 1 for the write-back
 * of ASL/LSR/ROL/ROR/INC/DEC/TSB/TRB, 0 for stores. true = served. */
typedef bool (*interp_write16_fn)(void *ctx, uint32_t lo_addr, uint32_t hi_addr, uint16_t value,
                                  uint8_t read_modify_write);

/* A copyable value with no owning pointers: no destruction needed. */
typedef struct interp_core {
    void *ctx;
    interp_read8_fn read8;
    interp_write8_fn write8;
    interp_read16_fn read16;   /* may be null */
    interp_write16_fn write16; /* may be null */
    uint16_t a, x, y, s, pc, d;
    uint8_t pb, db;
    /* Unpacked status, each 0 or 1; flag_m / flag_x are 1 for 8-bit widths. */
    uint8_t flag_c, flag_z, flag_v, flag_n, flag_i, flag_d, flag_x, flag_m, flag_e;
    uint8_t irq_line;    /* set by the owner, cleared when the IRQ is taken */
    uint8_t nmi_pending; /* set by the owner, cleared when the NMI is taken */
    uint8_t waiting;     /* set by WAI */
    uint8_t stopped;     /* set by STP; only reset or the owner clears it */
    uint8_t report_brk;  /* 1: BRK prints its "[brk]" line (at most 8 per process) */
    uint8_t step_cycles; /* cycles of the step in progress = result of interp_step */
} interp_core;

/* Size of the serialized core (registers, flags, request and run bytes). */
#define INTERP_STATE_SIZE 28u

/* Vectors, read as one 16-bit value each. */
#define INTERP_VECTOR_COP 0xFFE4u
#define INTERP_VECTOR_BRK 0xFFE6u
#define INTERP_VECTOR_NMI 0xFFEAu
#define INTERP_VECTOR_IRQ 0xFFEEu
#define INTERP_VECTOR_RESET 0xFFFCu
#define INTERP_VECTOR_BRK_EMU 0xFFFEu

/* Power-on state; PC from the reset vector. Callbacks and report_brk are
 * kept, so fill the callbacks first. */
void interp_reset(interp_core *core);

/* One instruction or one interrupt entry; returns its cycles (1..255),
 * also left in step_cycles. */
unsigned interp_step(interp_core *core);

/* Status byte N V M X D I Z C (bit 7..0) built from the unpacked flags. */
uint8_t interp_pack_status(const interp_core *core);
/* Loads all eight flags from a packed byte, then keeps the width rules:
 * emulation forces M = X = 1, S high = $01 and 8-bit index high bytes;
 * native with X = 1 clears the index high bytes. */
void interp_load_status(interp_core *core, uint8_t p);

/* The 28-byte save-state form, little-endian. */
void interp_state_write(const interp_core *core, uint8_t out[INTERP_STATE_SIZE]);
void interp_state_read(interp_core *core, const uint8_t in[INTERP_STATE_SIZE]);
/* One transfer of the 28 bytes; saves or loads by the stream's direction. */
void interp_serialize(interp_core *core, state_stream *stream);

/* Process-wide totals over all cores: instructions executed and the sum of
 * their cycles (interrupt entries and idle steps not counted). */
uint64_t interp_total_insns(void);
uint64_t interp_total_cycles(void);
/* Counts an instruction at op_addr whose effects the owner applied itself
 * (a step it knows repeats an earlier one), as interp_step counts it. */
void interp_count_step(uint32_t op_addr, unsigned cycles);
/* The same for a run of steps at once: last_op_addr is the last one's. */
void interp_count_steps(uint32_t last_op_addr, uint64_t steps, uint64_t cycles);

/* 24-bit address of the opcode most recently fetched by any core. */
extern uint32_t interp_last_opcode_pc;

#ifdef __cplusplus
}
#endif

#endif
