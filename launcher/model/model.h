/*
 * The launcher model: the launcher's one state record for a launcher run, and
 * the operations on its content, BIOS and remembered selections.
 *
 * The model is plain data (it owns no heap memory and is copied freely). It
 * keeps its own copy of the host configuration, cleaned up once at
 * initialisation; the host's texts, lists and callbacks stay the host's.
 * Every operation takes the model first, does nothing for a null model and
 * runs on the main thread.
 *
 * The page and the action are kept in page (a launcher_page) and action (a
 * model_action). The netplay group uses the pages' names; the model's start-up defaults
 * land in them: the account text is the lobby URL, the seat count the
 * input delay, the transport flag rollback, the lobby-started flag
 * connect_requested and the online seat limit max_players.
 */
#ifndef VENDREL_LAUNCHER_MODEL_MODEL_H
#define VENDREL_LAUNCHER_MODEL_MODEL_H

#include "launcher/launcher_types.h"
#include "launcher/netplay/netplay_host_ops.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAUNCHER_PATH_SIZE 512
#define LAUNCHER_MAX_DISCS 8
/* Whole-file reads stop here: no cartridge image comes near it. */
#define LAUNCHER_READ_LIMIT (64ull * 1024 * 1024)

/* One device a console's ports take: its id (a device type), its name and
 * how many actions it binds. */
typedef struct launcher_port_device {
    int32_t id;
    const char *name;
    int32_t action_count;
} launcher_port_device;


/* One console family the launcher knows. */
typedef struct console_descriptor {
    const char *id;
    const char *display_name;
    const char *family;
    const char *content_noun;
    const char *controller_images[3];
    int32_t player_limit;
    int32_t disc_based;
    const char *file_type_label;
    const char *brand_image;
    int32_t action_count; /* actions of the default pad */
    /* The controller pages' profile: action names (action_count of them,
     * null for none), key slots per action (0 counts as 1), whether the grid
     * binds pad inputs, the binding grid read column by column (null for
     * none), and the hotkeys the console offers (bit i = hotkey i). */
    const char *const *action_names;
    int32_t key_slots;
    int32_t pad_binding;
    const int32_t *binding_order;
    int32_t binding_columns;
    int32_t binding_rows;
    uint32_t hotkey_mask;
    /* The launcher pages' sections of this console, by page (null-ended
     * name lists), and how its saves are kept: 1 battery, 2 memory cards. */
    const char *const *dashboard_sections;
    const char *const *settings_sections;
    const char *const *controller_sections;
    int32_t save_kind;
    int32_t memory_card_slots;
    int32_t no_sample_rate_choice;
    /* The devices its ports take (null: the built-in Analog and D-Pad). */
    const launcher_port_device *port_devices;
    int32_t port_device_count;
    /* The image under the game's name in the header (null: the console's
     * name as text). */
    const char *wordmark_image;
} console_descriptor;

/* The netplay settings file's values and the addresses a host can advertise. */
typedef struct netplay_settings {
    char lobby_url[256]; /* the Network Settings dialog's edit text */
    char preferred_port[16];
    char advertised_address[64];
    char preferred_ip[64];
    int32_t local_address_count;
    local_address local_addresses[8];
} netplay_settings;

/* launcher_page */
enum {
    LAUNCHER_PAGE_DASHBOARD = 0,
    LAUNCHER_PAGE_SETTINGS = 1,
    LAUNCHER_PAGE_CONTROLLER = 2,
    LAUNCHER_PAGE_NETPLAY = 3,
    LAUNCHER_PAGE_MODS = 4,
    LAUNCHER_PAGE_ASSIST_TOOLS = 5,
    LAUNCHER_PAGE_CREDITS = 6,
    LAUNCHER_PAGE_LOBBY = 7,
    LAUNCHER_PAGE_NETPLAY_MODE = 8,
    LAUNCHER_PAGE_NETPLAY_SIGN_IN = 9,
};

/* model_action */
enum {
    MODEL_ACTION_NONE = 0,
    MODEL_ACTION_PLAY = 1,
    MODEL_ACTION_QUIT = 2,
    MODEL_ACTION_RESTART = 3,
};

/* content_verdict */
enum {
    CONTENT_VERDICT_NONE = 0,
    CONTENT_VERDICT_VERIFIED = 1,
    CONTENT_VERDICT_UNVERIFIABLE = 2,
    CONTENT_VERDICT_OTHER_DUMP = 3,
    CONTENT_VERDICT_UNKNOWN = 4,
    CONTENT_VERDICT_ARCHIVE = 5,
    CONTENT_VERDICT_UNREADABLE = 6,
};

typedef struct launcher_model {
    /* Host copy, cleaned up by init; the pipeline group is null unless
     * codegen_available. chord_action is 0-based here, -1 for none. */
    launcher_host_config host;
    const console_descriptor *console;

    launcher_settings working_settings;
    launcher_settings default_settings;
    uint8_t has_default_settings;

    /* Content */
    uint8_t content_locked;
    uint8_t content_selected;
    char content_path[LAUNCHER_PATH_SIZE];
    char content_name[128];
    char content_size_text[48];
    char content_sha256_hex[65];
    char content_crc32_hex[9];
    char content_sha1_hex[41];
    uint8_t crc_matches;
    uint8_t sha256_listed;
    uint8_t sha1_listed;
    int32_t content_verdict;
    char content_match_label[128];
    char content_detail[1024];
    uint8_t msu1_patch_offer;
    uint8_t msu1_patch_offer_handled;
    uint16_t memory_card_blocks[2];
    uint8_t memory_card_valid[2];
    uint8_t memory_card_probed[2];
    uint8_t tpak_info[4][LAUNCHER_TPAK_INFO_SIZE];
    uint8_t tpak_info_valid[4];
    char launch_path[LAUNCHER_PATH_SIZE];
    char output_path[LAUNCHER_PATH_SIZE];
    uint8_t output_ready;
    char rom_patch_status[256];
    char rom_patch_sha1[41];

    /* Discs of a multi-disc set (the host's rows) and the probed disc. */
    int32_t disc_count;
    int32_t disc_index;
    char disc_paths[LAUNCHER_MAX_DISCS][LAUNCHER_PATH_SIZE];
    launcher_disc_info disc_info;

    /* BIOS */
    uint8_t bios_verified;
    uint8_t bios_built_in;
    uint8_t bios_needs_rebuild;
    uint8_t bios_error;
    uint8_t bios_extra;
    char bios_status[256];
    uint8_t bios_pending;
    char bios_pending_path[LAUNCHER_PATH_SIZE];
    uint8_t bios_previous_kept;
    char bios_previous_path[LAUNCHER_PATH_SIZE];
    uint8_t bios_prompt_shown;
    uint8_t bios_change_waiting; /* a BIOS change waits for a rebuild */
    uint8_t launch_after_prepare;

    /* Toolchain */
    int32_t toolchain_step_done;
    uint8_t auto_download_toolchain;
    uint8_t tools_present;
    uint8_t toolchain_update_available;
    uint8_t toolchain_update_skipped;
    char installed_toolchain_version[64];
    char latest_toolchain_version[64];
    char toolchain_zip_path[LAUNCHER_PATH_SIZE];

    /* Job status */
    uint8_t job_running;
    float job_spinner;
    float job_progress;
    char job_title[128];
    char job_status[256];
    /* The launcher's message: job failures, the toolchain step's refusals,
     * a refused BIOS or SBI file and a refused file pick; shown in the
     * setup wizard and on the game card. */
    char job_message[256];
    /* The mods status line: the mod operations' and the launch
     * preparation's results, successes as well as failures. */
    char mod_error_text[256];
    char import_status[256];

    /* Navigation */
    int32_t page;
    int32_t action;
    int32_t current_player;
    uint8_t stop_requested;
    uint8_t host_is_snes; /* set by the launcher run from the host's console name */
    uint8_t setup_open;
    uint8_t in_netplay;
    uint8_t fmv_optimize_prompt;
    uint8_t fmv_timing_prompt;
    uint8_t restore_defaults_prompt;
    uint8_t skip_launcher_prompt;

    /* The game card's picture (empty: the launcher's box art). */
    char cover_image_path[LAUNCHER_PATH_SIZE];

    /* The credits text (null: none supplied) and whether the Assist Tools
     * page is offered. */
    const char *credits_text;
    uint8_t assist_tools_offered;

    char password_text[128];

    /* Netplay: the component's table and the pages' state. Texts are byte
     * counts, flags bytes. */
    uint8_t netplay_available; /* the host offers netplay and gave a table */
    const netplay_host_ops *netplay_host_ops;
    const char *netplay_view_choices[16];
    int32_t netplay_view_choice_count;
    char player_name[64];
    int32_t play_mode;      /* 1 LAN / Direct IP, 2 online */
    int32_t selected_lobby; /* -1 none */
    uint8_t connect_requested;
    char netplay_status[256];
    char player_name_edit[64];
    uint8_t player_name_open;
    uint8_t player_name_prompted;
    char player_name_error[128];
    char lobby_name_error[128];
    uint8_t host_dialog_open;
    uint8_t network_settings_open;
    uint8_t join_lobby_open;
    uint8_t moderation_open;
    uint8_t report_open;
    char report_message_id[40];
    char report_name[64];
    int32_t report_reason;
    char report_note[512];
    char report_error[160];
    netplay_settings netplay_settings;
    char lobby_name[96];
    char host_password[64];
    uint8_t lan_lobby;
    char lan_lobby_address[96];
    uint8_t host_lan_only;
    uint8_t join_direct_open;
    uint8_t match_found_shown;
    uint8_t automatch_open;
    char join_host[64];
    char join_port[16];
    char join_password[64];
    uint8_t lobby_settings_open;
    uint8_t lobby_mods_open;
    int32_t input_delay;
    uint8_t manual_delay;
    int32_t input_prediction;
    uint8_t manual_prediction;
    char public_address[64];
    uint8_t public_address_fetched;
    char match_relay[200];
    char lobby_chat_edit[256];
    int32_t lobby_chat_seen;
    uint8_t lobby_chat_refocus;
    char server_chat_edit[256];
    int32_t server_chat_seen;
    uint8_t server_chat_refocus;
    uint8_t rollback;
    int32_t max_players; /* the online seat limit, 2..8 */
    int32_t lobby_seat_limit;
    uint8_t multitap_analog;
    int32_t memcard_slot1; /* 0 off */
    char memcard_slot1_path[LAUNCHER_PATH_SIZE];
    uint8_t memcard_offer[2];
    char start_lobby[96]; /* the lobby a host asked to open at start */
    /* A match whose mods failed to apply, and when it may be tried again. */
    netplay_match match_refused;
    double match_retry_at;

    /* Assist shortcut defaults */
    int32_t assist_default_keys[8];
    int32_t assist_default_pad_codes[8];

    /* Binding capture */
    uint8_t capturing;
    int32_t capture_action;
    int32_t capture_slot;
    int32_t capture_device;
    uint8_t capture_for_binding;
    uint8_t capture_assist;
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int32_t map_all_step;
    uint8_t pad_button_capturing;
    int32_t pad_button_index;
    uint8_t hotkey_capturing;
    int32_t hotkey_index;

    /* Each player's gamepad: SDL instance id and display name. */
    int32_t pad_instance[8];
    char pad_names[8][64];
    /* Zapper options (both on by default). Unless the host keeps the
     * bindings in the settings they live in the bindings file, whose store
     * (the binds layer, above this library) puts its writer here when it
     * loads them; null otherwise. */
    uint8_t zapper_mouse;
    uint8_t zapper_crosshair;
    void (*zapper_store)(struct launcher_model *model);

    /* Binding texts the controller pages show, written by the binds
     * dispatcher: primary key, second key and pad input of each player's
     * actions, the camera keys and the host hotkeys. */
    char key_binding_text[8][24][32];
    char key_binding_alt_text[8][24][32];
    char pad_binding_text[8][24][32];
    char camera_key_text[12][32];
    char hotkey_text[20][32];
    /* Why the last keyboard rebind could not be written to the keybinds.ini
     * the game reads; empty once one was. */
    char key_binding_status[LAUNCHER_PATH_SIZE + 128];
    /* The same for the last pad rebind of a SNES player (config.ini
     * [GamepadMap]). */
    char pad_binding_status[LAUNCHER_PATH_SIZE + 128];
    /* The last hotkey capture: why config.ini [KeyMap] could not take it, or
     * which hotkey the key moved from; empty after one written without
     * either. */
    char hotkey_status[LAUNCHER_PATH_SIZE + 128];
    /* Why the last PS1 assist key could not be written to config.ini
     * [KeyMap]; empty once one was. */
    char assist_key_status[LAUNCHER_PATH_SIZE + 128];
    /* Why the last shader pick was refused (config.ini could not keep its
     * path whole for the game); empty once a pick was kept. */
    char shader_status[256];
    /* A pad capture waits until the player's pad is at rest; a key capture
     * may take mouse buttons. */
    uint8_t capture_wait_release;
    uint8_t capture_mouse_allowed;

    /* The HD texture pack folder of the hosts that offer HD textures (the
     * settings record has no room for it; no config.ini key either). */
    char hd_pack_folder[LAUNCHER_PATH_SIZE];

    /* Mods page: the tab (0 Features, 1 Installed packages), the search
     * text both tabs share and the selected row of the packages list. */
    uint8_t mods_tab;
    char mods_search[96];
    int32_t mods_selected_package;
    /* The Features tab's selected feature (an index into the provider's list). */
    int32_t mods_selected_feature;
} launcher_model;

/* Initialisation and commit */
void launcher_model_init(launcher_model *model, const launcher_settings *settings,
                         const launcher_host_config *host, const char *initial_content_path);
void launcher_model_commit(launcher_model *model, launcher_settings *settings);

/* Content selection and verification */
const console_descriptor *console_descriptor_for_host(const launcher_host_config *host);
void model_select_content(launcher_model *model, const char *path);
void model_identify_content(launcher_model *model, const uint8_t *bytes, size_t length);
void model_required_rom_text(const launcher_model *model, char *out, size_t size);
void model_sync_disc_slot(launcher_model *model);
void model_probe_disc(launcher_model *model);
int path_names_match(const char *a, const char *b);
int path_is_sbi(const char *path);
int model_has_accepted_dump(const launcher_model *model);
void model_probe_memory_card(launcher_model *model, int slot);
void model_probe_tpak(launcher_model *model, int slot);
int model_discs_found(const launcher_model *model);
const char *model_disc_path(const launcher_model *model, int index);
int model_bios_needs_rebuild(const launcher_model *model);
int model_can_generate(const launcher_model *model);
const char *model_bios_rebuild_blocker(const launcher_model *model);
void model_start_bios_prepare_checked(launcher_model *model);
void model_dismiss_msu1_patch_offer(launcher_model *model);
const char *model_launch_path(const launcher_model *model);
int model_content_verified(const launcher_model *model);

/* BIOS and the game password */
void model_verify_bios(launcher_model *model);
void model_load_game_password(launcher_model *model);
void model_restore_previous_bios(launcher_model *model);

/* Remembered selections and file routines */
int remembered_content_load(const launcher_host_config *host, const char *current_path, char *out, size_t size);
int remembered_path_read(const char *name, char *out, size_t size);
void remembered_path_write(const char *folder, const char *name, const char *path);
void remembered_selections_save(launcher_model *model);
void remembered_content_commit(launcher_model *model);
int exe_folder(char *out, size_t size);
int file_copy(const char *source, const char *destination);
int launcher_read_file(const char *path, uint8_t **out, size_t *out_size);
int file_name_renumber(const char *name, const char *word, int spaced, int number, int new_number, char *out,
                       size_t size);

/* ROM files, game password and battery save */
int model_apply_rom_patch(launcher_model *model);
void model_clear_rom_patch(launcher_model *model);
void model_write_msu1_patched_rom(launcher_model *model);
void game_password_record_build(const uint8_t digits[12], uint8_t record[22]);
int game_password_record_read(const uint8_t record[22], uint8_t digits[12]);
void model_save_game_password(launcher_model *model, const char *text);
void model_clear_battery_save(launcher_model *model);
void model_import_battery_save(launcher_model *model, const char *path);

/* Pages and binding capture */
void model_set_page(launcher_model *model, int page);
/* The netplay page starts its lobby client again on its next frame. */
void model_clear_lobby_started(launcher_model *model);
void model_open_controller_page(launcher_model *model, int player);
int model_begin_key_capture(launcher_model *model, int action);
int model_begin_key_capture_slot(launcher_model *model, int action, int slot);
int model_begin_pad_capture(launcher_model *model, int action);
void model_begin_assist_capture(launcher_model *model, int index, int device);
void model_begin_pad_button_capture(launcher_model *model, int button);
void model_begin_hotkey_capture(launcher_model *model, int index);
void model_map_all_bindings(launcher_model *model);
void model_map_all_next(launcher_model *model);
void model_store_key_binding(launcher_model *model, int32_t code);
void model_store_pad_binding(launcher_model *model, int32_t code);
void model_end_pad_button_capture(launcher_model *model);
void model_end_hotkey_capture(launcher_model *model);
void model_cancel_capture(launcher_model *model);
int32_t model_pad_button_code(const launcher_model *model, int action, int button);
/* The actions the player's port device binds (player 0..7, clamped). */
int model_pad_action_count(const launcher_model *model, int player);
const char *hotkey_action_name(int index);
int model_player_uses_gamepad_guid(const launcher_model *model);

/* Cycles and labels. Label texts live in static buffers that the next call
 * overwrites. */
typedef void (*model_cycle_fn)(launcher_model *model);
typedef const char *(*model_label_fn)(const launcher_model *model);
typedef void (*model_label_sink)(void *user, int index, const char *label);
void model_cycle_audio_rate(launcher_model *model);
int model_cycle_window_size(launcher_model *model);
void model_cycle_presentation_target(launcher_model *model);
void model_cycle_rewind_buffer(launcher_model *model);
void model_cycle_rewind_interval(launcher_model *model);
void model_cycle_antialiasing(launcher_model *model);
void model_cycle_supersampling(launcher_model *model);
void model_cycle_fmv_filter(launcher_model *model);
void model_cycle_scaling_filter(launcher_model *model);
void model_cycle_screen_layout(launcher_model *model);
void model_cycle_screen_model(launcher_model *model);
void model_cycle_language(launcher_model *model);
void model_cycle_display_aspect(launcher_model *model);
void model_cycle_texture_filter(launcher_model *model);
/* Walks a cycle on a copy of the model: up to 64 labels, stopping at the
 * first one seen before; returns how many distinct labels there are. */
int model_collect_cycle_labels(const launcher_model *model, model_cycle_fn advance, model_label_fn label,
                               model_label_sink sink, void *user);
const char *model_antialiasing_label(const launcher_model *model);
const char *model_fullscreen_label(const launcher_model *model);
const char *model_audio_rate_label(const launcher_model *model);
const char *model_audio_device_label(const launcher_model *model);
const char *model_presentation_target_label(const launcher_model *model);
const char *model_display_aspect_label(const launcher_model *model);
const char *model_screen_layout_label(const launcher_model *model);
const char *model_screen_model_label(const launcher_model *model);
const char *model_language_label(const launcher_model *model);
const char *model_fmv_filter_label(const launcher_model *model);
const char *model_scaling_filter_label(const launcher_model *model);
const char *model_rewind_buffer_label(const launcher_model *model);
const char *model_rewind_interval_label(const launcher_model *model);
int model_scanline_strength(const launcher_model *model);
const char *model_supersampling_label(const launcher_model *model);
const char *model_texture_filter_label(const launcher_model *model);
const char *model_vsync_label(const launcher_model *model);
const char *model_window_size_label(const launcher_model *model);

/* Queries */
int model_can_play(const launcher_model *model);
int model_can_continue_setup(const launcher_model *model);
int model_can_change_mods(const launcher_model *model);
int model_has_default_settings(const launcher_model *model);
int model_toolchain_ready(const launcher_model *model);
int model_netplay_content_ok(const launcher_model *model);
int model_netplay_player_limit(const launcher_model *model, int lan);
int model_multitap_available(const launcher_model *model);
int model_multitap_enabled(const launcher_model *model);
int model_multitap_analog_available(const launcher_model *model);
int model_multitap_analog_enabled(const launcher_model *model);
int model_input_player_count(const launcher_model *model);
int model_pak_slot_count(const launcher_model *model);
int model_memory_card_block_mask(const launcher_model *model, int slot);
int model_clamp_card_slots(const launcher_model *model, int count);
const char *model_input_source_label(const launcher_model *model, int player);
int model_renderer_count(const launcher_model *model);
const char *model_renderer_name(const launcher_model *model, int index);
const char *model_renderer_label(const launcher_model *model);
const char *model_renderer_hint(const launcher_model *model);
int model_has_renderer_choice(const launcher_model *model);
int model_has_resolutions(const launcher_model *model);
int model_resolution_count(const launcher_model *model);
int model_resolution_index(const launcher_model *model);
const char *model_resolution_name(const launcher_model *model, int index);
const char *model_resolution_label(const launcher_model *model);
const char *model_resolution_hint(const launcher_model *model);
int model_present_thread_available(const launcher_model *model);
int model_present_thread_enabled(const launcher_model *model);
void model_verify_status_text(const launcher_model *model, char *out, size_t size);
/* The mod provider's last error, or "The mod operation failed." without one;
 * mods_set_error_status puts it on the status line. */
const char *model_mod_error_text(const mod_provider *provider);
void mods_set_error_status(launcher_model *model);
int model_file_details_text(const launcher_model *model, char *out, size_t size);
const char *model_content_path(const launcher_model *model);
int model_disc_count(const launcher_model *model);
int model_current_disc(const launcher_model *model);
int model_disc_number(const launcher_model *model, int index);
const char *model_disc_label(const launcher_model *model, int index);
const char *model_disc_file_name(const launcher_model *model, int index);
int model_disc_present(const launcher_model *model, int index);
int model_pak_kind(const launcher_model *model, int slot);
int model_has_virtual_stylus(const launcher_model *model);
int model_virtual_stylus_enabled(const launcher_model *model);
const char *model_overriding_feature_name(const launcher_model *model, const char *setting_id);

/* Setters and toggles */
void model_set_fullscreen(launcher_model *model, int value);
void model_set_player_deadzone(launcher_model *model, int player, int value);
void model_set_gyro_sensitivity(launcher_model *model, float value);
void model_set_mouse_sensitivity(launcher_model *model, float value);
void model_set_mouse_button_action(launcher_model *model, int button, int action);
void model_set_audio_device(launcher_model *model, const char *name);
void model_set_msu1_folder(launcher_model *model, const char *path);
void model_set_hd_pack_folder(launcher_model *model, const char *path);
void model_set_artwork_folder(launcher_model *model, const char *path);
void model_set_resolution(launcher_model *model, int index);
void model_set_renderer(launcher_model *model, int index);
void model_sync_renderer_name(launcher_model *model);
void model_set_keyboard_source(launcher_model *model, int mouse);
/* Whether the model's console profile has this id ("snes", "psx", ...). */
int model_console_is(const launcher_model *model, const char *id);
/* Whether the console uses the gamepads' motion sensors (the host offers
 * motion input): the frame loop turns them on then. */
int model_uses_motion_sensors(const launcher_model *model);
/* A player's port device: player 1 has port 1's, players 2 to 8 port 2's. */
int model_port_device(const launcher_model *model, int player);
void model_set_port_device(launcher_model *model, int player, int device);
/* The start-up's multitap device types (also after the console changed). */
void model_normalise_port_devices(launcher_model *model);
void model_sync_port_device(launcher_model *model, int player);
void model_set_input_source(launcher_model *model, int player, int source, int instance_id, const char *name,
                            const char *guid);
void model_select_disc(launcher_model *model, int index);
void model_set_disc_path(launcher_model *model, int index, const char *path);
void model_set_memory_card_path(launcher_model *model, int slot, const char *path);
/* Creates a blank card file there (never over an existing file) and selects
 * it; on any failure the slot stays as it was. */
void model_create_memory_card(launcher_model *model, int slot, const char *path);
void model_clear_shader(launcher_model *model);
void model_clear_tpak_slot(launcher_model *model, int slot);
void model_set_rom_patch_path(launcher_model *model, const char *path);
void model_toggle_rom_patch(launcher_model *model);
void model_set_run_ahead(launcher_model *model, int frames);
void model_set_window_scale(launcher_model *model, int scale);
void model_set_scanline_strength(launcher_model *model, int strength);
void model_set_shader(launcher_model *model, const char *path);
void model_set_solar_country(launcher_model *model, const char *text);
void model_set_solar_postal_code(launcher_model *model, const char *text);
void model_set_solar_full_sun(launcher_model *model, int level);
void model_set_solar_level(launcher_model *model, int level);
void model_set_solar_mode(launcher_model *model, int fixed);
void model_set_tpak_cartridge(launcher_model *model, int slot, const char *path);
void model_set_tpak_save(launcher_model *model, int slot, const char *path);
void model_set_vsync(launcher_model *model, int mode);
void model_adjust_volume(launcher_model *model, int delta);
void model_toggle_affine_smoothing(launcher_model *model);
void model_toggle_linear_filtering(launcher_model *model);
void model_toggle_frame_blend(launcher_model *model);
void model_toggle_frame_interpolation(launcher_model *model);
void model_toggle_hd_textures(launcher_model *model);
void model_toggle_integer_scaling(launcher_model *model);
void model_toggle_memory_card(launcher_model *model, int slot);
void model_toggle_invert_x(launcher_model *model);
void model_toggle_invert_y(launcher_model *model);
void model_toggle_msu1(launcher_model *model);
void model_toggle_multitap(launcher_model *model);
void model_toggle_multitap_analog(launcher_model *model);
void model_toggle_rewind(launcher_model *model);
void model_toggle_scanlines(launcher_model *model);
void model_toggle_skip_fmvs(launcher_model *model);
void model_toggle_spu_hq(launcher_model *model);
void model_toggle_pak(launcher_model *model, int slot);
void model_toggle_virtual_stylus(launcher_model *model);
void model_toggle_vsync(launcher_model *model);
void model_toggle_zapper_crosshair(launcher_model *model);
void model_toggle_zapper_mouse(launcher_model *model);

/* BIOS choice */
void model_select_bios(launcher_model *model, const char *path);
void model_set_bios_path(launcher_model *model, const char *path);
void model_apply_pending_bios(launcher_model *model);
void model_cancel_bios_change(launcher_model *model);
void model_show_bios_prompt(launcher_model *model);
void model_hide_bios_prompt(launcher_model *model);
void model_start_bios_prepare(launcher_model *model);
void model_use_open_bios(launcher_model *model);
int model_can_prepare_bios(const launcher_model *model);
int model_needs_bios(const launcher_model *model);
int model_bios_section_visible(const launcher_model *model);
int model_play_needs_bios_prepare(const launcher_model *model);
const char *model_prepare_bios_title(const launcher_model *model);
const char *model_prepare_bios_hint(const launcher_model *model);
const char *model_prepare_bios_button(const launcher_model *model);

/* Prompts, resets and other actions */
void model_ask_restore_defaults(launcher_model *model);
void model_cancel_restore_defaults(launcher_model *model);
void model_restore_defaults(launcher_model *model);
void model_reset_player_binds(launcher_model *model, int player);
void model_reset_assist_shortcuts(launcher_model *model);
void model_toggle_skip_launcher(launcher_model *model);
void model_cancel_skip_launcher_prompt(launcher_model *model);
void model_confirm_skip_launcher(launcher_model *model);
void model_ask_fmv_optimize(launcher_model *model);
void model_cancel_fmv_optimize_prompt(launcher_model *model);
void model_cancel_fmv_timing_prompt(launcher_model *model);
void model_finish_setup(launcher_model *model);
void model_keep_current_toolchain(launcher_model *model);
int model_locate_other_discs(launcher_model *model);
const char *netplay_start_refusal_text(const char *code, int relay);

#ifdef __cplusplus
}
#endif

#endif
