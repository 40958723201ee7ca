/*
 * The DSP-1 math coprocessor of DSP-1 cartridges: the data register DR and
 * the status register SR the S-CPU talks through, and two implementations
 * chosen per record: built-in command math with a modelled busy time (HLE),
 * or the chip's own firmware on a uPD77C25 core clocked at 7.6 MHz (LLE).
 *
 * Whoever creates the record fills the firmware images and sets the
 * firmware-present and HLE flags before the first reset; the runtime never
 * sets them.
 */
#ifndef VENDREL_CORE_COPROCESSORS_DSP1_DSP1_H
#define VENDREL_CORE_COPROCESSORS_DSP1_DSP1_H

#include <stddef.h>
#include <stdint.h>

#include "core/cart/cart.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DSP1_STATE_BYTES 716u
#define DSP1_HLE_BLOCK_BYTES 104u
#define DSP1_CLOCK_HZ 7600000u
#define DSP1_MASTER_HZ 21477272u
#define DSP1_RING_ENTRIES 32

/* The uPD77C25's arithmetic flags of one accumulator. */
typedef struct dsp1_flags {
    uint8_t ov0, ov1, z, c, s0, s1;
} dsp1_flags;

/* What the Parameter command sets up for Project and Raster (38 bytes). */
typedef struct dsp1_projection {
    int16_t sin_az, cos_az, sin_zen, cos_zen;
    int16_t normal_x, normal_y, normal_z;
    int16_t ground_x, ground_y, ground_z;
    int16_t screen_coef, screen_exp, screen_distance;
    int16_t plane_coef, plane_exp;
    int16_t vertical_offset;
    int16_t secant_coef, secant_exp;
    uint8_t valid;
    uint8_t reserved;
} dsp1_projection;

enum dsp1_hle_phase {
    DSP1_PHASE_COMMAND = 0,
    DSP1_PHASE_PARAMETERS = 1,
    DSP1_PHASE_RESULTS = 2,
    DSP1_PHASE_HALTED = 3,
};

/* The HLE's protocol state; its save-state form is the 104-byte HLE block. */
typedef struct dsp1_hle {
    dsp1_projection projection;
    uint16_t params[7];
    uint16_t results[4];
    uint8_t phase;
    uint8_t command;
    uint8_t param_count;
    uint8_t result_count;
    uint8_t input_index;
    uint8_t output_index;
    uint8_t raster_stop;
    uint8_t halted_command;
    uint32_t busy;             /* DSP cycles */
    uint16_t parameter_inputs[7]; /* of the last Parameter command */
    uint64_t previous_anchor;
    uint8_t previous_recorded;
} dsp1_hle;

typedef struct dsp1_access {
    uint64_t master;
    uint8_t value, write, sr_high, phase, command, input_byte, output_byte;
} dsp1_access;

struct dsp1_state {
    /* firmware (LLE) */
    uint32_t program_rom[2048]; /* 24-bit instructions */
    uint16_t data_rom[1024];
    /* core (LLE) */
    uint16_t ram[256];
    uint16_t stack[16];
    uint16_t pc; /* 11 bits */
    uint16_t rp; /* 10 bits */
    uint8_t dp;
    uint8_t sp; /* 4 bits */
    uint16_t si, so, k, l, m, n, a, b, tr, trb, dr;
    uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm, siack, soack;
    dsp1_flags flag_a, flag_b;
    /* configuration */
    uint32_t firmware_present;
    uint32_t hle;
    uint32_t firmware_warnings;
    uint32_t running; /* re-entry guard of the run loop */
    /* time */
    uint64_t anchor;
    uint32_t remainder;
    int64_t owed;
    uint64_t executed;
    /* statistics, for diagnostics only */
    uint64_t host_reads, host_writes;
    uint64_t command_counts[256];
    /* timing trace (LLE) */
    uint64_t stage_start;
    uint8_t trace_command;
    uint16_t stage;
    uint16_t trace_inputs[7];
    uint8_t trace_input_count;
    /* host access ring */
    dsp1_access ring[DSP1_RING_ENTRIES];
    uint64_t ring_total;
    dsp1_hle hle_state;
};

/* ---- Host interface, time and state ------------------------------------ */

/* select 1 is SR (its high byte), 0 is DR. */
uint8_t dsp1_read(dsp1_state *dsp1, int select);
void dsp1_write(dsp1_state *dsp1, int select, uint8_t value);
void dsp1_run_to(dsp1_state *dsp1, uint64_t master_clock);
void dsp1_reset(dsp1_state *dsp1);
/* The 716-byte block; the clock anchor travels alone. */
void dsp1_serialize(dsp1_state *dsp1, state_stream *stream);
void dsp1_transfer_sync_anchor(dsp1_state *dsp1, state_stream *stream);
/* SR from the flag bytes. */
uint16_t dsp1_status_word(const dsp1_state *dsp1);

/* ---- Command math (HLE) ------------------------------------------------ */

int dsp1_hle_command_arity(uint8_t command, int *params, int *results);
int dsp1_hle_compute(dsp1_projection *projection, uint8_t command, const uint16_t *params, int param_count,
                     uint16_t *results, int result_capacity, int *result_count);
int16_t dsp1_hle_sin_coarse(int16_t angle);
int16_t dsp1_hle_sin(int16_t angle);
int16_t dsp1_hle_cos(int16_t angle);
void dsp1_hle_inverse(int16_t coefficient, int16_t exponent, int16_t *out_coefficient, int16_t *out_exponent);
/* Normalises v in place and lowers the exponent by the shift. */
void dsp1_hle_normalize(int16_t v, int16_t *coefficient, int16_t *exponent);
int16_t dsp1_hle_sqrt_seed(int32_t n);
void dsp1_hle_projection_clear(dsp1_projection *projection);

/* ---- Firmware core (LLE) ----------------------------------------------- */

/* One instruction: fetch, execute, then M and N from K and L. */
void dsp1_lle_step(dsp1_state *dsp1);
void dsp1_lle_op(dsp1_state *dsp1, uint32_t instruction);
void dsp1_lle_jump(dsp1_state *dsp1, uint32_t instruction);
void dsp1_lle_load(dsp1_state *dsp1, uint16_t value, uint8_t destination);

#ifdef __cplusplus
}
#endif

#endif
