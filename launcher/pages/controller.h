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
/* The first other shown hotkey with the same label, or -1. */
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

/* ---- Bindings panel ---- */

void controller_bindings_panel_draw(launcher_model *model, const launcher_theme *theme, int player);
/* The generic grid: columns for a cell width and available width, and the
 * action shown in cell i. */
int binding_grid_columns(const launcher_model *model, int player, float available_width, float cell_width);
int binding_grid_action(const launcher_model *model, int player, int cell);

/* ---- Player controllers ---- */

extern int selected_player_tab;
void player_controllers_draw(launcher_model *model, const launcher_theme *theme);
void player_tabs_draw(launcher_model *model, const launcher_theme *theme, int players);
void player_card_draw(launcher_model *model, const launcher_theme *theme, int player, float width);
void port_device_buttons_draw(launcher_model *model, const launcher_theme *theme, int player, float width);
void pak_kind_combo_draw(launcher_model *model, int player, float width);
void player_pak_panel_draw(launcher_model *model, const launcher_theme *theme, int player, float width);
void pak_panel_heading_draw(int player, const char *kind_label);
/* The tab width for n players in an available width. */
float player_tab_width(float available_width, int players);

#ifdef __cplusplus
}
#endif

#endif
