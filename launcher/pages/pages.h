/*
 * The launcher's setup pages: the first-run setup wizard and its progress
 * modal, the game file card with the disc check and the multi-disc list, and
 * the BIOS prompts, row and picker.
 *
 * Immediate-mode views on the main thread inside the frame loop. They keep no
 * state of their own: every control shows the model's value and changes it
 * through one model operation when it is clicked.
 */
#ifndef VENDREL_LAUNCHER_PAGES_PAGES_H
#define VENDREL_LAUNCHER_PAGES_PAGES_H

#include "launcher/model/model.h"
#include "launcher/window/window.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Setup wizard ---- */

/* 1 PlayStation family, 2 Game Boy Advance, 3 Super Nintendo, 0 other. */
int console_kind_from_name(const char *name);
void setup_working_modal_draw(launcher_model *model, const launcher_theme *theme);
void toolchain_zip_picked(launcher_model *model, const char *path);
void setup_disc_picked(launcher_model *model, const char *path);
/* The longest prefix of text, cut at a UTF-8 boundary and ending in "…",
 * whose wrapped height at width stays within max_height (found by halving);
 * the text itself when it fits. measure gives a text's wrapped height (null:
 * the current font). */
void status_fit_lines(const char *text, float width, float max_height, char *out, size_t size,
                      float (*measure)(const char *text, float width, void *user), void *user);
/* The selected game file is ready: selected, a path, identified, and on disc
 * consoles a disc verdict other than none and failed. */
int setup_game_file_ready(const launcher_model *model);

/* ---- Game file card, disc check, multi-disc list ---- */

void game_file_draw(launcher_model *model, const launcher_theme *theme, int fill);
void disc_check_draw(launcher_model *model, const launcher_theme *theme);
void checklist_row_draw(const char *label, const char *value, const launcher_theme *theme, int show_mark, int ok);
void multidisc_setup_draw(launcher_model *model, const launcher_theme *theme, const char *const *patterns,
                          int pattern_count, const char *description, const char *note);
void game_file_picked(launcher_model *model, const char *path);
void multidisc_file_picked(launcher_model *model, int index, const char *path);
/* How high the cover may be in a window of that height: what is left after
 * twice the padding and the blocks below, at most 368; below 96 no cover. */
float game_file_cover_height(const launcher_model *model, float window_height, float window_padding,
                             float text_height_of_message, float text_height_of_details, float item_spacing);

/* One row of the disc checklist. */
typedef struct checklist_row {
    const char *label;
    char value[64];
    int show_mark;
    int ok;
} checklist_row;
/* The checklist's rows for the model; returns how many (at most 5). */
int disc_checklist_rows(const launcher_model *model, checklist_row rows[5]);
/* The disc verdict: 0 none, 1 verified, 2 verified with warnings, 3 failed. */
int model_disc_verdict(const launcher_model *model);
/* 0 no SBI for this console, 1 missing, 2 present beside the disc. */
int model_disc_sbi_state(const launcher_model *model);

/* ---- BIOS prompts, row and picker ---- */

void bios_rebuild_prompt_draw(launcher_model *model, const launcher_theme *theme);
void bios_selection_prompt_draw(launcher_model *model, const launcher_theme *theme);
void bios_row_draw(launcher_model *model, const launcher_theme *theme);
void bios_picker_draw(launcher_model *model, const char *title, int in_setup_wizard);
void bios_file_picked(launcher_model *model, const char *path);

/* The first button of either BIOS prompt: its label, whether it is enabled
 * and the tooltip shown while it is disabled (null when there is none).
 * which: 0 "Switch BIOS?", 1 "BIOS not ready to Play". */
typedef struct bios_prompt_button {
    const char *label;
    int enabled;
    const char *disabled_tooltip;
} bios_prompt_button;
bios_prompt_button bios_prompt_first_button(const launcher_model *model, int which);
/* The BIOS the launcher names: the host's text, or null. */
const char *model_bios_name(const launcher_model *model);

/* ---- Links ---- */

/* Opens an http or https address with the desktop; anything else is
 * refused. 1 when handed over. */
int launcher_open_link(const char *address);
/* A text drawn as a link that opens address when clicked (tooltip: the
 * address). */
void launcher_text_link(const char *label, const char *address, const launcher_theme *theme);

#ifdef __cplusplus
}
#endif

#endif
