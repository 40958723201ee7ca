/*
 * Entries of the game run's later pieces (input and hotkeys, rewind, the
 * save-state browser, the in-game launcher, scripts, dumps) that the game
 * loop calls by name. Until each lands they do nothing: no input, and no
 * overlay ever opens.
 */
#ifndef VENDREL_HOST_PENDING_GAME_RUN_PENDING_H
#define VENDREL_HOST_PENDING_GAME_RUN_PENDING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

union SDL_Event;

/* Input devices, events and hotkeys: host_event takes the events that are
 * its own (pads) and returns 1 for them. */
int host_event(const union SDL_Event *event);
void host_key_event(uint32_t key, uint16_t modifiers, int pressed);
void host_run_action(int action, int pressed);
void host_open_gamepads(void);
void host_reopen_gamepads(void);
uint16_t host_gamepad_word(int player);
uint16_t host_hotkey_word(int player);
uint16_t host_pad_stick_dpad(int slot);
void host_pad_stick_dpad_clear(int slot);
int host_pad_slot_assigned(int slot);
uint32_t host_pad_raw_buttons(int slot);
/* 1 when the gesture (0 rewind, 1 in-game launcher) has just become held. */
int host_pad_gesture_fresh(int which, uint32_t buttons, uint32_t raw);

/* Rewind. */
void snes_rewind_configure(int enabled, int depth, int interval);
void snes_rewind_init(void);
void snes_rewind_free(void);
void snes_rewind_capture(void);
void snes_rewind_set_thumbnail(const uint32_t *pixels, int width, int height);
int snes_rewind_open_filmstrip(void);
void host_rewind_filmstrip(int *running);

/* Save-state browser. */
uint32_t statemenu_filter(uint32_t buttons);
int statemenu_check_open(uint32_t newly_pressed, int requested);
int statemenu_is_open(void);
void statemenu_close(void);
void statemenu_input(uint32_t buttons, double now);
void statemenu_set_thumbnail(const uint32_t *pixels, int width, int height);
void statemenu_set_capture(int (*capture)(uint32_t *pixels, size_t capacity, int *width, int *height));

/* In-game launcher and the overlay pumps. */
void host_ingame_launcher(int *running);
void host_overlay_event_pump(int *running);
void host_overlay_frame_pump(void);

#ifdef __cplusplus
}
#endif

#endif
