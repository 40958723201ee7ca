/*
 * The S-DSP: BRR sample playback, envelopes, noise, echo with its FIR and the
 * 8,192-frame stereo output ring. Two forms share one record: the per-sample
 * form computes a whole output sample per call (the batch runner's), the
 * per-clock form runs one of the 32 steps of a sample period per SPC700
 * cycle (the single-cycle step's). Only one of them runs at a time; the APU
 * hands over between them with the resync operations.
 *
 * The operations the APU drives are declared in apu/apu.h; this header holds
 * the record and everything else. Valid C.
 */
#ifndef VENDREL_APU_DSP_DSP_H
#define VENDREL_APU_DSP_DSP_H

#include <stdbool.h>
#include <stdint.h>

#include "apu/apu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DSP_RING_FRAMES 8192u
#define DSP_BLOCK_V10 33664u
#define DSP_BLOCK_V11 (33664u + 608u)
#define DSP_CLOCK_STATE_BYTES 588u
#define DSP_RING_RECORD_BYTES 32776u

typedef struct dsp_shadow_state dsp_shadow_state;

typedef struct dsp_voice {
    uint16_t pitch;
    uint16_t counter; /* bits 12-15 index in the block, 4-11 fraction */
    uint8_t pmon;
    int16_t buf[19];  /* 3 carried samples, then the 16 of the block */
    uint8_t srcn;
    uint16_t brr_addr;
    uint8_t flags;    /* header bits of the current block: 0 end, 1 loop */
    int16_t p1, p2;
    uint8_t non;
    uint16_t attack_period, decay_period, sustain_period, gain_period;
    uint16_t own_counter;
    uint8_t env_mode; /* 0 attack, 1 decay, 2 sustain, 4 release */
    uint16_t sustain_boundary;
    uint8_t gain_in_use, gain_kind, gain_direct;
    uint16_t gain_level;
    uint16_t level;   /* 0..2047 */
    uint8_t kon_pending, koff;
    int16_t output;
    int8_t vol_l, vol_r;
    uint8_t eon;
} dsp_voice;

enum { DSP_ENV_ATTACK = 0, DSP_ENV_DECAY = 1, DSP_ENV_SUSTAIN = 2, DSP_ENV_RELEASE = 4 };

typedef struct dsp_globals {
    uint16_t dir;      /* DIR x 256 */
    uint8_t toggle;
    uint8_t mute, soft_reset;
    int8_t mvol_l, mvol_r;
    int16_t noise;
    uint16_t noise_period, noise_counter;
    uint8_t echo_write;
    int8_t evol_l, evol_r, efb;
    uint16_t esa;      /* ESA x 256 */
    uint16_t echo_length, echo_countdown, echo_pos;
    uint8_t fir_index;
    int8_t fir[8];
    int16_t fir_l[8], fir_r[8];
} dsp_globals;

/* The per-clock form's voice. */
typedef struct dsp_clock_voice {
    int32_t env, hidden_env, interp_pos;
    uint8_t env_mode; /* 0 release, 1 attack, 2 decay, 3 sustain */
    uint16_t brr_addr;
    uint8_t brr_offset, kon_delay, envx_out, buf_pos;
    int16_t buf[12];  /* doubled samples */
} dsp_clock_voice;

enum { DSP_CENV_RELEASE = 0, DSP_CENV_ATTACK = 1, DSP_CENV_DECAY = 2, DSP_CENV_SUSTAIN = 3 };

typedef struct dsp_clock_state {
    uint8_t regs[128];
    uint8_t step;
    uint16_t counter;
    int32_t noise;
    uint8_t outx_latch, envx_latch, endx_latch;
    int32_t output;
    int32_t main_out[2];
    int32_t pitch;
    uint16_t dir_addr, brr_next;
    uint8_t dir, non, pmon, eon, kon, new_kon, koff, every_other, srcn, brr_header, brr_byte, looped, adsr1;
    int32_t echo_in[2], echo_out[2];
    int16_t echo_hist[8][2];
    uint16_t echo_ptr, echo_length, echo_offset;
    uint8_t echo_hist_pos, esa, echo_enabled;
    dsp_clock_voice voice[8];
} dsp_clock_state;

typedef struct dsp_ring {
    int16_t frames[DSP_RING_FRAMES][2];
    uint32_t write, read;
} dsp_ring;

struct dsp_state {
    uint8_t *ram;
    dsp_shadow_state *shadow;
    dsp_state *mirror;
    uint8_t kon_delay[8];
    int32_t global_counter;
    uint8_t end_pending[8];
    dsp_clock_state clk;
    uint8_t regs[128];
    dsp_voice voice[8];
    dsp_globals g;
    dsp_ring ring;
    /* Not saved. */
    uint8_t output_suppress; /* run-ahead: no ring store, no statistics */
    uint8_t mirror_mask;     /* in a mirror: voices heard */
    uint8_t mirror_suspended;
    int32_t mirror_main[2];  /* per-clock: the mirror's mix of the period */
    uint8_t *own_ram;        /* a mirror's private copy of APU RAM */
};

/* ---- Per-sample form ----------------------------------------------------- */
/* dsp_new, dsp_delete, dsp_reset, dsp_sample, dsp_read, dsp_write and
 * dsp_serialize: see apu/apu.h. */
bool dsp_rate_tick(const dsp_state *d, uint16_t period);
void dsp_decode_brr_block(dsp_state *d, int v);
void dsp_voice_step(dsp_state *d, int v);
void dsp_envelope_step(dsp_state *d, int v);
void dsp_echo_step(dsp_state *d, int *left, int *right);
int dsp_interpolate_alt(const dsp_state *d, int v);
bool dsp_mirror_mix(dsp_state *d, int *left, int *right);

/* Switches, each read once. */
int dsp_kon_delay(void);
int dsp_endx_at(void);
bool dsp_global_counter_on(void);
/* Test support: pin the per-clock switch (1 on, 0 off, -1 back to the
 * environment) and read every switch again. */
void dsp_per_clock_force(int on);
/* Test support: the per-sample form's skip of voices at rest, on (default) or off. */
void dsp_rest_shortcut_force(int on);
void dsp_reload_switches_for_test(void);

/* Interpolation of the per-sample form, process-wide. */
void dsp_interpolation_set(int mode);
int dsp_interpolation_get(void);
const char *dsp_interpolation_name(int mode);
/* How many times the sinc table was built (test support). */
int dsp_sinc_builds(void);

/* Tables of the hardware. */
extern const int16_t dsp_gauss[512];
extern const uint16_t dsp_rate_period[32];
extern const uint16_t dsp_rate_offset[32];

/* ---- Output ring ----------------------------------------------------------- */
uint32_t dsp_ring_fill(const dsp_state *d);
void dsp_ring_peek(const dsp_state *d, uint32_t offset, int16_t *left, int16_t *right);
void dsp_ring_consume(dsp_state *d, uint32_t count);
uint32_t dsp_ring_write_index(const dsp_state *d);
void dsp_ring_rewind(dsp_state *d, uint32_t saved_write);
void dsp_ring_save(const dsp_state *d, uint8_t *record);
void dsp_ring_restore(dsp_state *d, const uint8_t *record);
/* Stores one frame and reports it to the producer statistics. */
void dsp_ring_put(dsp_state *d, int left, int right);
/* The S-DSP of the machine's APU, or null. */
dsp_state *dsp_machine(void);

/* ---- Per-clock form -------------------------------------------------------- */
void dsp_clock_write(dsp_state *d, uint8_t reg, uint8_t value);
void dsp_clock_reset(dsp_state *d);
void dsp_clock_voice_step(dsp_state *d, int v, int kind);
void dsp_clock_echo_step(dsp_state *d, int step);
void dsp_clock_envelope(dsp_state *d, int v);
int dsp_clock_interpolate(const dsp_state *d, int v);
void dsp_clock_voice_output(dsp_state *d, int v, int side);
void dsp_clock_decode_brr(dsp_state *d, int v);
void dsp_clock_voice_v3c(dsp_state *d, int v);
dsp_state *dsp_mirror_sync_regs(dsp_state *d, uint8_t *mask);
/* Pack and unpack the 588-byte per-clock state. */
void dsp_clock_pack(const dsp_clock_state *c, uint8_t *out);
void dsp_clock_unpack(dsp_clock_state *c, const uint8_t *in);

/* ---- Voice-mask mirror ------------------------------------------------------ */
/* Creates the mirror on the first mask other than $FF; false when it cannot
 * be allocated. */
bool dsp_mirror_set_mask(dsp_state *d, uint8_t mask);
void dsp_mirror_suspend(dsp_state *d, bool suspended);

#ifdef __cplusplus
}
#endif

#endif
