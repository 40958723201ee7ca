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
 * taken; never over an existing file, and never a part of one: the file
 * takes its name only once it is written whole. Writes a 32-bit bottom-up
 * BMP of the BGRA rows (bottom row first). Returns VIDEO_SHOT_SAVED with
 * the name; VIDEO_SHOT_NOT_OPENED when no file could be created there, or
 * VIDEO_SHOT_NOT_WRITTEN when one was but not all of the picture went in
 * (nothing is left of it), with the name it was to have and *error (may be
 * null) the system's error code (0 when none). */
enum { VIDEO_SHOT_NOT_WRITTEN = -1, VIDEO_SHOT_NOT_OPENED = 0, VIDEO_SHOT_SAVED = 1 };
int video_screenshot_write(const uint8_t *bgra_bottom_up, int width, int height, char *name_out,
                           size_t name_size, int *error);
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

/* A texture as the OpenGL paths hand it around: name and size. */
typedef struct video_texture {
    uint32_t name;
    uint16_t width, height;
} video_texture;

/* ---- Shader presets ------------------------------------------------------
 * A chain of GLSL passes from a ".glslp" preset (or one ".glsl" pass),
 * drawn with the presenter's context current. render draws into the
 * framebuffer bound at the call, inside the viewport; with history the
 * preset keeps copies of earlier sources in textures of its own, so the
 * caller's texture stays the caller's. */
typedef struct shader_preset shader_preset;
shader_preset *shader_preset_load(const char *path);
void shader_preset_render(shader_preset *preset, video_texture *source, int x, int y, int width, int height);
void shader_preset_free(shader_preset *preset);
/* The number of passes (tests). */
int shader_preset_pass_count(const shader_preset *preset);
/* The output size of pass 1..n at the last render (tests). */
void shader_preset_pass_size(const shader_preset *preset, int pass, int *width, int *height);

/* ---- HD Mode 7 GPU renderer ----------------------------------------------
 * Redraws a completed HD Mode 7 capture at N times the native resolution
 * ("SNES HD GPU"). Declines (false) leave the caller to show the native
 * frame; an OpenGL error during a draw makes every later draw decline. */
typedef struct hd_gpu hd_gpu;
typedef struct hd_gpu_result {
    uint32_t texture;
    uint16_t width, height;
    int visible_samples; /* the target is the viewport, one sample a pixel */
} hd_gpu_result;

hd_gpu *hd_gpu_create(void);
void hd_gpu_destroy(hd_gpu *gpu);
int hd_gpu_render(hd_gpu *gpu, const struct hdm7_capture *capture, int scale, int viewport_w, int viewport_h,
                  int visible_samples, uint64_t budget, const uint32_t *pixels, int pitch, const uint32_t *overlay,
                  int overlay_pitch, hd_gpu_result *out);
int hd_gpu_supersample(hd_gpu *gpu, const struct hdm7_capture *capture, int scale, int width, int height,
                       const uint32_t *pixels, int pitch, const uint32_t *overlay, int overlay_pitch);
int hd_gpu_draw_capture(hd_gpu *gpu, const struct hdm7_capture *capture, int scale, int width, int height,
                        const uint32_t *pixels, int pitch, const uint32_t *overlay, int overlay_pitch,
                        int sampling);
/* The target of hd_gpu_render for a capture of span x lines with
 * supersample factor m: 1 and *width, *height, or 0 when it declines. */
int hd_gpu_target_size(uint32_t span, uint32_t lines, int scale, int viewport_w, int viewport_h, int visible_samples,
                       uint64_t budget, int max_texture, int supersample, int *width, int *height);
/* What the context offers (tests): 1 when the affine programs exist. */
int hd_gpu_has_affine(const hd_gpu *gpu);
/* The VRAM layers uploaded by the last draw (tests of the caches). */
int hd_gpu_last_uploads(const hd_gpu *gpu);

#ifdef __cplusplus
}
#endif

#endif
