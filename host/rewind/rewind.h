/*
 * Rewind: a ring of recent state images, one every few frames, each with a
 * 128 x 112 thumbnail of the picture at that moment, and the filmstrip
 * overlay that scrubs back through them and loads the chosen one.
 *
 * Game thread only. The state images are written and loaded under the
 * emulation lock inside the save-state code.
 */
#ifndef VENDREL_HOST_REWIND_REWIND_H
#define VENDREL_HOST_REWIND_REWIND_H

#include <stddef.h>
#include <stdint.h>

#include "host/osd/osd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define REWIND_THUMB_W 128
#define REWIND_THUMB_H 112
#define REWIND_FILMSTRIP_W 512
#define REWIND_FILMSTRIP_H 176

#define REWIND_DEFAULT_DEPTH 60
#define REWIND_DEFAULT_INTERVAL 6

/* ---- The ring --------------------------------------------------------------- */

/* The [Rewind] settings; depth and interval of 0 or less keep the stored ones. */
void snes_rewind_configure(int enabled, int depth, int interval);
/* Sets the ring up once until the next snes_rewind_free. */
void snes_rewind_init(void);
void snes_rewind_free(void);
/* Once per frame after the frame's work. */
void snes_rewind_capture(void);
/* Once per frame, before snes_rewind_capture, with the current picture
 * (32-bit pixels, rows packed); scaled only on the frames whose capture
 * takes a snapshot. */
void snes_rewind_capture_thumbnail(const uint32_t *pixels, int width, int height);

/* ---- The filmstrip ---------------------------------------------------------- */

/* 1 when opened (rewind on, at least two snapshots). */
int snes_rewind_open_filmstrip(void);
int snes_rewind_filmstrip_open(void);
/* Negative: one snapshot back; otherwise one forward. Only while open. */
void snes_rewind_scrub(int direction);
void snes_rewind_cancel(void);
/* Loads the cursor's snapshot and drops the newer ones. */
void snes_rewind_step_back(void);
/* 1 with the 512 x 176 picture while open, else 0 and every output 0. */
int snes_rewind_draw_filmstrip(const uint32_t **pixels, int *width, int *height);

/* What the ring holds, for the host's reports and tests. */
typedef struct rewind_status {
    int enabled;
    int initialised;
    int depth;
    int interval;
    int write_index;
    int count;
    int cursor;
    int frame_counter;
    size_t state_size;
    size_t slot_capacity; /* of the slots' buffers; 0 before the first capture */
} rewind_status;
void snes_rewind_status(rewind_status *out);
/* The slot cursor c points at: (write index - c - 1) modulo depth; -1 when
 * c is outside 0..count - 1. */
int snes_rewind_slot_of(int cursor);
/* 1 when the slot holds a usable state. */
int snes_rewind_slot_valid(int slot);

/* ---- The filmstrip's modal loop ------------------------------------------------ */

/* Keys the filmstrip answers (the desktop's key codes). */
#define REWIND_KEY_RETURN 0x0000000Du
#define REWIND_KEY_ESCAPE 0x0000001Bu
#define REWIND_KEY_SPACE 0x00000020u
#define REWIND_KEY_RIGHT 0x4000004Fu
#define REWIND_KEY_LEFT 0x40000050u

/* Enter or Space commits, Escape cancels, the arrows scrub. */
void snes_rewind_filmstrip_key(uint32_t key, int repeat);

/* Pad-1 buttons inside the filmstrip: newly pressed Left (bit 6) scrubs
 * back, Right (bit 7) forward, A (bit 8) commits, B (bit 0) cancels; a
 * lone held Left or Right repeats after 350 ms, then every 90 ms. */
#define REWIND_REPEAT_DELAY_MS 350u
#define REWIND_REPEAT_RATE_MS 90u
typedef struct rewind_pad_state {
    uint32_t previous;
    int held_direction; /* -1 Left, 1 Right, 0 neither or both */
    uint64_t pressed_ms;
    uint64_t last_scrub_ms;
} rewind_pad_state;
void rewind_pad_begin(rewind_pad_state *pad, uint32_t held);
void rewind_pad_step(rewind_pad_state *pad, uint32_t buttons, uint64_t now_ms);

/* What the loop needs of the desktop around it. */
typedef overlay_loop_ops rewind_loop_ops;

/* Runs the open filmstrip until it closes or *running drops; the pumps run. */
uint32_t rewind_filmstrip_loop(const rewind_loop_ops *ops, int *running);

#ifdef __cplusplus
}
#endif

#endif
