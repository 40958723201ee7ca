/*
 * Run-ahead: after the iteration's real frame the machine is snapshotted,
 * up to four more frames run muted with the same input (only the last is
 * drawn), the host shows that picture, and the machine rolls back.
 */
#ifndef VENDREL_HOST_SAVESTATE_RUNAHEAD_H
#define VENDREL_HOST_SAVESTATE_RUNAHEAD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RUNAHEAD_MAX_FRAMES 4
#define RUNAHEAD_REFUSALS_TO_DISABLE 120

/* Phase 0 comes before the look-ahead frames, with the machine's
 * render-skip flag set (the real frame is hidden behind them), phase 1
 * after them (or right after the real frame when run-ahead falls back). */
typedef void (*runahead_frame_hook)(void *data, int phase);

void runahead_set_frames(int count);
int runahead_frames(void);
/* VENDREL_RUNAHEAD, read directly; wins over the configured value. */
void runahead_init_from_env(void);
void runahead_set_frame_hook(runahead_frame_hook hook, void *data);
int runahead_enabled(void);
/* 1 when it ran the iteration's frame, 0 when the caller must run it. */
int runahead_run_frame(uint32_t input);
void runahead_free(void);
/* The snapshot buffer's capacity (0 before the first iteration). */
size_t runahead_buffer_capacity(void);

#ifdef __cplusplus
}
#endif

#endif
