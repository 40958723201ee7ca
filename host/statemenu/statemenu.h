/*
 * The save-state browser: a modal overlay over the frozen game that lists the
 * twelve numbered state slots and the quick slot with a thumbnail and the
 * file's date, and loads or saves the selected one. Every saved state gets a
 * "STHB" thumbnail file beside it ("<state file>.thumb"). Game thread only.
 */
#ifndef VENDREL_HOST_STATEMENU_STATEMENU_H
#define VENDREL_HOST_STATEMENU_STATEMENU_H

#include <stddef.h>
#include <stdint.h>

#include "host/osd/osd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STATEMENU_ENTRIES 13
#define STATEMENU_QUICK_ENTRY 12
#define STATEMENU_WIDTH 512
#define STATEMENU_HEIGHT 448
#define STATEMENU_THUMB_W 128
#define STATEMENU_THUMB_H 112
#define STATEMENU_THUMB_FILE_SIZE (12u + 4u * STATEMENU_THUMB_W * STATEMENU_THUMB_H)
#define STATEMENU_CHORD 0x804u /* Select + R */
#define STATEMENU_STATUS_MAX 47
#define STATEMENU_REPEAT_DELAY_MS 350u
#define STATEMENU_REPEAT_RATE_MS 90u

/* The key codes the handler knows (the desktop's own, SDL's). */
#define STATEMENU_KEY_BACKSPACE 8u
#define STATEMENU_KEY_ESCAPE 27u

typedef int (*statemenu_frame_source)(uint32_t *pixels, size_t capacity, int *width, int *height);

/* 1 when the Select+R chord in bits was just completed and opened it; the
 * bits are remembered as the previous ones either way. */
int statemenu_check_open(uint32_t bits);
void statemenu_input(uint32_t bits, uint64_t now_ms);
void statemenu_key(uint32_t key, int repeat);
int statemenu_is_open(void);
void statemenu_close(void);
/* The bits the game may see: buttons held at the close stay hidden until
 * they have been released once. */
uint32_t statemenu_filter_pad(uint32_t bits);
void statemenu_capture_thumbnail(const uint32_t *pixels, int width, int height);
void statemenu_set_frame_source(statemenu_frame_source source);
/* 1 with the 512 x 448 picture while open, else 0 and every output 0. */
int statemenu_picture(const uint32_t **pixels, int *width, int *height);
int statemenu_save_slot(int slot);
void statemenu_activate(int save);
void statemenu_move(int step);
void statemenu_load_thumbs(void);
int statemenu_slot_used(int slot);

/* Inspection (tests). */
int statemenu_selection(void);
const char *statemenu_status(void);
int statemenu_thumb_present(int entry);

/* Back to the start-up state (tests): closed, entry 0, nothing cached, no
 * frame source, no clock override. */
void statemenu_reset(void);

/* What the modal loop needs of the desktop (the filmstrip's table). */
typedef overlay_loop_ops statemenu_loop_ops;

/* Runs the open browser until it closes or *running drops; returns the pumps. */
uint32_t statemenu_loop(const statemenu_loop_ops *ops, int *running);

#ifdef __cplusplus
}
#endif

#endif
