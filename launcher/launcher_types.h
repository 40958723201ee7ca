/*
 * The two records a host and the shared launcher exchange.
 *
 * launcher_host_config describes the host: console, offered settings, texts,
 * choice lists and the callbacks through which the launcher reaches the host,
 * the mod runtime and the rebuild pipeline. launcher_settings holds the values
 * the launcher edits. Both are plain C data owned by the host: texts point to
 * storage that outlives the launcher run, lists are a pointer and a count,
 * a zero or null field means absent or not offered.
 *
 * The sizes and the positions the config.ini key table addresses are fixed
 * (asserted below): rebuilt games and sibling hosts are compiled against this
 * layout, so new fields come out of the reserved tails only.
 *
 * Other parts of the launcher name a few fields differently; the record's
 * names are the ones used everywhere in code:
 *   console_name            -> console_label
 *   has_rewind              -> rewind_offered
 *   has_shaders             -> shader_offered
 *   has_vsync               -> vsync_offered
 *   has_vrr                 -> vrr_offered
 *   has_run_ahead           -> run_ahead_offered
 *   has_frame_blend         -> frame_blend_offered
 *   has_renderer_choice     -> renderer_choice_offered
 *   has_window_size_choice  -> window_size_offered
 *   has_antialiasing        -> antialiasing_offered
 *   has_texture_filtering   -> texture_filtering_offered
 *   has_screen_model        -> screen_model_offered
 *   has_frame_interpolation -> frame_interpolation_offered
 *   has_spu_hq              -> spu_quality_offered
 *   has_skip_fmvs           -> skip_fmvs_offered
 *   has_fmv_filtering       -> fmv_filter_offered
 *   has_scanlines           -> scanlines_offered
 *   has_integer_scaling     -> integer_scaling_offered
 *   has_hd_textures         -> hd_textures_offered
 *   has_virtual_stylus      -> virtual_stylus_offered
 *   has_solar_sensor        -> solar_sensor_offered
 *   has_scaling_filter      -> sharp_scaling_offered
 *   has_affine_smoothing    -> affine_smoothing_offered
 *   has_internal_resolution -> resolutions_offered
 *   has_render_thread       -> present_thread_offered
 *   no_linear_filtering     -> hide_linear_filtering
 *   no_smooth_motion        -> hide_frame_generation
 *   second_bindings_path    -> bindings_path
 *   screen_layouts          -> screen_layout_list
 *   has_msu1                -> msu1_offered
 *   has_assist_binds        -> assist_binds_shown
 *   audio_devices           -> audio_device_list, audio_device_count
 *   shortcut_labels         -> assist_action_names
 *   shortcut_count          -> assist_action_count
 *   fast_forward_min, _max  -> speed_min, speed_max
 *   fast_forward_scale      -> speed_scale
 * and in launcher_settings:
 *   fast_forward_speed      -> speed
 *   shortcut_keys           -> assist_keys
 *   shortcut_pads           -> assist_pad_codes
 *   sharp_fractional        -> sharp_scaling
 *   Rewind Enabled          -> Enabled
 *
 * The rebuild pipeline's hooks (codegen_hooks) land one to one in fields of
 * the same names.
 */
#ifndef VENDREL_LAUNCHER_LAUNCHER_TYPES_H
#define VENDREL_LAUNCHER_LAUNCHER_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mod_provider mod_provider;
typedef struct launcher_settings launcher_settings;

/* Progress of a launcher job: fraction 0..1, or negative to keep the shown
 * one; a null or empty text keeps the shown text. */
typedef void (*launcher_progress_fn)(void *job, float fraction, const char *text);

/* Prepare with progress (generate), rebuild and the FMV passes: (content path,
 * output path buffer, its size, message buffer, its size, progress, job). */
typedef int32_t (*launcher_job_fn)(const char *content_path, char *out, size_t out_size, char *message,
                                   size_t message_size, launcher_progress_fn progress, void *job);
/* Prepare without progress reports. */
typedef int32_t (*launcher_prepare_fn)(const char *content_path, char *out, size_t out_size, char *message,
                                       size_t message_size);
/* Toolchain install: mode 0 zip, 1 fetch, 2 update. */
typedef int32_t (*launcher_ensure_toolchain_fn)(int32_t mode, const char *zip_path, char *message,
                                                size_t message_size, launcher_progress_fn progress, void *job);
typedef int32_t (*launcher_toolchain_usable_fn)(void);
typedef int32_t (*launcher_toolchain_update_fn)(char *installed, size_t installed_size, char *latest,
                                                size_t latest_size);
typedef const char *(*launcher_toolchain_status_fn)(void);
typedef int32_t (*launcher_bios_prepare_fn)(const char *bios_path, char *message, size_t message_size,
                                            launcher_progress_fn progress, void *job);

/* What a BIOS check reports. */
typedef struct launcher_bios_result {
    int32_t verified;
    int32_t built_in;
    int32_t needs_rebuild;
    int32_t extra;
    char status[256];
} launcher_bios_result;

typedef int32_t (*launcher_bios_verify_fn)(const char *bios_path, launcher_bios_result *out);
typedef int32_t (*launcher_bios_check_fn)(void *context, const char *bios_path, const char *content_path,
                                          launcher_bios_result *out);

/* What a disc probe reports for a disc console. */
typedef struct launcher_disc_info {
    char serial[16];
    char region[8];
    int32_t accepted;
    int32_t acceptance_state; /* 0 not probed, 3 rejected */
    int32_t toc_state;
    char toc_label[64];
    char toc_text[160];
    int32_t stop_requested; /* the probe asks the launcher to stop */
    int32_t iso_header;     /* 0 not reported, 1 the ISO header matched, 2 mismatch */
} launcher_disc_info;

typedef int32_t (*launcher_disc_probe_fn)(const char *content_path, launcher_disc_info *out);

/* A memory card: valid, and blocks 1..15 in use. */
typedef struct launcher_memory_card_info {
    int32_t valid;
    uint8_t used[15];
} launcher_memory_card_info;

typedef int32_t (*launcher_memory_card_probe_fn)(const char *card_path, launcher_memory_card_info *out);

#define LAUNCHER_TPAK_INFO_SIZE 152
/* What a Transfer Pak probe writes into its record: the cartridge's title,
 * a summary of its battery save and the save's ID (texts, cut to fit), and
 * the cartridge's colour (1 red, 2 blue, 3 yellow, 4 green, else none). */
typedef struct launcher_tpak_info {
    char title[64];
    char save_summary[48];
    char save_id[32];
    int32_t colour;
    uint8_t reserved[4];
} launcher_tpak_info;
typedef int32_t (*launcher_pak_check_fn)(const char *cartridge_path, const char *save_path,
                                         uint8_t info[LAUNCHER_TPAK_INFO_SIZE]);

/* Combines a disc image with its SBI file; nonzero on success. */
typedef int32_t (*launcher_sbi_fn)(const char *disc_path, const char *sbi_path, char *out, size_t out_size,
                                   char *message, size_t message_size);

/* A short description of an image's internal header; nonzero when written. */
typedef int32_t (*launcher_rom_describe_fn)(void *context, const uint8_t *image, size_t size, char *out,
                                            size_t out_size);

typedef void (*launcher_page_hook_fn)(int32_t entering, int32_t page);
typedef int32_t (*launcher_toggle_get_fn)(void);
typedef void (*launcher_toggle_set_fn)(int32_t value);

/* One option of the host's extras tab (a static record of the host). A null
 * operation is absent; with set_path present the option offers a Browse
 * button, which picks a folder when picks_folder is 1, else a file with the
 * patterns. status stores 1 usable or 2 not usable and returns its text. */
typedef struct extras_option {
    const char *label;
    const char *help;
    int32_t picks_folder;
    const char *dialog_title;
    const char *const *file_filters;
    int32_t filter_count;
    const char *filter_description;
    int32_t (*get_enabled)(void);
    void (*set_enabled)(int32_t on);
    const char *(*get_path)(void);
    void (*set_path)(const char *path);
    const char *(*get_status)(int32_t *status);
    int32_t (*sub_option_count)(void);
    const char *(*sub_option_label)(int32_t index);
    int32_t (*sub_option_get)(int32_t index);
    void (*sub_option_set)(int32_t index, int32_t on);
} extras_option;

/* The host's own record of the remembered selections. */
typedef void (*launcher_remember_fn)(void *context, const char *content_path, const char *bios_path);
typedef void (*launcher_remember_discs_fn)(void *context, const char *const *disc_paths, int32_t count,
                                           const char *bios_path);

/* One known dump, built by the bridge from the host's catalogue; the texts
 * are the host row's own. */
typedef struct launcher_catalog_row {
    const char *label;
    const char *sha256_hex;
    const char *sha1_hex;
    const char *crc32_hex;
    int32_t accepted;
    const char *note;
} launcher_catalog_row;

/* One disc of a multi-disc set. */
typedef struct launcher_disc_row {
    int32_t number;
    const char *label;
    const char *path;
} launcher_disc_row;

typedef struct launcher_host_config {
    const char *display_name;
    const char *region_label;
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t (*accepted_sha256_list)[32];
    uint64_t accepted_sha256_count;
    const char *const *accepted_sha1_list;
    uint64_t accepted_sha1_count;
    int32_t profile_aux_flag;
    int32_t max_players;
    int32_t msu1_offered;
    const char *msu1_patch_path;
    const char *battery_save_path;
    const char *console_label;
    const char *console_family;
    const char *config_path;
    const char *bindings_path;
    int32_t multitap_offered;
    int32_t multitap_analog_offered;
    int32_t multitap_analog_mode;
    int32_t tpak_offered;
    int32_t display_aspect_mode;
    int32_t window_size_offered;
    int32_t renderer_choice_offered;
    int32_t resolutions_offered;
    int32_t antialiasing_offered;
    int32_t texture_filtering_offered;
    int32_t screen_model_offered;
    int32_t frame_interpolation_offered;
    int32_t spu_quality_offered;
    int32_t skip_fmvs_offered;
    int32_t uses_bios;
    int32_t shared_deadzone;
    const char *content_noun;
    const char *const *language_list;
    int32_t language_count;
    launcher_disc_probe_fn disc_probe_callback;
    launcher_memory_card_probe_fn memory_card_probe_callback;
    const char *const *aspect_list;
    int32_t aspect_count;
    const char *const *renderer_labels;
    int32_t renderer_count;
    const char *const *renderer_ids;
    const char *renderer_hint;
    int32_t pak_slot_limit;
    launcher_pak_check_fn pak_check_callback;
    int32_t keyboard_mouse_offered;
    int32_t integer_scaling_offered;
    int32_t hd_textures_offered;
    const char *password_text_path;
    const char *password_save_path;
    int32_t password_save_min_size;
    int32_t password_record_offset;
    int32_t zapper_offered;
    int32_t solar_sensor_offered;
    int32_t aspect_fullscreen_lock;
    int32_t netplay_available;
    const void *netplay_ops;
    int32_t start_on_netplay_page;
    const char *start_lobby_text;
    int32_t setup_required;
    launcher_bios_verify_fn bios_verify_callback;
    launcher_prepare_fn prepare_callback;
    const char *generate_label;
    const char *generate_hint;
    const char *remembered_rom_file;
    const mod_provider *mod_provider;
    int32_t gyro_offered;
    int32_t sharp_scaling_offered;
    int32_t affine_smoothing_offered;
    const char *const *screen_layout_list;
    int32_t screen_layout_count;
    int32_t generate_uses_selection;
    const char *generate_title;
    const char *generate_job_text;
    const char *generate_done_text;
    launcher_job_fn generate;
    launcher_job_fn rebuild;
    int32_t build_after_generate;
    int32_t restart_after_build;
    const char *rebuild_job_text;
    const char *rebuild_done_text;
    launcher_job_fn fmv_optimize_callback;
    const char *fmv_optimize_status_text;
    const char *fmv_optimize_done_text;
    launcher_job_fn fmv_timing_callback;
    const char *fmv_timing_status_text;
    const char *fmv_timing_done_text;
    int32_t generate_required;
    int32_t toolchain_managed;
    launcher_toolchain_usable_fn toolchain_usable;
    launcher_ensure_toolchain_fn ensure_toolchain;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t codegen_available;
    launcher_toolchain_update_fn toolchain_update_check;
    launcher_toolchain_status_fn toolchain_status_callback;
    const char *aspect_label;
    const char *aspect_hint;
    const launcher_settings *default_settings;
    int32_t bindings_in_settings;
    const char *const *assist_action_names;
    int32_t assist_action_count;
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    const int32_t *assist_default_keys;
    const int32_t *assist_default_pad_codes;
    int32_t speed_min;
    int32_t speed_max;
    int32_t rom_patch_offered;
    const void *rom_patch_info;
    const char *rom_patch_cache_dir;
    const char *rom_patch_expected_sha1;
    const launcher_disc_row *disc_set;
    int32_t disc_count;
    const void *icon;
    int32_t virtual_stylus_offered;
    launcher_sbi_fn sbi_callback;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t display_aspect_offered;
    int32_t in_game;
    int32_t in_game_launcher_offered;
    int32_t scanlines_offered;
    const void *bios_list;
    launcher_bios_check_fn bios_check_callback;
    void *bios_check_context;
    const char *const *resolution_labels;
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_hint;
    int32_t present_thread_offered;
    launcher_page_hook_fn page_hook;
    launcher_bios_prepare_fn bios_prepare_callback;
    const char *bios_button_label;
    const char *bios_hint;
    const char *bios_title;
    const char *bios_status_text;
    const char *bios_ready_text;
    int32_t chord_action;
    const char *const *texture_filter_labels;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    const launcher_catalog_row *rom_catalog;
    int32_t rom_catalog_count;
    const char *rom_hint;
    launcher_rom_describe_fn rom_describe_callback;
    void *rom_describe_context;
    int32_t content_locked;
    int32_t hide_linear_filtering;
    const void *card_service;
    int32_t vrr_offered;
    int32_t hide_frame_generation;
    int32_t memory_card_slots;
    const char *update_toggle_label;
    const char *update_toggle_hint;
    launcher_toggle_get_fn update_toggle_get;
    launcher_toggle_set_fn update_toggle_set;
    const char *extras_tab_name;
    const extras_option *extras_options;
    int32_t extras_option_count;
    /* Taken from the reserved tail: the host remembers selections itself. */
    int32_t remembers_selections;
    launcher_remember_fn remember_callback;
    launcher_remember_discs_fn remember_discs_callback;
    void *remember_context;
    /* Taken from the reserved tail: the BIOS the host names, and the name
     * patterns (with their one-line description) of its BIOS and content
     * pickers; a count below 1 means the launcher's defaults. */
    const char *bios_name;
    const char *const *bios_patterns;
    const char *bios_pattern_description;
    const char *const *content_patterns;
    const char *content_pattern_description;
    int32_t bios_pattern_count;
    int32_t content_pattern_count;
    /* Taken from the reserved tail: the controller pages' host switches. */
    int32_t controller_section_hidden;
    int32_t bindings_panel_hidden;
    int32_t host_key_codes;    /* the host keeps its own key and pad codes */
    int32_t host_action_table; /* captures go to the model's own table */
    /* Taken from the reserved tail: what the settings, assist and dashboard
     * pages show beyond the fields above. */
    int32_t identity_offered;    /* the host offers an online identity */
    int32_t speed_scale;         /* fast-forward units per 1x (fast_forward_scale) */
    const char *identity_note;
    const char *password_text_label;
    const char *password_save_label;
    const char *assist_description;
    const char *const *audio_device_list;
    const char *msu1_help;
    int32_t audio_device_count;
    int32_t assist_binds_shown;  /* has_assist_binds */
    int32_t assist_mode;         /* the shortcuts are assist controls */
    int32_t aspect_experimental; /* the aspect choice carries the EXPERIMENTAL tag */
    int32_t quick_mods_offered;  /* the save section shows a Quick Mods panel */
    int32_t reserved_pad;
    /* Taken from the reserved tail: the netplay display-size choices, and the
     * folder of per-disc cover artwork (null or empty: "artwork" beside the
     * program). */
    const char *const *netplay_view_list;
    const char *artwork_folder;
    int32_t netplay_view_count;
    uint8_t reserved[4];
    /* Taken from the reserved tail: the MSU-1 offer's question (null or
     * empty: the common one). */
    const char *msu1_patch_prompt;
} launcher_host_config;

struct launcher_settings {
    int32_t OutputMethod;
    int32_t WindowScale;
    int32_t Fullscreen;
    int32_t IgnoreAspectRatio;
    int32_t LinearFiltering;
    int32_t EnableAudio;
    int32_t AudioFreq;
    int32_t Volume;
    int32_t SourceP[8]; /* SourceP1 .. SourceP8 */
    int32_t Deadzone[8];/* Deadzone (player 1), DeadzoneP2 .. */
    int32_t SkipLauncher;
    int32_t Msu1Enabled;
    char Msu1Dir[512];
    int32_t device_type[8];
    int32_t DisplayAspect;
    int32_t window_size;
    int32_t renderer_index;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen_model;
    int32_t presentation_target;
    int32_t language;
    char bios_path[512];
    char memory_card_paths[2][512];
    int32_t memory_card_enabled[2];
    char audio_device[128];
    char tpak_cart_paths[4][512];
    char tpak_save_paths[4][512];
    int32_t pak_kind[4];
    int32_t keyboard_mouse;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_button_actions[3];
    char artwork_dir[512];
    int32_t aspect_lock;
    char player_name[64];
    uint8_t netplay_match[248];
    char Guid[8][40]; /* GuidP1, GuidP2, .. */
    float gyro_sensitivity;
    int32_t sharp_scaling;
    int32_t screen_layout;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t key_codes[8][24];
    int32_t pad_codes[8][24];
    int32_t speed;
    int32_t assist_keys[8];
    int32_t assist_pad_codes[8];
    int32_t Depth;
    int32_t Interval;
    char Shader[512];
    int32_t fmv_filter;
    int32_t VSync;
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source_path[512];
    char rom_patch_output_sha1[41];
    char rom_patch_output_crc32[9];
    int32_t Enabled;
    int32_t current_disc_number;
    int32_t FrameBlend;
    int32_t RunAhead;
    char Renderer[64];
    int32_t gamepad_index[8];
    int32_t scanline_strength;
    int32_t internal_resolution;
    int32_t present_thread;
    /* Taken from the reserved tail: the other console families' switches. */
    int32_t affine_smoothing;
    int32_t frame_interpolation;
    int32_t hd_textures;
    int32_t integer_scaling;
    int32_t skip_fmvs;
    int32_t spu_hq;
    int32_t scanlines;
    int32_t virtual_stylus; /* negative off */
    int32_t zapper_mouse;   /* with bindings_in_settings: 1 on, -1 off */
    int32_t zapper_crosshair;
    char solar_country[8];
    char solar_postal_code[16];
    int32_t solar_full_sun;
    int32_t solar_level;
    int32_t solar_mode; /* 0 live, 1 fixed */
    int32_t render_thread;
    int32_t smooth_motion;
    int32_t assist_enabled;
    int32_t fast_forward_toggle; /* 0 hold, 1 toggle */
    int32_t netplay_view;        /* index into the netplay display-size choices */
    uint8_t reserved[88];
};

#ifdef __cplusplus
#define LAUNCHER_ASSERT(cond, text) static_assert(cond, text)
#else
#define LAUNCHER_ASSERT(cond, text) _Static_assert(cond, text)
#endif
#if UINTPTR_MAX > 0xFFFFFFFFu
LAUNCHER_ASSERT(sizeof(launcher_host_config) == 1280, "launcher_host_config is 1,280 bytes");
LAUNCHER_ASSERT(sizeof(launcher_tpak_info) == LAUNCHER_TPAK_INFO_SIZE, "launcher_tpak_info is 152 bytes");
LAUNCHER_ASSERT(offsetof(launcher_tpak_info, save_summary) == 64, "tpak save summary");
LAUNCHER_ASSERT(offsetof(launcher_tpak_info, save_id) == 112, "tpak save ID");
LAUNCHER_ASSERT(offsetof(launcher_tpak_info, colour) == 144, "tpak colour");
#endif
LAUNCHER_ASSERT(sizeof(launcher_settings) == 11184, "launcher_settings is 11,184 bytes");
/* The positions the config.ini key table uses. */
LAUNCHER_ASSERT(offsetof(launcher_settings, OutputMethod) == 0, "OutputMethod");
LAUNCHER_ASSERT(offsetof(launcher_settings, WindowScale) == 4, "WindowScale");
LAUNCHER_ASSERT(offsetof(launcher_settings, Fullscreen) == 8, "Fullscreen");
LAUNCHER_ASSERT(offsetof(launcher_settings, IgnoreAspectRatio) == 12, "IgnoreAspectRatio");
LAUNCHER_ASSERT(offsetof(launcher_settings, LinearFiltering) == 16, "LinearFiltering");
LAUNCHER_ASSERT(offsetof(launcher_settings, EnableAudio) == 20, "EnableAudio");
LAUNCHER_ASSERT(offsetof(launcher_settings, AudioFreq) == 24, "AudioFreq");
LAUNCHER_ASSERT(offsetof(launcher_settings, Volume) == 28, "Volume");
LAUNCHER_ASSERT(offsetof(launcher_settings, SourceP) == 32, "SourceP1");
LAUNCHER_ASSERT(offsetof(launcher_settings, Deadzone) == 64, "Deadzone");
LAUNCHER_ASSERT(offsetof(launcher_settings, SkipLauncher) == 96, "SkipLauncher");
LAUNCHER_ASSERT(offsetof(launcher_settings, Msu1Enabled) == 100, "Msu1Enabled");
LAUNCHER_ASSERT(offsetof(launcher_settings, Msu1Dir) == 104, "Msu1Dir");
LAUNCHER_ASSERT(offsetof(launcher_settings, DisplayAspect) == 648, "DisplayAspect");
LAUNCHER_ASSERT(offsetof(launcher_settings, Guid) == 7324, "GuidP1");
LAUNCHER_ASSERT(offsetof(launcher_settings, Depth) == 9268, "Depth");
LAUNCHER_ASSERT(offsetof(launcher_settings, Interval) == 9272, "Interval");
LAUNCHER_ASSERT(offsetof(launcher_settings, Shader) == 9276, "Shader");
LAUNCHER_ASSERT(offsetof(launcher_settings, VSync) == 9792, "VSync");
LAUNCHER_ASSERT(offsetof(launcher_settings, Enabled) == 10876, "Enabled");
LAUNCHER_ASSERT(offsetof(launcher_settings, FrameBlend) == 10884, "FrameBlend");
LAUNCHER_ASSERT(offsetof(launcher_settings, RunAhead) == 10888, "RunAhead");
LAUNCHER_ASSERT(offsetof(launcher_settings, Renderer) == 10892, "Renderer");
#undef LAUNCHER_ASSERT

#ifdef __cplusplus
}
#endif

#endif
