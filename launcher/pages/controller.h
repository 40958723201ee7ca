/*
 * The controller pages: the HOTKEYS section of the settings page, the
 * controller configuration page (page 2) with its bindings panel, and the
 * player controllers section of the dashboard. They read the launcher model
 * and change it only through model and binds operations.
 */
#ifndef VENDREL_LAUNCHER_PAGES_CONTROLLER_H
#define VENDREL_LAUNCHER_PAGES_CONTROLLER_H

#include "launcher/window/window.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- HOTKEYS ---- */

void hotkeys_settings_draw(launcher_model *model, const launcher_theme *theme);
/* The hotkeys this console shows (bit i = hotkey i). */
uint32_t hotkeys_shown_mask(const launcher_model *model);
/* Columns of the hotkey table for an available width. */
int hotkeys_column_count(float available_width);
/* The first other shown hotkey on the same key with the same modifiers,
 * or -1. */
int hotkeys_duplicate_of(const launcher_model *model, uint32_t shown, int index);

/* ---- Controller configuration page ---- */

void controller_config_draw(launcher_model *model, const launcher_theme *theme);
void input_source_menu_draw(launcher_model *model, int player);
void pad_binding_code_text(int32_t code, char *out, size_t size);
const char *pad_button_display_name(int button);

/* One entry of the input source combo after None and Keyboard. */
typedef struct input_source_candidate {
    char guid[40];
    char label[64];
    int32_t instance_id;
    uint8_t connected;
    uint8_t disabled; /* another player holds it */
    uint8_t selected; /* this player holds it */
} input_source_candidate;
/* Fills at most capacity candidates for player (0..7) from the pads;
 * returns how many. */
int input_source_candidates(const launcher_model *model, int player, const gamepad_info *pads, int pad_count,
                            input_source_candidate *out, int capacity);
/* The deadzone slider's top: 50 while the deadzone is 50 or less, else 100. */
int deadzone_slider_max(int deadzone);

/* The first enabled mod feature with camera controls, when player (0..7)
 * is player 1; 1 when the 3D camera panel is shown. */
int camera_panel_shown(const launcher_model *model, int player);
/* The 3D camera table's gamepad default of a row (0..11). */
const char *camera_gamepad_default(int row);

/* ---- Bindings panel ---- */

void controller_bindings_panel_draw(launcher_model *model, const launcher_theme *theme, int player);
/* The generic grid: columns for a cell width and available width, and the
 * action shown in cell i. */
int binding_grid_columns(const launcher_model *model, int player, float available_width, float cell_width);
int binding_grid_action(const launcher_model *model, int player, int cell);

/* The PS1 panel: gamepad inputs or primary and alternate keys in a fixed
 * table of 8 rows and 3 columns. */
void psx_bindings_panel_draw(launcher_model *model, const launcher_theme *theme, int player);
/* The action in a row (0..7) and column (0..2) of that table, or -1. */
int psx_binding_action(int row, int column);
/* 1 when a bound label occurs more than once among the player's 48 keys. */
int psx_key_label_duplicated(const launcher_model *model, int player, const char *label);
/* The other actions whose primary or alternate key has the label of this
 * action's slot, joined by ", " (at most 159 characters). */
void psx_key_also_bound(const launcher_model *model, int player, int action, int slot, char *out, size_t size);
/* The panel's status line while one of its captures runs, else "". */
void psx_binding_status(const launcher_model *model, int gamepad_panel, char *out, size_t size);

/* ---- Player controllers ---- */

extern int selected_player_tab;
void player_controllers_draw(launcher_model *model, const launcher_theme *theme);
void player_tabs_draw(launcher_model *model, const launcher_theme *theme, int players);
void player_card_draw(launcher_model *model, const launcher_theme *theme, int player, float width);
void port_device_buttons_draw(launcher_model *model, const launcher_theme *theme, int player, float width);
void pak_kind_combo_draw(launcher_model *model, int player, float width);
void player_pak_panel_draw(launcher_model *model, const launcher_theme *theme, int player, float width);
void pak_panel_heading_draw(int player, const char *kind_label);
/* Player 1's seat from 0 while netplay is available: the agreed match's
 * slot, else the lobby member with the player's name, else 0. */
int player_card_netplay_seat(const launcher_model *model);
/* The tab width for n players in an available width. */
float player_tab_width(float available_width, int players);

#ifdef __cplusplus
}
#endif

#endif
