/*
 * The launcher window: run_window (one launcher run), the frame loop
 * backend_run, the platform layer on SDL3 and OpenGL 3.3, gamepads, images,
 * the theme, the shared widgets, the automation script and the item dump
 * that page tests click by.
 *
 * Main thread only. SDL, Dear ImGui and OpenGL are touched by nothing else.
 */
#ifndef VENDREL_LAUNCHER_WINDOW_WINDOW_H
#define VENDREL_LAUNCHER_WINDOW_WINDOW_H

#include "base/image/image.h" /* image_size_refused, the rule images are loaded by */
#include "launcher/launcher_types.h"
#include "launcher/model/model.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Window SDL_Window;
typedef struct SDL_GLContextState *SDL_GLContext;
typedef union SDL_Event SDL_Event;

/* ---- Launcher entry ---- */

/* launcher_action */
enum {
    LAUNCHER_ACTION_PLAY = 0,
    LAUNCHER_ACTION_QUIT = 1,
    LAUNCHER_ACTION_UNAVAILABLE = 2,
    LAUNCHER_ACTION_RELAUNCH = 3,
    LAUNCHER_ACTION_STOPPED = 4,
};

/* One launcher run on the calling thread. title null gives "Launcher";
 * host may be null (no config.ini, icon or window size file). The ROM to
 * play goes to rom_out. */
int run_window(const char *title, launcher_settings *settings, launcher_host_config *host,
               const char *initial_rom, char *rom_out, size_t rom_out_size);
/* The deferred build script of the last launcher run that ended in a
 * rebuild: 1 and the text, or 0 (buffer untouched). */
int launcher_relaunch_argument(char *out, size_t size);
/* 1: SDL belongs to a running game and survives the launcher window. */
void launcher_set_shared_sdl(int shared);
/* One "[boot-timing]" line on stderr when ZOV/PSX_LAUNCHER_BOOT_TIMING says so. */
void boot_timing_mark(const char *label);
/* Reads launcher-window.ini; both outputs change only when both keys were valid. */
void launcher_window_ini_load(const char *path, int *width, int *height);
/* The launcher-window.ini beside config_path, or 0 when there is none. */
int launcher_window_ini_path(const launcher_host_config *host, char *out, size_t size);
const char *text_or_empty(const char *text);

/* ---- Platform layer ---- */

typedef struct launcher_platform {
    SDL_Window *window;
    SDL_GLContext gl_context;
    int32_t logical_width, logical_height;
    int32_t pixel_width, pixel_height;
    float ui_scale;
    float window_units_per_logical;
    uint8_t quit_requested;
} launcher_platform;

typedef struct launcher_texture {
    uint32_t id;
    int32_t width, height;
} launcher_texture;

int platform_open(launcher_platform *platform, const char *title, int width, int height);
void platform_close(launcher_platform *platform);
void platform_swap(launcher_platform *platform);
void platform_refresh_metrics(launcher_platform *platform);
void platform_fit_usable_bounds(int *width, int *height);
void platform_fit_window(launcher_platform *platform, int logical_width, int logical_height);
void window_place_centered(SDL_Window *window, int area_x, int area_y, int area_w, int area_h, int width,
                           int height, int top, int left, int bottom, int right);
void platform_set_icon(launcher_platform *platform, const char *path);
void platform_set_owns_sdl(int owns);
int platform_owns_sdl(void);

/* The fit of a requested size into a usable area of area_w x area_h (the
 * arithmetic of platform_fit_usable_bounds, for any area). */
void platform_fit_size(int area_w, int area_h, int *width, int *height);

launcher_texture platform_texture_load(const char *path);
launcher_texture platform_texture_load_keyed(const char *path, int tolerance);
void platform_texture_free(launcher_texture *texture);
unsigned char *image_load_rgba(const char *path, int *width, int *height);
void image_free(unsigned char *pixels);
/* The width and height of a picture file in a format the loaders above
 * take, from its header alone (nothing is decoded); 0 when it is in none. */
int image_read_size(const char *path, int *width, int *height);
/* The colour key: alpha 0 on every pixel within tolerance of the first
 * pixel's RGB. */
void image_color_key(unsigned char *rgba, int width, int height, int tolerance);

/* ---- Gamepads ---- */

#define LAUNCHER_MAX_GAMEPADS 8

typedef struct gamepad_info {
    uint32_t id;
    char name[64];
    char guid[40];
    int32_t has_gyro_sample;
    float gyro;
} gamepad_info;

int platform_gamepads_poll(gamepad_info *records, int capacity, int want_gyro);
void platform_gamepads_close_all(void);
uint32_t platform_gamepad_buttons(uint32_t id);
int platform_gamepad_idle(uint32_t id);
/* The idle rule for six axis values and a button mask. */
int gamepad_values_idle(uint32_t buttons, const int16_t axes[6]);

/* ---- Theme ---- */

typedef struct launcher_color {
    float r, g, b, a;
} launcher_color;

typedef struct launcher_theme {
    launcher_color background, background_mid, panel, panel_raised, control, control_hover, border, accent,
        accent_deep, white, link, text, text_muted, success, warning, focus, scanline;
    float gap_small, spacing_y, spacing_x, window_padding, frame_rounding, window_rounding, font_size,
        focus_outline;
    int32_t scanlines;
} launcher_theme;

launcher_theme launcher_theme_for_family(const char *family);
/* The published theme of the running frame loop (null outside it). */
const launcher_theme *launcher_current_theme(void);

/* ---- Fonts ---- */

/* Builds the font atlas and the style from the theme at the UI scale. */
void launcher_fonts_build(const launcher_theme *theme, float scale, const char *main_font,
                          const char *japanese_font, const char *symbols_font, const char *emoji_font);
extern int fonts_rebuild_requested;
/* Font builds so far in this process. */
int launcher_fonts_build_count(void);

/* ---- Frame loop ---- */

int backend_run(launcher_platform *platform, launcher_model *model, const launcher_theme *theme);
/* Divides an event's pointer coordinates by the ratio (window units per
 * logical unit); other events and a ratio of 1 stay as they are. */
void launcher_event_to_logical(SDL_Event *event, float ratio);

/* Process-wide publications of the frame loop. */
typedef struct launcher_textures {
    launcher_texture cover, pad, pad_analog, pad_digital, brand, wordmark, carts[5], tpak_empty, verdicts[4],
        memcard;
} launcher_textures;
extern launcher_textures g_launcher_textures;
/* Loads the pages' pictures for the model's console and game (the cover is
 * the model's cover_image_path when it loads, else the box art), and frees
 * them. A GL context must be current. */
void launcher_textures_load(const launcher_model *m);
void launcher_textures_free(void);
extern gamepad_info g_launcher_pads[LAUNCHER_MAX_GAMEPADS];
/* The gamepad a player's inputs come from: the pad assigned this run, else
 * the connected pad with the player's stored GUID; 0 when none. */
uint32_t launcher_player_pad(const launcher_model *m, int player);
extern int g_launcher_pad_count;
extern int gamepad_nav_seen;

/* ---- Widgets and text helpers ---- */

void section_heading_draw(const char *text);
int accent_button(const char *id, const char *label, float width, float height, int enabled, int play_triangle);
void cover_image_draw(launcher_texture texture, float box_height, float box_width);
void texture_fit_draw(launcher_texture texture, float max_width, float max_height);
uint32_t colour_with_alpha(launcher_color colour, float alpha);
void verdict_mark_draw(int good, const launcher_theme *theme);
/* measure gives a text's width; null measures with the current font. */
const char *text_fit_leading_ellipsis(const char *text, float width, char *out, size_t size);
const char *text_fit_leading_ellipsis_with(const char *text, float width, char *out, size_t size,
                                           float (*measure)(const char *text, void *user), void *user);
char *ascii_lower_copy(char *text);
/* Resolved against the program's folder unless absolute; '\' become '/'.
 * The text lives until the next call. */
const char *launcher_asset_path(const char *path);
void launcher_asset_path_to(const char *path, const char *base, char *out, size_t size);
void launcher_mouse_scale_fixup(launcher_platform *platform);
int display_layout_is_rich(const launcher_model *model);
/* Draws text and reports it to the item dump. */
void launcher_text(const char *text);
void launcher_text_colored(launcher_color colour, const char *text);

/* ---- UI automation ---- */

void zov_script_load(void);
int zov_script_step(launcher_platform *platform, launcher_model *model);
int zov_script_step_model(launcher_platform *platform, launcher_model *model);
int zov_script_step_bare(launcher_platform *platform);
void zov_script_send_key(launcher_platform *platform, int key_code);
int zov_script_shot(const char *path, int width, int height);
/* For tests: the commands kept by the last load. */
int zov_script_command_count(void);
const char *zov_script_command(int index);
/* The loaded script holds a wait on the item dump (wait-item and the like),
   so the dump records frames even without a file. */
int zov_script_waits_for_items(void);
/* The wait command the script is held on, or null. */
const char *zov_script_waiting_on(void);

/* ---- Item dump (tests: VENDREL_TEST_ITEM_RECTS) ---- */

void item_dump_begin(launcher_platform *platform);
void item_dump_text(const char *text, float x0, float y0, float x1, float y1);
/* An item Dear ImGui does not report itself (a combo's frame). */
void item_dump_item(const char *label, float x0, float y0, float x1, float y1);
void item_dump_end_frame(void);
void item_dump_end(void);
/* The last finished frame's first line of that kind ("item" or "text") and
   exact label; rect (may be null) gets x0, y0, x1, y1. 0 when absent or off. */
int item_dump_find(const char *kind, const char *label, float rect[4]);
/* The same for the nth such line (from 1), where a label stands more than
   once in a frame (a pane's button and a menu's item, say). */
int item_dump_find_nth(const char *kind, const char *label, int nth, float rect[4]);

#ifdef __cplusplus
}
#endif

#endif
