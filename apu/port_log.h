/*
 * Diagnostics of the CPU/APU boundary and of the audio pipeline: the port
 * event ring and its compact twin, the statistics counters with the
 * VENDREL_AUDIO_STATS line, and the VENDREL_PORT_LOG lines of CPU accesses.
 */
#ifndef VENDREL_APU_PORT_LOG_H
#define VENDREL_APU_PORT_LOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APU_PORT_EVENT_RING 65536u
#define APU_COMPACT_RING 16384u

enum {
    APU_EV_DSP_WRITE = 1,
    APU_EV_DROP_RUN = 2,
    APU_EV_CONSUME = 3,
    APU_EV_CPU_WRITE = 4,
    APU_EV_SPC_READ = 5,
    APU_EV_SPC_WRITE = 6,
    APU_EV_CPU_READ = 7,
    APU_EV_CPU_APPLY = 8,
};

typedef struct apu_port_event {
    uint64_t samples;
    int32_t frame;
    uint16_t scanline;
    uint16_t hclock;
    uint8_t kind;
    uint8_t port;
    uint8_t value;
    uint8_t zero;
} apu_port_event;

typedef struct apu_compact_event {
    uint64_t samples;
    uint32_t info;
    uint8_t kind;
    uint8_t port;
    uint8_t value;
    uint8_t sync;
} apu_compact_event;

typedef struct audio_stats {
    uint64_t produced, consumed, dropped, dropped_audible, drop_runs, underflows, consume_calls;
    uint32_t occupancy, hiwater;
    uint64_t prod_cpu, prod_audio, missing_frames, priming;
    /* Counted without a reader in this system. */
    uint64_t cpu_writes, spc_reads, spc_reads_new, spc_writes, cpu_reads_new;
    uint64_t overwrites[4];
    uint64_t dsp_writes, key_on_writes, largest_consume;
    uint64_t frame_sync_cycles, port_sync_cycles;
    uint64_t topup_calls, topup_skips, topup_cycles;
} audio_stats;

/* The name the state dump prints for a kind ("?" when it has none). */
const char *apu_port_event_name(uint8_t kind);

/* ---- Recorders ------------------------------------------------------------ */
void apu_port_event_record(uint8_t kind, uint8_t port, uint8_t value);
void apu_port_event_cpu_write(uint8_t port, uint8_t value);
void apu_port_event_landing(uint8_t port, uint8_t value);
void apu_port_event_spc_read(uint8_t port, uint8_t value);
void apu_port_event_spc_write(uint8_t port, uint8_t value);
/* Whether an SPC700 read of the port giving `value` would record no event:
 * the port was read since its last landing, with that value. */
bool apu_port_event_spc_read_quiet(uint8_t port, uint8_t value);
/* Counts `count` such quiet reads that a skipped wait loop would have made. */
void apu_port_event_spc_reads_skipped(uint8_t port, uint64_t count);
void apu_port_note_read(uint8_t port, uint8_t value);
void apu_dsp_event_write(uint8_t reg, uint8_t value);
void apu_set_port_sync_flag(int flag);
int apu_port_sync_flag(void);
void audio_stats_write(int left, int right, int dropped, uint32_t fill);
void audio_stats_consume(uint32_t frames, uint32_t fill_after);
void audio_stats_priming(uint32_t fill);
void audio_stats_underflow(uint32_t fill, uint32_t missing_frames);
/* which: 0 port-read sync, 1 frame-boundary sync. */
void audio_stats_add_sync_cycles(uint64_t cycles, int which);
/* The wall-clock top-up of the free-running budget: cycles given, or a skip. */
void audio_stats_topup(uint64_t cycles, int given);
/* Milliseconds of the monotonic clock, never 0: the statistics line's and
 * the top-up's clock. */
uint64_t audio_stats_ticks(void);
/* Annotation hook (scanline, hclock, value, event index); none by default. */
void apu_port_event_set_annotation_hook(void (*hook)(uint16_t *scanline, uint16_t *hclock,
                                                     uint8_t value, uint64_t index));

/* ---- Readers --------------------------------------------------------------- */
uint32_t apu_port_events_copy(uint64_t first, uint32_t max, apu_port_event *dst,
                              uint64_t *oldest, uint64_t *total);
const audio_stats *audio_stats_get(void);
uint64_t apu_compact_events_total(void);
const apu_compact_event *apu_compact_event_at(uint64_t index);
/* kind "R" or "W". */
void apu_port_log_cpu(uint16_t addr, const char *kind, uint8_t value);

/* Test support: forget every event, counter and cached switch. */
void apu_port_log_reset_for_test(void);
/* Test support: the clock audio_stats_ticks reads (null: the monotonic
 * clock), so the rules about time run on times the test gives. */
void audio_stats_clock_for_test(uint64_t (*ticks_ms)(void));

#ifdef __cplusplus
}
#endif

#endif
