/*
 * Presentation of the emulated picture: the backend table the game host
 * drives every frame, the geometry that fits the picture into the window,
 * the OpenGL presenter, the SDL renderer presenter and frame blending.
 * Main thread only. The host supplies its settings and picture through
 * video_set_host_link before a presenter starts.
 */
#ifndef VENDREL_VIDEO_VIDEO_H
#define VENDREL_VIDEO_VIDEO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

/* The centred picture inside the drawable, in drawable pixels. */
typedef struct video_viewport {
    int32_t x, y, width, height;
} video_viewport;

/* The backend table: six operations in this order. begin_frame hands out
 * a null pixel pointer when there is nothing to draw into. */
typedef struct video_output_ops {
    int (*init)(struct SDL_Window *window);
    void (*shutdown)(void);
    void (*drawable_size)(int *width, int *height);
    void (*begin_frame)(int width, int height, uint32_t **pixels, int *pitch);
    void (*present)(void);
    void (*refresh)(int vsync_mode);
} video_output_ops;

/* Called in every present with the frame and drawable sizes; may move or
 * resize the viewport. */
typedef void (*video_viewport_hook)(int frame_w, int frame_h, int drawable_w, int drawable_h, video_viewport *vp);

/* The settings the presenters read, as the host has them now. */
typedef struct video_settings {
    int display_aspect; /* 0 4:3, 1 8:7, 2 1:1; above 2 counts as 0 */
    int ignore_aspect;
    int linear_filtering;
    int output_method; /* 0 SDL, 1 SDL-Software, 2 OpenGL */
    int disable_frame_delay;
    int mode7_enabled;
    int mode7_scale;
    const char *shader; /* null or empty: none */
} video_settings;

/* What the presenters need of the game host. */
typedef struct video_host_link {
    void (*settings)(video_settings *out);
    int (*vsync_mode)(void);
    struct SDL_Window *(*window)(void);
    void (*picture_size)(int *width, int *height);
    double (*frame_rate)(void);
    int (*profiling)(void); /* HOST_PROFILE or FRAME_TIMING set */
    video_viewport_hook viewport_hook;
} video_host_link;

void video_set_host_link(const video_host_link *link);
const video_host_link *video_host(void);
void video_read_settings(video_settings *out);

/* Pixel aspect of the DisplayAspect rows: numerator and denominator. */
void video_aspect_ratio(int aspect, int *numerator, int *denominator);
/* Fits a source picture into a drawable (see the rows above). */
void present_viewport(int src_w, int src_h, int drawable_w, int drawable_h, int aspect, int ignore_aspect,
                      int integer_scaling, video_viewport *out);

/* ---- OpenGL presenter ---------------------------------------------------- */
void gl_video_install(video_output_ops *ops);
void gl_video_set_swap_interval(int mode);
void gl_video_set_overlay_callback(video_viewport_hook hook);
struct hdm7_capture;
void gl_video_set_hd_source(const struct hdm7_capture *capture, const uint32_t *overlay, int overlay_pitch);
void gl_video_request_screenshot(void);
int gl_video_init(struct SDL_Window *window);
void gl_video_shutdown(void);
void gl_video_drawable_size(int *width, int *height);
void gl_video_begin_frame(int width, int height, uint32_t **pixels, int *pitch);
void gl_video_present(void);
void gl_video_refresh(int vsync_mode);
/* The frame texture as last allocated (name, width, height), for checks. */
void gl_video_frame_texture(uint32_t *name, int *width, int *height);

/* Screenshot files: "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp"
 * from the local time, with "_1", "_2", ... before ".bmp" when that name is
 * taken; created exclusively, never over an existing file. Writes a 32-bit
 * bottom-up BMP of the BGRA rows (bottom row first). Returns 1 and the
 * name, or 0. */
int video_screenshot_write(const uint8_t *bgra_bottom_up, int width, int height, char *name_out,
                           size_t name_size);
/* The 54 header bytes of such a BMP. */
void video_bmp_header(uint8_t out[54], int width, int height);

/* ---- SDL renderer presenter --------------------------------------------- */
void sdl_video_install(video_output_ops *ops);
int sdl_video_init(struct SDL_Window *window);
void sdl_video_shutdown(void);
void sdl_video_drawable_size(int *width, int *height);
void sdl_video_begin_frame(int width, int height, uint32_t **pixels, int *pitch);
void sdl_video_present(void);
void sdl_video_refresh(int vsync_mode);
/* The renderer (SDL_Renderer *) while the presenter runs, else null. */
void *sdl_video_renderer(void);

/* ---- Frame blend --------------------------------------------------------- */
typedef struct frame_blend frame_blend;
frame_blend *frame_blend_create(void);
void frame_blend_destroy(frame_blend *blend);
void frame_blend_reset(frame_blend *blend);
int frame_blend_apply(frame_blend *blend, uint32_t *pixels, int width, int height, int pitch);
int frame_blend_repeat(frame_blend *blend, uint32_t *pixels, int width, int height, int pitch);
static inline uint32_t frame_blend_average(uint32_t a, uint32_t b)
{
    return (a & b) + (((a ^ b) >> 1) & 0x7f7f7f7fu);
}

/* ---- Later pieces: shader presets and the HD Mode 7 renderer -------------
 * Until they exist, loading a preset and creating the HD renderer fail, so
 * the presenter keeps its plain blit and frame texture. */
typedef struct shader_preset shader_preset;
shader_preset *shader_preset_load(const char *path);
void shader_preset_free(shader_preset *preset);
typedef struct hd_gpu hd_gpu;
hd_gpu *hd_gpu_create(void);
void hd_gpu_destroy(hd_gpu *gpu);

#ifdef __cplusplus
}
#endif

#endif
