/*
 * Runtime internals shared inside the machine core (not with generated
 * code): frame-runner state the APU host reads, reset entry, crash-report
 * sections.
 */
#ifndef VENDREL_CORE_RUNTIME_RUNTIME_H
#define VENDREL_CORE_RUNTIME_RUNTIME_H

#include "core/snes.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SNES_FRAME_MASTER_CLOCKS 357368u
#define SNES_SPC_CLOCKS_PER_FRAME 17088u

/* The APU's per-frame anchors, written by the frame runner. */
typedef struct snes_apu_frame_anchors {
    uint64_t frame_start_clock; /* master clock at frame start */
    uint64_t clock_anchor;      /* the same, kept for the SPC budget */
    uint64_t spc_anchor;        /* SPC target of the previous frame */
    uint64_t spc_target;        /* SPC target of this frame */
    uint64_t spc_last_frame;    /* SPC clocks granted to the last frame */
} snes_apu_frame_anchors;

extern snes_apu_frame_anchors g_snes_apu_anchors;
extern uint8_t g_snes_frames_begun;
extern uint8_t g_snes_master_clock_apu;

/* Called by the machine reset: frame counter to 0, epoch up, anchors and
 * the frames-begun flag cleared, pump suspension lifted. */
void snes_runtime_reset(void);
/* The runtime snapshot puts the frame counter back. */
void snes_set_frame_counter(uint32_t counter);
/* True on a thread that has run guest frames. */
int snes_thread_runs_frames(void);

/* Opposite-direction rule for one 12-bit controller word. */
uint16_t snes_pad_cancel_opposites(uint16_t word);
/* Parses an SNES_MULTITAP value; 1 when understood (ports set), else 0. */
int snes_parse_multitap(const char *value, int *port1, int *port2);

/* The call stack's report sections for the crash writer. */
void dravik_report_unresolved_abandons(FILE *out);
void dravik_report_stack_balance(FILE *out);
void dravik_report_dispatch_log(FILE *out);

/* Runtime default table (sentinel only) and the installed one. */
uint32_t aot_table_count(void);
uint32_t aot_ram_guard_site_count(void);

#ifdef __cplusplus
}
#endif

#endif
