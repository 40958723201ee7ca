/*
 * The parts of the game run that need no window system: the frame pacer and
 * the loop's sleep rule, process CPU time, audio back-pressure and block
 * sizes, picture and window geometry, the hit test, the renderer list, the
 * profile stages with the frame-timing file, the state trace line, picture
 * files and the restart of this executable. The SDL side is host/desktop/.
 */
#ifndef VENDREL_HOST_RUN_RUN_H
#define VENDREL_HOST_RUN_RUN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_DEFAULT_FRAME_RATE 60.098811862

/* ---- Frame pacing ------------------------------------------------------- */
typedef struct frame_pacer {
    double game_deadline;
    double display_deadline;
    double game_rate;
    double display_rate;
    uint64_t game_frames;
    uint64_t presents;
    uint64_t skipped_display_periods;
} frame_pacer;

void frame_pacer_init(frame_pacer *p, double now, double game_rate, double display_rate);
int frame_pacer_frame_due(const frame_pacer *p, double now);
int frame_pacer_display_due(const frame_pacer *p, double now);
double frame_pacer_frame_done(frame_pacer *p, double now, int catching_up, double periods);
double frame_pacer_present_done(frame_pacer *p, double now);
double frame_pacer_next_deadline(const frame_pacer *p);
double frame_pacer_blend(const frame_pacer *p, double now);

/* Sleeps until the deadline: whole milliseconds while more than 1.5 ms
 * remain (0.5 ms short of it), then yields. The clock and the sleep are
 * injectable; null means the process clock and nanosleep. */
typedef struct host_clock {
    double (*now)(void);
    void (*sleep_ms)(uint32_t ms);
} host_clock;
void host_sleep_until(double deadline, const host_clock *clock);

/* The process's user plus system time in seconds; -1 when unknown. */
double host_cpu_seconds(void);

/* Vsync mode: 0 when display-driven or DisableFrameDelay, else by VSync
 * (0 -> 0, 2 -> -1 adaptive, any other -> 1). */
int host_vsync_mode_for(double rate_query_at_zero, int disable_frame_delay, int vsync);

/* ---- Audio --------------------------------------------------------------- */
/* One game frame of 534 samples at 32040 Hz, scaled to the rate, rounded. */
int host_audio_frames_per_block(int rate);
/* (Volume x 128 + 50) / 100 with Volume clamped to 0..100. */
int host_mixer_volume_for(int volume);
/* Volume after a step of +1 or -1 (five points), clamped to 0..100. */
int host_volume_after_step(int volume, int direction);

/* Back-pressure on the game thread: waits in 1 ms steps while more than
 * 4096 frames are queued, at most 250 ms, and after a wait that gave up not
 * again until the ring's write counter moved. The audio device sets the
 * ring's two counters; a null clock or sleep means the process's own. */
typedef struct host_throttle_source {
    uint32_t (*ring_fill)(void);
    uint32_t (*ring_write)(void);
    uint32_t (*ticks_ms)(void);
    void (*sleep_ms)(uint32_t ms);
} host_throttle_source;
void host_audio_throttle_set_source(const host_throttle_source *source);
void host_audio_throttle(void);
/* 1 while the last wait on this thread gave up. */
int host_audio_throttle_stalled(void);
void host_audio_throttle_forget(void);
/* The 1 ms waits taken so far, on every thread (the run's exit log). */
uint64_t host_audio_throttle_waits(void);

/* ---- Picture and window geometry --------------------------------------- */
/* A width below 1 or above the limit (800 with widescreen, else 2048)
 * becomes 256; a height outside 1..240 becomes 224. */
void host_picture_clamp(int *width, int *height, int widescreen_allowed);
/* Largest window scale that fits the usable area (at least 1 is the
 * caller's business). */
int host_window_scale_limit(int usable_w, int usable_h, int top, int left, int bottom, int right, int w1,
                            int h1);
/* Keeps a window inside the usable area after centring it on a point. */
void host_window_place(int area_x, int area_y, int area_w, int area_h, int top, int left, int bottom, int right,
                       int win_w, int win_h, int centre_x, int centre_y, int *x, int *y);

/* Hit-test results, in SDL's order. */
enum {
    HOST_HIT_NORMAL, HOST_HIT_DRAGGABLE, HOST_HIT_TOPLEFT, HOST_HIT_TOP, HOST_HIT_TOPRIGHT, HOST_HIT_RIGHT,
    HOST_HIT_BOTTOMRIGHT, HOST_HIT_BOTTOM, HOST_HIT_BOTTOMLEFT, HOST_HIT_LEFT
};
int host_hit_test_at(int x, int y, int width, int height, int fullscreen, int ctrl_held);

/* ---- Renderer list ------------------------------------------------------ */
#define HOST_RENDERER_ROWS 12
typedef struct host_renderer_row {
    char id[32];
    char label[32];
} host_renderer_row;
/* "auto", "opengl", then the given render drivers except the OpenGL ones;
 * returns the row count. */
int host_renderer_list_build(host_renderer_row *rows, const char *const *drivers, int driver_count);
/* The row of an id (0 when absent). */
int host_renderer_row_of(const host_renderer_row *rows, int count, const char *id);

/* ---- Profiling ------------------------------------------------------------ */
enum {
    HOST_STAGE_GUEST, HOST_STAGE_RASTER, HOST_STAGE_ACQUIRE, HOST_STAGE_COMPOSE, HOST_STAGE_PRESENT,
    HOST_STAGE_TRACE, HOST_STAGE_HOOK, HOST_STAGE_EVENTS, HOST_STAGE_WAIT, HOST_STAGE_COUNT
};
typedef struct host_profile_stage {
    double total;
    double longest;
    uint32_t count;
    uint32_t longest_frame;
} host_profile_stage;
#define HOST_TIMING_ROWS 36000
typedef struct host_timing_row {
    uint32_t frame;
    double present_time;
    double guest_periods;
    double stage[HOST_STAGE_COUNT];
} host_timing_row;
extern const char *const host_stage_names[HOST_STAGE_COUNT];
void host_profile_add(host_profile_stage *stage, double seconds, uint32_t frame);
/* The frame-timing CSV; 0 when the file could not be written. */
int host_write_frame_timing(const char *path, const host_timing_row *rows, uint32_t count, double profile_start);

/* ---- Traces and pictures ------------------------------------------------ */
/* One state-trace line: frame, work RAM CRC-32 and the registers. */
int host_state_trace_line(char *out, size_t size, uint32_t frame, const uint8_t *wram, uint16_t a, uint16_t x,
                          uint16_t y, uint16_t s, uint16_t d, uint8_t db, uint8_t pb, uint8_t p);
/* CRC-32 of the picture's rows in order and the mean of R, G and B. */
void host_picture_digest(const uint32_t *pixels, int pitch, int width, int height, uint32_t *crc, double *luma);
/* A binary PPM of 32-bit pixels (blue lowest) through "%s.tmp"; logs
 * "screenshot: wrote ..." once the file is complete when asked to. */
int host_write_ppm(const char *path, const uint32_t *pixels, int row_bytes, int width, int height, uint32_t frame,
                   int log);
/* Decimal, octal with a leading 0 or hexadecimal with 0x; fallback for
 * unset or malformed. */
long host_parse_number(const char *text, long fallback);

/* ---- Restart -------------------------------------------------------------- */
/* Starts this executable again with the arguments as they are (no shell);
 * 1 when the child started, else 0. */
int host_relaunch(int argc, char *const *argv);

#ifdef __cplusplus
}
#endif

#endif
