/*
 * Input bindings: the layer between the controller pages and the binding
 * files. The launcher model holds the texts the pages show; every change goes
 * to the store of the console family (the console descriptor's id), gamepad
 * profiles live per physical pad (by GUID), attached pads are assigned to
 * players each frame, and config.ini is edited one line at a time.
 *
 * The SNES family keeps its keys in keybinds.ini (sixteen actions a player)
 * and its pad buttons in config.ini [GamepadMap]; the families without a
 * file of their own share keybinds.ini. The PS1, N64, NES, Genesis and Game
 * Boy families keep the files their sibling runtimes read (see below).
 *
 * Main thread only; the stores and the two remembered paths are
 * process-wide. Player numbers are 1-based unless a name says otherwise.
 */
#ifndef VENDREL_LAUNCHER_BINDS_BINDS_H
#define VENDREL_LAUNCHER_BINDS_BINDS_H

#include "base/keys/key_names.h"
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
/* SDL's scancode for a name, then the aliases of keybinds.ini (the game's
 * reading, base/keys/key_names.h); 0 for none ("None" too). */
int32_t binds_scancode_from_name(const char *name);
/* A keybinds.ini value read as the game reads it, trailing comment and all. */
key_value binds_key_value(const char *value);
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
/* kind 0 clears, 1 button (SDL index), 2 axis; 1 written, 0 refused (an
 * input the map cannot hold), -1 config.ini could not take it. */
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
/* 1 when the file was written; 0 leaves it as it was (file_last_problem()
 * says why), the tables keeping the change. */
int snes_keybinds_write(const char *path);
int snes_keybinds_save(void);
const char *snes_keybinds_path(void);
int32_t snes_keybinds_get(int player, int action);
void snes_keybinds_set(int player, int action, int32_t scancode);
void snes_keybinds_reset_player(int player);

/* ---- The other families' binding files ----
 * Each keeps a process-wide copy, loaded on first use (or by its load call)
 * and written after every change. A file that exists but cannot be read is
 * never written; the change stays in memory. */

/* out = base's folder (through its last '/' or '\\') + name, or name alone;
 * 1 when it fits size, else 0 and out empty. */
int binds_sibling_path(const char *base, const char *name, char *out, size_t size);

/* Pad-binds store: input.ini of the PS1 and N64 families. */
#define PAD_BINDS_MAX_ACTIONS 24
#define PAD_BINDS_MAX_PROFILES 16
#define PAD_BINDS_SOURCE_SIZE 48
typedef struct pad_binds_format {
    const char *const *action_keys;
    const char *const *default_sources; /* null entry: unbound */
    int32_t count;
    int32_t dpad_group_length;
    int32_t default_deadzone;
    int32_t key_column_width; /* <= 0: longest key, at least 11 */
    const char *header;
    const char *const *upgrade_prefixes; /* ends with "", or null */
    int32_t dpad_group_start;
} pad_binds_format;
typedef struct pad_binds_profile {
    char id[40];
    char name[64];
    int32_t name_custom;
    int32_t deadzone;
    char sources[PAD_BINDS_MAX_ACTIONS][PAD_BINDS_SOURCE_SIZE];
    int32_t in_use;
} pad_binds_profile;
typedef struct pad_binds_store {
    const pad_binds_format *format;
    char mapping[PAD_BINDS_MAX_ACTIONS][PAD_BINDS_SOURCE_SIZE];
    pad_binds_profile profiles[PAD_BINDS_MAX_PROFILES];
    int32_t loaded;
    char path[1024];
} pad_binds_store;
extern const pad_binds_format psx_pad_binds;
extern const pad_binds_format n64_pad_binds;

pad_binds_store *pad_binds_open(const pad_binds_format *format, const char *path);
void pad_binds_reload(const pad_binds_format *format, const char *path);
int pad_binds_profile_count(const pad_binds_format *format, const char *path);
int pad_binds_profile_at(const pad_binds_format *format, const char *path, int n, char *id, size_t id_size, char *name,
                         size_t name_size);
void pad_binds_profile_name(const pad_binds_format *format, const char *path, const char *id, char *out, size_t size);
int pad_binds_profile_name_custom(const pad_binds_format *format, const char *path, const char *id);
int pad_binds_profile_deadzone(const pad_binds_format *format, const char *path, const char *id);
void pad_binds_source_text(const pad_binds_format *format, const char *path, const char *id, int action, char *out,
                           size_t size);
void pad_binds_note_device(const pad_binds_format *format, const char *path, const char *id, const char *name,
                           int deadzone);
void pad_binds_rename_profile(const pad_binds_format *format, const char *path, const char *id, const char *name);
void pad_binds_save_profile(const pad_binds_format *format, const char *path, const char *id, const char *name,
                            int custom, int deadzone);
void pad_binds_reset_profile(const pad_binds_format *format, const char *path, const char *id);
void pad_binds_delete_profile(const pad_binds_format *format, const char *path, const char *id);
void pad_binds_set_input(const pad_binds_format *format, const char *path, const char *id, int action, int kind, int code,
                         int direction);
int pad_binds_ini_beside(const char *base, char *out, size_t size);

int psx_pad_binds_profile_deadzone(const char *path, const char *id);
void psx_pad_binds_delete_profile(const char *path, const char *id);
void psx_pad_binds_reload(const char *path);
int psx_pad_binds_profile_at(const char *path, int n, char *id, size_t id_size, char *name, size_t name_size);
int psx_pad_binds_profile_count(const char *path);
void psx_pad_binds_source_text(const char *path, const char *id, int action, char *out, size_t size);
void psx_pad_binds_profile_name(const char *path, const char *id, char *out, size_t size);
int psx_pad_binds_profile_name_custom(const char *path, const char *id);
void psx_pad_binds_note_device(const char *path, const char *id, const char *name, int deadzone);
void psx_pad_binds_rename_profile(const char *path, const char *id, const char *name);
void psx_pad_binds_reset_profile(const char *path, const char *id);
void psx_pad_binds_save_profile(const char *path, const char *id, const char *name, int custom, int deadzone);
void psx_pad_binds_set_input(const char *path, const char *id, int action, int kind, int code, int direction);
void n64_pad_binds_delete_profile(const char *path, const char *id);
void n64_pad_binds_reload(const char *path);
void n64_pad_binds_source_text(const char *path, const char *id, int action, char *out, size_t size);
int n64_pad_binds_profile_name_custom(const char *path, const char *id);
void n64_pad_binds_note_device(const char *path, const char *id, const char *name, int deadzone);
void n64_pad_binds_rename_profile(const char *path, const char *id, const char *name);
void n64_pad_binds_reset_profile(const char *path, const char *id);
void n64_pad_binds_save_profile(const char *path, const char *id, const char *name, int custom, int deadzone);
void n64_pad_binds_set_input(const char *path, const char *id, int action, int kind, int code, int direction);

/* PS1 keyboard keybinds.ini: players 0..4, actions 0..23, two slots. */
#define PSX_KEY_ACTIONS 24
extern const char *const psx_keyboard_actions[PSX_KEY_ACTIONS];
int32_t psx_key_code_from_name(const char *name);
void psx_keybinds_load(const char *path);
int32_t psx_keybinds_get(const char *path, int player, int action, int alternate);
void psx_keybinds_set(const char *path, int player, int action, int alternate, int32_t code);
void psx_keybinds_reset_player(const char *path, int player);
void psx_keybinds_save(const char *path);
int psx_keybinds_parse(const char *path);
void psx_keybinds_write(const char *path);

/* N64 input.cfg: devices 0 kb, 1 pad; 18 inputs; bindings 0 and 1. */
#define N64_INPUT_COUNT 18
typedef struct n64_input_binding {
    int32_t kind; /* 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis- */
    int32_t number;
} n64_input_binding;
extern const char *const n64_input_names[N64_INPUT_COUNT];
void n64_input_cfg_load(const char *path);
void n64_input_cfg_get(const char *path, int device, int input, int index, int *kind, int *number);
void n64_input_cfg_set(const char *path, int device, int input, int index, int kind, int number);
void n64_input_cfg_reset_device(const char *path, int device);
void n64_input_cfg_write(const char *path);
void n64_input_label(int kind, int number, char *out, size_t size);
int n64_input_field_parse(const char *text, n64_input_binding *out);

/* NES keybinds.ini: players 0..3, keys 0..7 (up, down, left, right, a, b,
 * start, select), twelve camera keys and the Zapper options. */
#define NES_CAMERA_KEYS 12
extern const char *const nes_camera_actions[NES_CAMERA_KEYS];
void nes_keybinds_load(const char *path);
void nes_keybinds_write(const char *path);
int32_t nes_keybinds_get(const char *path, int player, int key);
void nes_keybinds_set(const char *path, int player, int key, int32_t scancode);
void nes_keybinds_reset_player(const char *path, int player);
int32_t nes_camera_key_get(const char *path, int index);
void nes_camera_key_set(const char *path, int index, int32_t scancode);
void nes_camera_keys_reset(const char *path);
void nes_zapper_get(const char *path, int *mouse, int *crosshair);
void nes_zapper_set(const char *path, int mouse, int crosshair);

/* Genesis settings.ini [input.p1]..[input.p4]: players 0..3, actions 0..11. */
#define GENESIS_ACTION_COUNT 12
extern const char *const genesis_actions[GENESIS_ACTION_COUNT];
void genesis_settings_load(const char *path);
int32_t genesis_key_get(const char *path, int player, int action);
void genesis_pad_get(const char *path, int player, int action, int *kind, int *number, int *direction);
void genesis_key_set(const char *path, int player, int action, int32_t scancode);
void genesis_pad_set(const char *path, int player, int action, int kind, int number, int direction);
void genesis_player_reset(const char *path, int player);
int genesis_action_index(const char *name);

/* Game Boy runtime_prefs.ini keyboard keys: actions 0..7, slots 0 and 1. */
#define GB_ACTION_COUNT 8
extern const char *const gb_actions[GB_ACTION_COUNT];
void gb_prefs_load(const char *path);
int32_t gb_key_get(const char *path, int action, int slot);
void gb_key_set(const char *path, int action, int slot, int32_t scancode);
void gb_keys_reset(const char *path);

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
/* Writes the hotkey's [KeyMap] line and sets its text: 1 when written. A
 * config.ini that cannot take the line leaves the text as it was (the game
 * keeps the old key) and says why in hotkey_status. */
int binds_write_hotkey(launcher_model *model, int index, int32_t keycode, uint32_t modifiers);
/* A captured hotkey: written as binds_write_hotkey does; a shown hotkey
 * that held the same key is unbound (the game honours one row of a key
 * only), and hotkey_status names it. 1 when everything was written. */
int binds_assign_hotkey(launcher_model *model, int index, int32_t keycode, uint32_t modifiers);
/* The hotkeys this console shows (bit i = hotkey i). */
uint32_t binds_hotkeys_shown(const launcher_model *model);
/* The key a hotkey text ("Ctrl+Shift+F5", as the rows show it or as
 * config.ini spells it) names: its SDL keycode, 0 for none, and its
 * modifier prefixes' KEY_MOD_* bits in *modifiers. */
int32_t binds_hotkey_code(const char *text, unsigned *modifiers);
/* Whether two hotkey texts name one key with the same modifiers. */
int binds_hotkeys_same(const char *a, const char *b);
/* Writes a PS1 assist key: 1 when written (or nothing to write). A
 * config.ini that cannot take it gives the setting back the key config.ini
 * holds, which the game keeps, and says why in assist_key_status. */
int binds_write_assist_key(launcher_model *model, int index, int32_t scancode);

/* SNES profiles in [Controller.<guid>]. */
void binds_snes_save_profile(launcher_model *model, int player);
void binds_snes_profile_to_player(launcher_model *model, int player);
void binds_snes_delete_profile(launcher_model *model, int player);
void binds_snes_rename_profile(launcher_model *model, int player, const char *name);
void binds_snes_assign_pads(launcher_model *model, const gamepad_info *pads, int count);

/* PS1 and N64 profiles in input.ini. */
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
/* 1 when the GUID has a profile whose name the player gave it, else 0. */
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
/* After a frame was drawn: drops the text capture when its row was not
 * drawn in that frame. */
void binding_capture_end_frame(int frame);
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
