/*
 * The host's own small user interface, drawn in software into 32-bit
 * 0xAARRGGBB canvases: the canvas primitives that the filmstrip, the
 * save-state browser and the overlay pump use, and the on-screen display
 * (counter and toast panel, volume bar) that the present path composes
 * over the picture. Game thread only.
 */
#ifndef VENDREL_HOST_OSD_H
#define VENDREL_HOST_OSD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Canvas primitives: every one clips against the canvas ------------ */
void canvas_fill_rect(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour);
void canvas_draw_outline(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour);
void canvas_draw_frame(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour, int thickness);
void canvas_fill_disc(uint32_t *px, int cw, int ch, int cx, int cy, int r, uint32_t colour);
/* Canvas text knows space to "Z": lower case is drawn as capitals, anything
 * else as "?". */
void canvas_draw_glyph(uint32_t *px, int cw, int ch, int x, int y, char c, uint32_t colour, int scale);
void canvas_draw_text(uint32_t *px, int cw, int ch, int x, int y, const char *text, uint32_t colour, int scale);
void canvas_draw_badge(uint32_t *px, int cw, int ch, int x, int y, char letter, uint32_t colour);
/* These three take the canvas's row pitch in bytes after the pointer, so
 * they can draw straight into a presentation frame. */
void canvas_scale_copy(uint32_t *px, size_t pitch, int cw, int ch, const uint32_t *src, int sw, int sh,
                       size_t src_pitch);
void canvas_blit_scaled(uint32_t *px, size_t pitch, int cw, int ch, const uint32_t *src, int sw, int sh, int x,
                        int y, int w, int h);
void canvas_blit_fit(uint32_t *px, size_t pitch, int cw, int ch, const uint32_t *src, int sw, int sh);
/* A packed cw x ch thumbnail of a packed picture, nearest neighbour, every
 * pixel opaque (the rewind filmstrip's and the state browser's). */
void canvas_thumbnail(uint32_t *px, int cw, int ch, const uint32_t *src, int sw, int sh);
/* The rectangle canvas_blit_fit draws into; 0 when it draws nothing. */
int canvas_fit_rect(int cw, int ch, int sw, int sh, int *x, int *y, int *w, int *h);

/* The 8x8 glyph of a character (one byte per row from the top, bit 0 the
 * leftmost pixel) for 32 to 126, else null. */
const uint8_t *font8x8_glyph(int c);

/* ---- What a modal overlay's loop needs of the desktop around it ---------- */
typedef struct overlay_loop_ops {
    /* Routes the pending events; keys go to the handler, a quit clears *running. */
    void (*event_pump)(int *running, void (*key_handler)(uint32_t key, int repeat));
    /* One step of the overlay self-test, by pump index (may be null). */
    void (*selftest_step)(uint32_t pump);
    uint32_t (*pad1_buttons)(void);
    uint64_t (*now_ms)(void);
    /* Draws and presents one frame of the frozen picture with the overlay. */
    void (*frame_pump)(void);
    void (*wait_ms)(uint32_t ms);
    /* Overlay flag up, audio paused. */
    void (*enter)(void);
    /* Overlay flag down, pending audio dropped, audio resumed unless the game
     * is paused, the buttons still held masked from the game until released. */
    void (*leave)(uint32_t held);
    /* What follows a state load: the title's hook, blending, pacing. */
    void (*after_state_load)(void);
} overlay_loop_ops;

/* ---- On-screen display --------------------------------------------------- */
#define OSD_TEXT_MAX 63
#define OSD_PANEL_MAX_W 1032
#define OSD_PANEL_MAX_H 42
#define OSD_VOLUME_W 60
#define OSD_VOLUME_H 160

void osd_toast(const char *text, int ms);
void osd_toast_slot_empty(int slot);
void osd_toast_slot_loaded(int slot);
void osd_toast_slot_saved(int slot);
void osd_show_volume(int volume);
void osd_set_fps_visible(int on);
void osd_toggle_fps(void);
int osd_fps_visible(void);
void osd_set_turbo(int on);
void osd_fps_tick(void);
/* The rate the counter shows: the running mean once the ring was filled,
 * the average of the samples so far before that. */
double osd_fps_rate(void);
const char *osd_counter_text(void);
const char *osd_toast_text(void);

/* 1 with the cached picture, or 0 and every output 0 when nothing shows. */
int osd_panel_get(const uint32_t **pixels, int *width, int *height);
int osd_volume_get(const uint32_t **pixels, int *width, int *height);

/* Composes the panel and the volume bar onto a picture, scaled down by the
 * divisor (2 on the picture-sized frame). On a separate OSD layer the
 * result keeps the element's colour blend and accumulates alpha. */
void osd_compose(uint32_t *px, size_t pitch, int width, int height, int divisor, int separate_layer);

/* The clocks the display reads: milliseconds for deadlines, and a
 * performance counter with its frequency for the frame rate. The desktop
 * layer installs SDL's; tests install their own. Null restores the
 * defaults (the process's steady clock). */
void osd_set_clocks(uint64_t (*ms)(void), uint64_t (*counter)(void), uint64_t (*frequency)(void));
/* Back to the start-up state (tests). */
void osd_reset(void);

#ifdef __cplusplus
}
#endif

#endif
