/*
 * The launcher pages: the window shell with its header, footer and dialogs,
 * the launch gate with its preparation job, the section table with the
 * dashboard and settings page bodies, the settings rows every settings
 * section shares, the display, audio, shader, assist tools, input, solar
 * sensor, system and battery save views, the first-run setup wizard and its
 * progress modal, the game file card with the disc check and the multi-disc
 * list, and the BIOS prompts, row and picker.
 *
 * Main thread only, inside a Dear ImGui frame, except the preparation worker
 * (see launch_preparation_job). Pages keep no setting values of their own:
 * every control shows the model's value each frame and changes it through one
 * model operation at the moment of the click.
 */
#ifndef VENDREL_LAUNCHER_PAGES_PAGES_H
#define VENDREL_LAUNCHER_PAGES_PAGES_H

#include "launcher/dialogs/dialogs.h"
#include "launcher/model/model.h"
#include "launcher/window/window.h"
#include "mods/mod_provider.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <functional>
#include <string>
#include <vector>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Section table ---- */

typedef int (*section_visible_fn)(const launcher_model *model);
typedef void (*section_draw_fn)(launcher_model *model, const launcher_theme *theme);

typedef struct launcher_section {
    const char *name;
    uint32_t page;   /* 0 dashboard, 1 settings, 2 controller */
    uint32_t column; /* 0 left, 1 right, 2 bottom or full width */
    section_visible_fn visible; /* null: always */
    section_draw_fn draw;
} launcher_section;

/* The 13 sections, ended by a row whose name is null. */
extern const launcher_section launcher_sections[14];

/* The row named name when list names it and its predicate passes, else null. */
const launcher_section *section_find(const char *const *list, const char *name, const launcher_model *model);
/* The console profile's list for a page (0, 1, 2), or null. */
const char *const *section_list_for_page(const launcher_model *model, int page);

void dashboard_page_draw(launcher_model *model, const launcher_theme *theme, int logical_width);
void settings_page_draw(launcher_model *model, const launcher_theme *theme);

/* Published by the pages for the sections they hold. */
int dashboard_fill_flag(void);
float dashboard_body_height(void);
int dashboard_save_in_controller_column(void);
int settings_two_columns(void);

/* Wrappers and predicates of the table. */
void section_game_draw(launcher_model *model, const launcher_theme *theme);
void section_controller_draw(launcher_model *model, const launcher_theme *theme);
int section_identity_visible(const launcher_model *model);
void section_identity_draw(launcher_model *model, const launcher_theme *theme);
int section_save_visible(const launcher_model *model);
void section_save_draw(launcher_model *model, const launcher_theme *theme);
void section_video_draw(launcher_model *model, const launcher_theme *theme);
void section_audio_draw(launcher_model *model, const launcher_theme *theme);
int section_input_visible(const launcher_model *model);
void section_input_draw(launcher_model *model, const launcher_theme *theme);
int section_system_visible(const launcher_model *model);
void section_system_draw(launcher_model *model, const launcher_theme *theme);
int section_solar_visible(const launcher_model *model);
void section_solar_draw(launcher_model *model, const launcher_theme *theme);
int section_extras_visible(const launcher_model *model);
void section_extras_draw(launcher_model *model, const launcher_theme *theme);
void section_hotkeys_draw(launcher_model *model, const launcher_theme *theme);
void section_controller_config_draw(launcher_model *model, const launcher_theme *theme);

/* The extras Browse completion for option index. */
void extras_path_picked(launcher_model *model, int index, const char *path);

/* ---- Settings rows (widths in logical units) ---- */

typedef struct settings_choice {
    int32_t value;
    const char *label;
} settings_choice;

extern const settings_choice settings_window_scale_choices[6];
extern const settings_choice settings_fullscreen_choices[3];
extern const settings_choice settings_run_ahead_choices[5];
extern const settings_choice settings_vsync_choices[4];

void settings_label_row(const char *label, const launcher_theme *theme, float control_width);
void settings_label(const char *label, const launcher_theme *theme, float column);
float settings_control_width(const char *label, const launcher_theme *theme, float widest_choice, int with_arrow);
int32_t settings_combo_row(const char *label, const launcher_theme *theme, const char *id,
                           const settings_choice *choices, int count, int32_t current);
/* A model_label_sink that keeps the widest rendered label in *(float *)user. */
void settings_measure_label(void *widest, int index, const char *label);
/* The built-in tooltip of a row label, or null. */
const char *settings_label_tooltip(const char *label);

/* ---- Display ---- */

void display_settings_draw(launcher_model *model, const launcher_theme *theme);
void display_threads_draw(launcher_model *model, const launcher_theme *theme);
void display_fullscreen_draw(launcher_model *model, const launcher_theme *theme);
void display_aspect_draw(launcher_model *model, const launcher_theme *theme);
void display_run_ahead_draw(launcher_model *model, const launcher_theme *theme);
int display_vsync_override_draw(launcher_model *model, const launcher_theme *theme);
float display_vsync_combo_width(launcher_model *model, const launcher_theme *theme);
/* Whether the display section grows with its content on a two-column page. */
int display_section_grows(const launcher_model *model);
void hd_pack_folder_picked(launcher_model *model, const char *path);
/* The rich layout's HD pack text: the last named component of path. */
void hd_pack_display_name(const char *path, char *out, size_t size);

/* ---- Audio ---- */

void audio_settings_draw(launcher_model *model, const launcher_theme *theme);
void audio_buffer_settings_draw(launcher_model *model, const launcher_theme *theme);
int audio_buffer_slider(const char *id, int *milliseconds);
/* The slider position (0..32) and caption for a stored buffer target. */
int audio_buffer_position(int milliseconds, const char **caption);
int audio_section_grows(const launcher_model *model);
/* The volume change of one frame's "+" and "-" presses: "+" wins. */
int audio_volume_step(int plus, int minus);
void msu1_folder_picked(launcher_model *model, const char *path);

/* ---- Assist tools ---- */

void assist_tools_page_draw(launcher_model *model, const launcher_theme *theme);
void fast_forward_draw(launcher_model *model);
void assist_shortcut_table_draw(launcher_model *model, const launcher_theme *theme, const char *table_id,
                                int row_limit, int with_reset);
void host_shortcuts_draw(launcher_model *model, const launcher_theme *theme);
int controller_shortcuts_visible(const launcher_model *model);
void shortcut_select_hint_draw(launcher_model *model, const launcher_theme *theme);
/* The fast-forward speed stored for a typed or slid value v (NaN: unchanged). */
int32_t fast_forward_speed_for(const launcher_model *model, double v, int32_t current);

/* ---- Input, solar sensor, system, battery save ---- */

void input_settings_draw(launcher_model *model, const launcher_theme *theme);
void solar_sensor_draw(launcher_model *model, const launcher_theme *theme);
void system_settings_draw(launcher_model *model, const launcher_theme *theme);
void battery_save_draw(launcher_model *model, const launcher_theme *theme);
void battery_save_import_picked(launcher_model *model, const char *path);
/* The save row's name: the file name, cut at the end with "…" to width. */
void battery_save_fit_name(const char *name, float width, char *out, size_t size,
                           float (*measure)(const char *text, void *user), void *user);

/* ---- Calls into other parts of the launcher ---- */

void game_file_draw(launcher_model *model, const launcher_theme *theme, int fill);
void player_controllers_draw(launcher_model *model, const launcher_theme *theme);
void hotkeys_settings_draw(launcher_model *model, const launcher_theme *theme);
void controller_config_draw(launcher_model *model, const launcher_theme *theme);
int section_tpak_visible(const launcher_model *model);
void section_tpak_draw(launcher_model *model, const launcher_theme *theme);
void memcard_slot_draw(launcher_model *model, const launcher_theme *theme, int slot);
void quick_mods_draw(launcher_model *model);
void bios_row_draw(launcher_model *model, const launcher_theme *theme);
void bios_picker_draw(launcher_model *model, const char *title, int in_setup_wizard);
int mod_feature_visible(const mod_provider *provider, const mod_feature_info *feature);
void mod_option_row_draw(launcher_model *model, const mod_feature_info *feature, const mod_option_info *option);

#ifdef __cplusplus
}

/* ---- Shader presets ---- */

struct shader_preset {
    std::string caption;
    std::string path; /* full path, forward slashes */
};

void shader_section_draw(launcher_model *model, const launcher_theme *theme, float column);
void shader_presets_scan(void);
const std::vector<shader_preset> &shader_preset_list(void);
bool shader_file_is_preset(const char *path);
bool shader_path_is_hidden(const char *relative_path);
std::string shader_preset_caption(const char *relative_path);
bool shader_preset_matches(const char *preset_path, const char *stored_path);
void shader_file_picked(launcher_model *model, const char *path);
/* The path stored for a chosen preset. */
std::string shader_stored_path_for(const launcher_model *model, const char *preset_path);
/* For tests and benchmarks: another preset folder, and the scan on every
 * draw instead of the cached one. */
void shader_preset_folder_override(const char *folder);
void shader_presets_cache_enable(int enable);
/* How many scans have run (a counter for tests). */
unsigned long shader_presets_scan_count(void);
#endif

/* ---- The setup wizard, game card and BIOS pages ---- */
/*
 * The launcher's setup pages: the first-run setup wizard and its progress
 * modal, the game file card with the disc check and the multi-disc list, and
 * the BIOS prompts, row and picker.
 *
 * Immediate-mode views on the main thread inside the frame loop. They keep no
 * state of their own: every control shows the model's value and changes it
 * through one model operation when it is clicked.
 */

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

#ifdef __cplusplus
/* ---- Window shell, footer and launch gate ---- */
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

/* A modal that is open while its flag is set, centred in the window (every
 * frame, or only when it appears so the player may move it), auto-sized to
 * width when given. True while its body is to be drawn (then EndPopup);
 * once the flag drops it closes itself. */
bool modal_popup_begin(const char *title, bool open, float width = 0.0f, ImGuiCond centring = ImGuiCond_Always);

void launch_gate(launcher_model *model);
bool launch_gate_commit(launcher_model *model);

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


void mods_page_draw(launcher_model *model, const launcher_theme *theme);
void netplay_page_draw(launcher_model *model, const launcher_theme *theme);
void lobby_page_draw(launcher_model *model, const launcher_theme *theme);
void netplay_mode_page_draw(launcher_model *model, const launcher_theme *theme);
void sign_in_page_draw(launcher_model *model, const launcher_theme *theme);
void lobby_side_panel_draw(launcher_model *model, const launcher_theme *theme, float left, float top, float mid,
                           float button_height, float width);
const char *netplay_display_name(const launcher_model *model);
void player_name_prompt(launcher_model *model);
void player_name_dialog_draw(launcher_model *model, const launcher_theme *theme);
void network_settings_dialog_draw(launcher_model *model, const launcher_theme *theme);
void host_lobby_dialog_draw(launcher_model *model, const launcher_theme *theme);
void join_password_dialog_draw(launcher_model *model, const launcher_theme *theme);
void join_direct_dialog_draw(launcher_model *model, const launcher_theme *theme);
void automatch_dialog_draw(launcher_model *model, const launcher_theme *theme);
void ignored_blocked_dialog_draw(launcher_model *model, const launcher_theme *theme);
void report_message_dialog_draw(launcher_model *model, const launcher_theme *theme);

#endif

#endif
