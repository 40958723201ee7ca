/*
 * Entries of the game run's later pieces (input and hotkeys, saves and
 * save states, rewind, run-ahead, the on-screen display, the save-state
 * browser, the in-game launcher, scripts, dumps, the machine's render
 * skip) that the game loop calls by name. Until each lands they do nothing:
 * no input, no overlay ever opens, nothing is saved or loaded.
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

/* Save states, snapshots and battery saves. */
int savestate_slot_command(int load, int slot);
int snapshot_load(const uint8_t *data, size_t size);
void saves_load_sram(void);
void saves_write_sram(void);

/* Rewind. */
void snes_rewind_configure(int enabled, int depth, int interval);
void snes_rewind_init(void);
void snes_rewind_free(void);
void snes_rewind_capture(void);
void snes_rewind_set_thumbnail(const uint32_t *pixels, int width, int height);
int snes_rewind_open_filmstrip(void);
void host_rewind_filmstrip(int *running);

/* Run-ahead: runahead_run_frame returns 0 when run-ahead is off (the plain
 * frame runs instead). */
void runahead_configure(int frames);
void runahead_set_frames(int frames);
void runahead_set_frame_hook(void (*hook)(uint32_t frame, int shown), const uint32_t *frame_count);
int runahead_run_frame(uint32_t input);
int runahead_frame_done_served(void);
void runahead_free(void);

/* On-screen display. */
typedef struct host_canvas host_canvas;
const host_canvas *osd_panel_get(void);
const host_canvas *osd_volume_get(void);
void osd_volume_show(int volume);
void osd_clear_changed(void);
void osd_fps_enable(int on);
void osd_fps_tick(void);
void osd_set_turbo(int on);
void canvas_blit_scaled(const host_canvas *canvas, uint32_t *picture, int pitch, int width, int height, int x,
                        int y, int scale, uint32_t *hd_plane);
void canvas_size(const host_canvas *canvas, int *width, int *height);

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

/* Script runner: 0 running, 1 ended ("script quit"), 2 its wait timed out. */
typedef struct host_wram_poke {
    uint32_t offset;
    const uint8_t *data;
    uint32_t length;
} host_wram_poke;
int script_load(const char *path);
int script_step(uint32_t frame, uint32_t *pad_bits, uint32_t *port_bits);
const host_wram_poke *script_pokes(size_t *count);

/* Frame and state dumps. */
void framedump(const char *folder);
void frame_bmp_dump(const uint32_t *picture, int width, int height, uint32_t frame);

/* The machine's render skip (turbo frames that are not drawn). */
void snes_set_render_skip(int on);

#ifdef __cplusplus
}
#endif

#endif
