/*
 * The game run after the title's game entry: window and presenter, the
 * audio device and its callback, picture geometry and the present, the
 * main loop with pacing, and the end of the run. Main thread, except the
 * audio callback on SDL's audio thread.
 */
#ifndef VENDREL_HOST_DESKTOP_GAME_RUN_H
#define VENDREL_HOST_DESKTOP_GAME_RUN_H

#include "host/desktop/desktop.h"
#include "host/host.h"
#include "host/input/input.h"
#include "host/run/run.h"
#include "launcher/launcher_types.h"
#include "video/video.h"

#include <SDL3/SDL.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the desktop main knows that the run needs; kept by pointer. */
typedef struct game_run_options {
    const char *program;
    const char *window_title;
    const char *config_path;
    const char *script_path;
    const char *framedump_dir;
    const char *resume_state_path;
    const char *launcher_title;
    const char *mods_state_path; /* "" or null when the mod runtime is unavailable */
} game_run_options;
void desktop_publish_run_options(const game_run_options *options);
/* The game window's title: the descriptor's title, else "%s (Recompiled)"
 * with its display name. */
void desktop_window_title(const vendrel_desktop_descriptor *d, char *out, size_t size);
const game_run_options *desktop_run_options(void);

/* The run from the window to the end; returns the exit code. */
int desktop_run_game(const vendrel_desktop_descriptor *d, SDL_WindowFlags window_flags, int window_w,
                     int window_h, int window_scale);

/* ---- Shared state of the run ------------------------------------------- */
typedef struct game_run_state {
    const vendrel_desktop_descriptor *desc;
    SDL_Window *window;
    SDL_WindowFlags window_flags;
    int window_scale;
    video_output_ops ops;
    uint32_t frame_count;
    double blend_factor;
    int turbo;
    int paused;
    int pacer_restart;
    int overlay_open;
    int request_browser, request_rewind, request_launcher;
    /* profiling */
    int profiling_enabled, profiling_active, frame_timing;
    uint32_t profile_start_frame;
    double profile_start_time;
    host_profile_stage stages[HOST_STAGE_COUNT];
    host_timing_row *timing_rows;
    uint32_t timing_count;
    double row_stage[HOST_STAGE_COUNT];
    double row_guest_periods;
    uint32_t profile_first, profile_last, profile_presents_window;
    uint64_t profile_presents;
    int script_timed_out;
    /* the restart request of the in-game launcher */
    int restart_requested, restart_resume, restart_launcher;
    char restart_rom[1024], restart_resume_path[1024];
} game_run_state;

extern game_run_state g_run;
extern uint32_t g_current_frame_index;

/* Profile stage timing: a start stamp (0 while profiling is not active)
 * and the stage's end. */
double run_stage_begin(void);
void run_stage_end(int stage, double started);

/* ---- A frame's input (players numbered 1..8) --------------------------- */
typedef struct run_frame_input {
    uint32_t keyboard_word;                     /* players 1 and 2 from the keyboard */
    uint32_t keyboard_ports;                    /* 1 port 1, 2 port 2: players 1, 2 on the keyboard now */
    uint16_t keyboard_more[HOST_PAD_SLOTS + 1]; /* players 3..8 from the keyboard, by number */
    uint32_t buttons;                           /* players 1 and 2 through the browser's filter */
} run_frame_input;
/* The keyboard words of every player from SDL's keyboard state and the
 * ports of players 1 and 2 on the keyboard, by their sources as they are
 * now; the players 1-2 word is also published as the host's keyboard word. */
void run_keyboard_pads(const bool *keyboard_state, run_frame_input *in);
/* Buttons of players 1 and 2: pad 1's stick, the keyboard and the pads'
 * buttons through the browser's filter; of the buttons an overlay gave back
 * still held, the input keeps those still held. */
void run_pad_buttons(run_frame_input *in);
/* The players whose pads the machine reads: the title's count (2..8) up to
 * the machine's seats. */
int run_seat_players(const vendrel_desktop_descriptor *d);
/* The pad words of players 3..players to the machine's seats. */
void run_seat_pads(const run_frame_input *in, int players);
/* The frame's input word: players 1 and 2 (buttons not held over from an
 * overlay, pad 2's stick, the script's buttons) and the port-present bits
 * (an assigned pad, the script's ports, or the frame's keyboard ports). */
uint32_t run_input_word(const run_frame_input *in, uint32_t script_pad, uint32_t script_ports);

/* ---- Picture and presentation ----------------------------------------- */
void host_configure_picture(void);
void host_frame_done(uint32_t frame);
void host_present_frame(void);
int host_capture_frame(uint32_t *pixels, size_t capacity, int *width, int *height);
void host_compose_overlays(uint32_t *picture, int pitch, int width, int height, int scale);
void host_update_frame_blend(void);
void host_frame_blend_clear(void);
void host_window_scale_step(int step);
void host_apply_settings(const void *previous_settings);
SDL_HitTestResult window_hit_test(SDL_Window *window, const SDL_Point *point, void *data);
void host_request_screenshot(void);
const char *host_program_path(void);
/* keybinds.ini beside the executable's real path, at start-up and after settings change. */
void host_keybinds_reload(void);
/* Key names in keybinds.ini and config.ini's [KeyMap] are read through SDL's
 * own lookup from here on, as the launcher writes them. */
void host_key_names_from_sdl(void);
void host_install_presenter(void);
void host_frame_blend_release(void);
/* The last presented picture (0 when none was kept). */
int host_last_picture(const uint32_t **pixels, int *width, int *height);
/* The HD Mode 7 plan, after the presenter's shutdown. */
void host_present_release(void);
/* Drops the HD Mode 7 captures a state load made stale. */
void host_hd_plan_clear(void);
/* The picture's size and the PPU's frame buffer. */
int host_base_width(void);
int host_base_height(void);
const uint32_t *host_frame_buffer(void);
int host_frame_buffer_pitch(void);

/* ---- Pacing clocks ------------------------------------------------------- */
double host_display_hz(void);
double host_game_rate(double display_rate);
int host_vsync_mode(void);

/* ---- Audio --------------------------------------------------------------- */
/* 1 when the run may go on (opened, or audio off); 0 after the failure
 * lines. */
int host_audio_open(void);
void host_audio_close(void);
int host_audio_active(void);
int host_audio_rate(void);
void host_audio_pause(int paused);
void host_audio_reset(void);
void host_volume_step(int direction);
void SDLCALL host_audio_callback(void *user, SDL_AudioStream *stream, int additional, int total);

/* ---- Overlay pumps: a frozen overlay's events and its drawn frame -------- */
/* Keys go to the overlay's handler (key code, repeat flag); for the
 * browser's handler a key of a pad-1 button also presses it. A quit clears
 * *running. */
void host_overlay_event_pump(int *running, void (*key_handler)(uint32_t key, int repeat));
/* The frozen picture at twice its size with the open overlay over it. */
void host_overlay_frame_pump(void);
/* Pad 1 as the game loop reads it (stick, gamepad, a keyboard player 1). */
uint32_t host_overlay_pad1_buttons(void);
/* Overlay flag up, audio paused; and back: flag down, pending audio
 * dropped, audio resumed unless paused, held buttons held over from the game
 * (host_input_hold_over). */
void host_overlay_enter(void);
void host_overlay_leave(uint32_t held);

/* ---- Self-tests of the overlays (OVERLAY_SELFTEST and its family) ------- */
void run_selftests_read(void);
void run_selftest_pad_attach(void);
void run_selftest_pad_step(uint32_t frame);
void run_selftest_note_overlay(int rewind);
void run_selftest_loadat(uint32_t frame);
void run_selftest_browser(uint32_t frame);
void run_selftests_release(void);
/* One step of the pad self-test inside an overlay loop, by pump index. */
void overlay_selftest_pad(uint32_t pump);
void host_release_virtual_pad(void);

/* ---- The rest of the run ------------------------------------------------- */
void host_console_reset(void);
void host_after_state_load(void);
void host_runahead_frame_hook(void *frame_count, int phase);
/* The rewind filmstrip's modal loop, once snes_rewind_open_filmstrip
 * succeeded; the caller takes the state epoch as its baseline afterwards. */
void host_rewind_filmstrip(int *running);
/* --script: the runner with this run's actions, then the file. */
void desktop_script_load(const char *path);
/* The save-state browser's modal loop, once statemenu_check_open opened it. */
void host_statemenu_browser(int *running);

/* The in-game launcher, run once with the guest frozen. A quit or a restart
 * clears *running and gives the end reason. */
void host_ingame_launcher(int *running, const char **reason);
/* The launcher it runs (run_window unless a test put its own in place). */
typedef int (*host_launcher_run_fn)(const char *title, launcher_settings *settings, launcher_host_config *host,
                                    const char *initial_rom, char *rom_out, size_t rom_out_size);
void host_ingame_set_launcher_run(host_launcher_run_fn run);

#ifdef __cplusplus
}
#endif

#endif
