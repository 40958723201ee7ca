/*
 * The launcher pages: the window shell with its header, footer and dialogs,
 * the launch gate with its preparation job, the first-run setup wizard and
 * its progress modal, the game file card with the disc check and the
 * multi-disc list, the BIOS prompts, row and picker, and the page bodies and
 * dialogs the shell calls into.
 *
 * Immediate-mode views on the main thread inside the frame loop, except the
 * preparation worker (see launch_preparation_job). The views keep no state
 * of their own: every control shows the model's value and changes it through
 * one model operation when it is clicked.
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

#include "mods/mod_provider.h"

#include <imgui.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

/* ---- Launch preparation job ----
 *
 * One record per frame loop run. The worker reads operation,
 * progress_operation, error_text, provider_context and path, which the main
 * thread writes only before start_requested and never while running; it
 * writes succeeded and message, then finished (release). The main thread
 * reads those only after it has seen finished. progress and progress_text
 * are guarded by lock. */
struct launch_preparation_job {
    std::thread worker;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel_requested{false};
    std::mutex lock;
    float progress = -1.0f;
    char progress_text[1024] = {};
    bool running = false;
    bool start_requested = false;
    bool succeeded = false;
    int (*operation)(void *context, const char *path) = nullptr;
    int (*progress_operation)(void *context, const char *path, mod_provider_report_fn report,
                              void *report_user) = nullptr;
    const char *(*error_text)(void *context) = nullptr;
    void *provider_context = nullptr;
    std::string path;
    char message[1024] = {};
    const mod_provider *provider = nullptr;
    std::string target;
    void *prepare_context = nullptr;
    bool armed = false;
    bool launch_after = false;
    bool failed = false;
    char error[1024] = {};
    bool closing = false;
};

/* Result codes of a prepare step. */
enum {
    PREP_STEP_READY = 1,
    PREP_STEP_WORKER = 2,
    PREP_STEP_FAILED = 3,
};

/* The frame loop's job record (null while no frame loop runs). */
launch_preparation_job *prep_job_published();
void prep_job_publish(launch_preparation_job *job);

void launch_gate(launcher_model *model);
bool launch_gate_commit(launcher_model *model);
extern "C" void mods_set_error_status(launcher_model *model);

bool prep_job_set_target(launch_preparation_job *job, const mod_provider *provider, const char *target,
                         void *prepare_context);
bool prep_job_get_context(launch_preparation_job *job, const mod_provider *provider, void **prepare_context);
int prep_job_run_step(launch_preparation_job *job, const mod_provider *provider, const char *path,
                      bool launch_after);
bool prep_job_start(launch_preparation_job *job, int (*operation)(void *, const char *),
                    const char *(*error_text)(void *), void *provider_context, const char *path,
                    int (*progress_operation)(void *, const char *, mod_provider_report_fn, void *));
void prep_job_spawn_worker(launch_preparation_job *job);
void prep_job_worker(launch_preparation_job *job);
int prep_job_report(void *job, float fraction, const char *text);
void prep_job_shutdown(launch_preparation_job *job);

/* The frame loop's duties: collection of a finished job (true when it left
 * a quit request or an action), and the idle-time preparation. */
bool prep_job_collect(launch_preparation_job *job, launcher_model *model, bool quit_requested,
                      bool *request_quit);
void prep_job_background(launch_preparation_job *job, launcher_model *model, bool quit_requested,
                         bool ui_busy);

/* The "Preparing game" window the frame loop draws while the job runs. */
void preparing_modal_draw(const launcher_theme *theme);

/* ---- Window shell and footer ---- */

extern "C" {
void launcher_window_draw(launcher_model *model, const launcher_theme *theme, int width, int height);
}
void launcher_backdrop_draw(float x, float y, float width, float height);
void footer_draw(launcher_model *model, const launcher_theme *theme, float height);
/* Texts that report to the item dump: wrapped at the current wrap position
 * (the window's edge when none), and a tooltip over the last item. */
void launcher_text_wrapped(const char *text);
void launcher_tooltip(const char *text);
void draw_soft_glow(ImDrawList *list, ImVec2 p0, ImVec2 p1, float rounding, launcher_color colour, float strength,
                    int layers);

/* ---- What the shell calls of the other pages ---- */

typedef struct launcher_section {
    const char *name;
    uint32_t page;
    uint32_t column;
    int (*visible)(const launcher_model *model);
    void (*draw)(launcher_model *model, const launcher_theme *theme);
} launcher_section;

const launcher_section *section_find(const char *const *list, const char *name, const launcher_model *model);
void dashboard_page_draw(launcher_model *model, const launcher_theme *theme, int logical_width);
void settings_page_draw(launcher_model *model, const launcher_theme *theme);
void mods_page_draw(launcher_model *model, const launcher_theme *theme);
void assist_tools_page_draw(launcher_model *model, const launcher_theme *theme);
void netplay_page_draw(launcher_model *model, const launcher_theme *theme);
void lobby_page_draw(launcher_model *model, const launcher_theme *theme);
void netplay_mode_page_draw(launcher_model *model, const launcher_theme *theme);
void sign_in_page_draw(launcher_model *model, const launcher_theme *theme);
void lobby_side_panel_draw(launcher_model *model, const launcher_theme *theme, float left, float top, float mid,
                           float button_height, float width);
const char *netplay_display_name(const launcher_model *model);
void player_name_prompt(launcher_model *model);
int mod_feature_visible(const launcher_model *model, const mod_feature_info *feature);
void player_name_dialog_draw(launcher_model *model, const launcher_theme *theme);
void network_settings_dialog_draw(launcher_model *model, const launcher_theme *theme);
void host_lobby_dialog_draw(launcher_model *model, const launcher_theme *theme);
void join_password_dialog_draw(launcher_model *model, const launcher_theme *theme);
void join_direct_dialog_draw(launcher_model *model, const launcher_theme *theme);
void automatch_dialog_draw(launcher_model *model, const launcher_theme *theme);
void ignored_blocked_dialog_draw(launcher_model *model, const launcher_theme *theme);
void report_message_dialog_draw(launcher_model *model, const launcher_theme *theme);

#endif
