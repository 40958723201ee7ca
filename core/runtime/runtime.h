/*
 * Runtime internals shared inside the machine core (not with generated
 * code): the reset entry, the frame counter and crash-report sections.
 */
#ifndef VENDREL_CORE_RUNTIME_RUNTIME_H
#define VENDREL_CORE_RUNTIME_RUNTIME_H

#include "core/snes.h"
/* The APU frame anchors the frame runner writes (g_snes_apu_anchors). */
#include "apu/apu_host.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SNES_FRAME_MASTER_CLOCKS 357368u
#define SNES_SPC_CLOCKS_PER_FRAME 17088u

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

/* Empties the call stack at a frame's start; a write-log call still armed
 * by a frame that ended inside it is closed first. */
void dravik_call_stack_clear(void);

/* The call stack's report sections for the crash writer. */
void dravik_report_unresolved_abandons(FILE *out);
void dravik_report_stack_balance(FILE *out);
void dravik_report_dispatch_log(FILE *out);

/* Runtime default table (sentinel only) and the installed one. */
uint32_t aot_table_count(void);
uint32_t aot_ram_guard_site_count(void);
/* Tests only: forgets every site's refusal count. */
void aot_ram_guard_reset_sites_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
