/*
 * The audio unit as the machine sees it: SPC700, S-DSP, 64 KB of APU RAM,
 * the SPC700's I/O registers $F0-$FF, three timers, the timed queue of
 * CPU-to-APU port writes and the APU's own clock.
 */
#ifndef VENDREL_APU_APU_H
#define VENDREL_APU_APU_H

#include <stdbool.h>
#include <stdint.h>

#include "apu/spc700.h"
#include "base/stream/state_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dsp_state dsp_state;

#define APU_RAM_SIZE 65536u
#define APU_QUEUE_SIZE 1024u
#define APU_STATE_BLOCK_V10 65576u
#define APU_STATE_BLOCK_V11 65580u
#define APU_SNAPSHOT_BYTES 16440u

typedef struct apu_port_entry {
    uint64_t clock; /* SPC clock at which the write lands */
    uint8_t port;   /* 0..3 */
    uint8_t value;
    uint8_t reserved[6];
} apu_port_entry;

typedef struct apu_timer {
    uint8_t divider; /* countdown to the next stage-1 tick */
    uint8_t stage2;
    uint8_t target;  /* 0 means 256 */
    uint8_t output;  /* 4-bit */
    uint8_t enable;
} apu_timer;

/* Which S-DSP form currently owns samples and register results. */
enum { APU_DSP_FORM_SAMPLE = 0, APU_DSP_FORM_CLOCK = 1 };

typedef struct apu_state {
    spc700_state *spc;
    dsp_state *dsp;
    uint8_t ram[APU_RAM_SIZE];
    uint8_t ipl_enabled;
    uint8_t dsp_addr;
    uint32_t cycle_counter;
    uint8_t cpu_to_apu[4];
    uint8_t aux[2];
    uint8_t apu_to_cpu[4];
    apu_timer timers[3];
    uint8_t cycles_left;
    apu_port_entry queue[APU_QUEUE_SIZE];
    uint32_t queue_head, queue_tail;
    uint64_t spc_clock;
    uint64_t guest_cpu_base;
    uint64_t guest_spc_base;
    uint64_t last_guest_target;
    uint64_t last_queued_clock;
    uint8_t anchor_valid;
    uint8_t sync_active;
    uint8_t stop_hit;
    uint64_t sync_target;
    uint8_t timer_catch_up[3];
    uint8_t dsp_catch_up;
    /* Only one S-DSP form runs at a time; the other is brought in step when
     * the APU switches between batch and single-cycle stepping. */
    uint8_t dsp_form;
} apu_state;

extern const uint8_t apu_ipl_rom[64];

/* Allocates the APU with its SPC700 and S-DSP and resets it. */
apu_state *apu_new(void);
void apu_delete(apu_state *a);

void apu_reset(apu_state *a);
void apu_step(apu_state *a);
void apu_run_cycles(apu_state *a, int n);
/* Cycles the batch runner has skipped in the process so far, while the
 * SPC700 only waited on a port (a diagnostic total). */
uint64_t apu_port_wait_skipped(void);
void apu_queue_drain(apu_state *a);
bool apu_queue_push_master(apu_state *a, uint8_t port, uint8_t value, uint64_t clock);
bool apu_queue_push_guest(apu_state *a, uint8_t port, uint8_t value, uint64_t target);
static inline uint32_t apu_queue_count(const apu_state *a) { return a->queue_tail - a->queue_head; }

uint8_t apu_spc_io_read(apu_state *a, uint16_t addr);
void apu_spc_io_write(apu_state *a, uint16_t addr, uint8_t value);
/* A read without side effects (opcode peeks, the dry run's plain reads). */
uint8_t apu_spc_peek(const apu_state *a, uint16_t addr);

bool spc_access_timing(void);
int32_t spc_read_bias(void);
int32_t spc_write_bias(void);
void apu_timer_catch_up(apu_state *a, uint8_t access_cycle);
void apu_dsp_catch_up(apu_state *a, uint8_t access_cycle);
bool apu_sync_stop_due(apu_state *a);

/* Timer advance by n cycles at once (same result as n single ticks). */
void apu_timer_advance(apu_timer *t, int index, uint32_t n);

void apu_serialize(apu_state *a, state_stream *st);
/* Snapshot part (APU_SNAPSHOT_BYTES). Restore refuses (returns false,
 * changes nothing) a part whose queue bounds or entries are impossible. */
void apu_queue_save(const apu_state *a, uint8_t *out);
bool apu_queue_restore(apu_state *a, const uint8_t *in);

void apu_port_log_spc(apu_state *a, char kind, uint8_t value, uint8_t port);
bool apu_dsp_log_enabled(void);
bool apu_port_log_enabled(void);

/* S-DSP form hand-over: the batch runner needs the per-sample form, the
 * single-cycle step the per-clock form (when that is enabled). */
void apu_dsp_use_sample_form(apu_state *a);
void apu_dsp_use_clock_form(apu_state *a);

/* ---- The S-DSP as the APU drives it (defined by the S-DSP) --------------- */
dsp_state *dsp_new(uint8_t *apu_ram);
void dsp_delete(dsp_state *d);
void dsp_reset(dsp_state *d);
void dsp_sample(dsp_state *d);
void dsp_clock(dsp_state *d);
uint8_t dsp_read(dsp_state *d, uint8_t reg);
void dsp_write(dsp_state *d, uint8_t reg, uint8_t value);
void dsp_serialize(dsp_state *d, state_stream *st);
bool dsp_per_clock_enabled(void);
/* Bring the per-clock form in step from the per-sample one, and back. The
 * cycle counter places the period: both forms emit a period's sample at the
 * cycle whose counter is a multiple of 32. */
void dsp_clock_resync(dsp_state *d);
void dsp_clock_align(dsp_state *d, uint32_t cycle_counter);
void dsp_sample_resync(dsp_state *d);
/* ENDX bits, for the SX log line. */
uint8_t dsp_endx(const dsp_state *d);
/* Whether the per-sample form's next samples write APU RAM (echo writes on). */
bool dsp_writes_ram(const dsp_state *d);

#ifdef __cplusplus
}
#endif

#endif
