/*
 * The SPC700: the audio unit's 8-bit processor. One instruction runs whole
 * per step; every bus access carries the cycle offset at which it happens
 * inside the instruction, so port, timer and S-DSP accesses can be timed.
 */
#ifndef VENDREL_APU_SPC700_H
#define VENDREL_APU_SPC700_H

#include <stdint.h>

#include "base/stream/state_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct apu_state apu_state;

typedef struct spc700_state {
    apu_state *apu;
    uint8_t A, X, Y, SP;
    uint16_t PC;
    uint8_t C, Z, V, N, I, H, P, B;
    uint8_t halted;
    uint8_t instr_cycles;
    uint8_t access_counter;
    uint16_t instr_addr;
    uint8_t opcode;
    uint8_t access_cycle;
    uint8_t dry_run;
    int8_t dry_port_read_cycle;
    uint8_t dry_write_count;
    int8_t dry_port_writes[4];
    uint8_t dry_port_write_count;
    /* Test bench only: $F0-$FF are plain RAM (no I/O registers). */
    uint8_t flat_bus;
} spc700_state;

#define SPC_STATE_BYTES_V10 15u
#define SPC_STATE_BYTES_V11 22u

/* Base cycle count per opcode (taken conditional branches add 2). */
extern const uint32_t spc_cycle_table[256];

void spc_reset(spc700_state *s);
int spc_step(spc700_state *s);
void spc_execute(spc700_state *s, uint8_t opcode);
int spc_dry_run_ports(spc700_state *s);
/* When the SPC700 stands at the top of a loop that only waits on a CPU port
 * (reads it, branches back, writes nothing) and has just gone round it, so
 * that one more pass leaves every register and flag as they are while the
 * port holds its value: the pass's length in cycles, with the port (0..3).
 * 0 otherwise. It looks at the loop alone: whether the passes may be skipped
 * (a running core on the real bus with direct page 0, no trace, ...) is the
 * batch runner's to say. */
int spc_port_wait(const spc700_state *s, uint8_t *port);
/* Whether the instruction trace (VENDREL_SPC_TRACE) records every instruction. */
int spc_trace_active(void);
uint8_t spc_bus_read(spc700_state *s, uint16_t addr);
void spc_bus_write(spc700_state *s, uint16_t addr, uint8_t value);
void spc_serialize(spc700_state *s, state_stream *st);

/* Packed PSW (N V P B H I Z C) and its inverse. */
uint8_t spc_get_psw(const spc700_state *s);
void spc_set_psw(spc700_state *s, uint8_t psw);

#ifdef __cplusplus
}
#endif

#endif
