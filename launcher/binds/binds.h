/*
 * Input bindings: the layer between the controller pages and the binding
 * files. The launcher model holds the texts the pages show; every change goes
 * to the store of the console family (the console descriptor's id), gamepad
 * profiles live per physical pad (by GUID), attached pads are assigned to
 * players each frame, and config.ini is edited one line at a time.
 *
 * The SNES family keeps its keys in keybinds.ini (sixteen actions a player)
 * and its pad buttons in config.ini [GamepadMap]; the families without a
 * file of their own share keybinds.ini. The other families' files are not in
 * this build: their branches change nothing.
 *
 * Main thread only; the stores and the two remembered paths are
 * process-wide. Player numbers are 1-based unless a name says otherwise.
 */
#ifndef VENDREL_LAUNCHER_BINDS_BINDS_H
#define VENDREL_LAUNCHER_BINDS_BINDS_H

#include "launcher/model/model.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct gamepad_info gamepad_info;
typedef union SDL_Event SDL_Event;

/* ---- Names of codes ---- */

/* Key code: 0 "(unbound)", 513..517 "Mouse1".."Mouse5", else SDL's
 * scancode name or "(unbound)"; cut at 31 characters into out. */
const char *binding_key_name(int32_t code, char *out, size_t size);
/* type 1 button, 2 axis (direction < 0 negative); anything else "(unbound)". */
const char *binding_pad_name(int type, int code, int direction, char *out, size_t size);
/* "Controller", "Controller %s" or "Controller …%s" (last 8 characters). */
void binds_generated_pad_name(const char *guid, char *out, size_t size);
/* SDL's scancode for a name, then the aliases enter, return, tab, space,
 * lshift, rshift, lctrl, rctrl, backslash, escape, esc and backspace; 0 for
 * none ("None" too). */
int32_t binds_scancode_from_name(const char *name);
/* 1 when text is a GUID that may name a profile section: hexadecimal
 * digits only, 1 to 32 of them. */
int binds_guid_valid(const char *guid);

/* ---- SNES gamepad map in config.ini [GamepadMap] (players 0..7) ---- */

#define SNES_PAD_NAME_SIZE 48
/* Page position -> slot of the twelve-name list. */
extern const int32_t snes_pad_slot_of_position[12];
const char *snes_pad_controls_key(int player);
void snes_pad_map_read(int player, char names[12][SNES_PAD_NAME_SIZE]);
void snes_pad_map_read_ui(int player, char names[12][SNES_PAD_NAME_SIZE]);
int snes_pad_map_write(int player, char names[12][SNES_PAD_NAME_SIZE]);
int snes_pad_map_reset(int player);
/* kind 0 clears, 1 button (SDL index), 2 axis; 1 written, 0 refused. */
int snes_pad_map_set_input(launcher_model *model, int player, int page_position, int kind, int code,
                           int direction);
void snes_pad_button_label(const char *name, char *out, size_t size);
/* 1 and the value when [Controller.<guid>] holds key with a non-empty value. */
int snes_controller_profile_get(const char *guid, const char *key, char *out, size_t size);
char *binds_trim(char *text);

/* ---- SNES keyboard keybinds.ini (players 1..8, actions 0..15) ---- */

enum {
    SNES_KEY_A, SNES_KEY_B, SNES_KEY_X, SNES_KEY_Y, SNES_KEY_L, SNES_KEY_R, SNES_KEY_START, SNES_KEY_SELECT,
    SNES_KEY_UP, SNES_KEY_DOWN, SNES_KEY_LEFT, SNES_KEY_RIGHT, SNES_KEY_L2, SNES_KEY_R2, SNES_KEY_L3, SNES_KEY_R3,
    SNES_KEY_COUNT
};
extern const char *const snes_keyboard_actions[SNES_KEY_COUNT];
void snes_keybinds_open(const char *path);
void snes_keybinds_parse(const char *path);
void snes_keybinds_write(const char *path);
void snes_keybinds_save(void);
const char *snes_keybinds_path(void);
int32_t snes_keybinds_get(int player, int action);
void snes_keybinds_set(int player, int action, int32_t scancode);
void snes_keybinds_reset_player(int player);

/* ---- Dispatcher ---- */

/* The config.ini and bindings file paths the last binds_load recorded
 * ("config.ini" and "" by default). */
const char *binds_config_path(void);
const char *binds_bindings_path(void);

void binds_load(launcher_model *model, const char *config_path, const char *bindings_path);
void binds_refresh_player(launcher_model *model, int player);
void binds_refresh_players(launcher_model *model);
void binds_hotkeys_load(launcher_model *model);
void binds_nes_key_names_refresh(launcher_model *model);

void binds_set_key(launcher_model *model, int player, int action, int32_t code);
void binds_set_keyboard_key(launcher_model *model, int player, int action, int slot, int32_t code);
void binds_set_pad_input(launcher_model *model, int player, int action, int type, int code, int direction);
void binds_reset_player(launcher_model *model, int player);
void binds_nes_set_camera_key(launcher_model *model, int index, int32_t code);
void binds_nes_reset_camera(launcher_model *model);
void binds_n64_set_input(launcher_model *model, int player, int input, int sub_entry, int kind, int value);

/* Host hotkeys ([KeyMap] of config.ini) and the PS1 assist keys. */
#define BINDS_HOTKEY_COUNT 20
/* The [KeyMap] key of a hotkey (index 0..19), null otherwise. */
const char *binds_hotkey_key(int index);
void binds_write_hotkey(launcher_model *model, int index, int32_t keycode, uint32_t modifiers);
void binds_write_assist_key(launcher_model *model, int index, int32_t scancode);

/* SNES profiles in [Controller.<guid>]. */
void binds_snes_save_profile(launcher_model *model, int player);
void binds_snes_profile_to_player(launcher_model *model, int player);
void binds_snes_delete_profile(launcher_model *model, int player);
void binds_snes_rename_profile(launcher_model *model, int player, const char *name);
void binds_snes_assign_pads(launcher_model *model, const gamepad_info *pads, int count);

/* PS1 and N64 profiles: their store is not in this build. */
void binds_psx_assign_pads(launcher_model *model, const gamepad_info *pads, int count);
void binds_save(launcher_model *model, const gamepad_info *pads, int count);
void binds_psx_save_profile(launcher_model *model, int player);
void binds_psx_delete_profile(launcher_model *model, int player);
void binds_psx_rename_profile(launcher_model *model, int player, const char *name);
void binds_psx_save_keyboard(launcher_model *model, int player);
void binds_psx_pad_name_refresh(launcher_model *model, int player_index);
void binds_psx_pad_names_refresh(launcher_model *model);
int binds_psx_profile_count(void);
int binds_psx_profile_at(int index, char *guid, size_t guid_size, char *name, size_t name_size);
int binds_psx_profile_find(const char *guid);
void binds_n64_save_profile(launcher_model *model, int player);
void binds_n64_delete_profile(launcher_model *model, int player);
void binds_n64_rename_profile(launcher_model *model, int player, const char *name);

/* ---- Binding capture ---- */

/* The text capture of widgets that keep bindings as text ("key:4",
 * "mouse:1", "wheel:up", "wheel:down"). */
typedef struct text_binding_capture {
    int32_t owner; /* 0: no capture */
    int32_t slot;
    int32_t last_frame;
    uint8_t wheel_allowed;
    char result[32];
} text_binding_capture;
text_binding_capture *binding_capture_text(void);
void binding_capture_reset_text(void);
/* 1 when the event was consumed. */
int binding_capture_event(launcher_model *model, const SDL_Event *event);
int binding_capture_key_hook(launcher_model *model, const SDL_Event *event);
/* 1 once after the capture hook took an Escape (the Auto Map sequence ends
 * on it even though the GUI never sees that key). */
int binding_capture_take_escape(void);

#ifdef __cplusplus
}
#endif

#endif
