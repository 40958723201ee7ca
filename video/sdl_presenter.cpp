// The SDL renderer presenter: one streaming texture copied into the fitted
// rectangle, through SDL's software renderer or its default choice.
#include "video/video.h"
#include "base/services.h"

#include <SDL3/SDL.h>

#include <cstdio>

namespace {

// The one presenter state the functions below share. Init creates the renderer and texture,
// begin_frame fits the picture and locks the texture for the caller to fill, present unlocks and
// draws it, and shutdown resets the handles.
struct sdl_presenter {
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    // Size of the allocated texture; begin_frame compares it with the requested frame to decide on
    // a new one.
    int tex_w = 0, tex_h = 0;
    int frame_w = 0, frame_h = 0;
    SDL_Rect source = {};
    video_viewport dest = {};
    // Set by a successful lock in begin_frame, so present unlocks only what was really locked.
    bool locked = false;
};

sdl_presenter g;

void set_vsync(int mode)
{
    // A negative mode asks for adaptive sync, which not every driver accepts; a refusal falls back
    // to plain sync, 1.
    if (!SDL_SetRenderVSync(g.renderer, mode) && mode < 0)
        SDL_SetRenderVSync(g.renderer, 1);
}

void set_scale_mode()
{
    video_settings s;
    video_read_settings(&s);
    // Filtering belongs to the texture, not the renderer, so it has to be set again on every new
    // texture.
    SDL_SetTextureScaleMode(g.texture, s.linear_filtering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
}

bool make_texture(int w, int h)
{
    g.texture = SDL_CreateTexture(g.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!g.texture)
        return false;
    g.tex_w = w;
    g.tex_h = h;
    return true;
}

int vsync_mode()
{
    const video_host_link *h = video_host();
    return h->vsync_mode ? h->vsync_mode() : 1;
}

} // namespace

extern "C" {

void sdl_video_install(video_output_ops *ops)
{
    if (!ops)
        return;
    ops->init = sdl_video_init;
    ops->shutdown = sdl_video_shutdown;
    ops->drawable_size = sdl_video_drawable_size;
    ops->begin_frame = sdl_video_begin_frame;
    ops->present = sdl_video_present;
    ops->refresh = sdl_video_refresh;
}

int sdl_video_init(SDL_Window *)
{
    const video_host_link *h = video_host();
    SDL_Window *window = h->window ? h->window() : nullptr;
    video_settings s;
    video_read_settings(&s);
    if (s.shader && *s.shader)
        std::fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
    // A null name lets SDL choose the driver, so every method other than 1 takes that route.
    g.renderer = SDL_CreateRenderer(window, s.output_method == 1 ? "software" : nullptr);
    if (!g.renderer) {
        std::printf("Failed to create renderer: %s\n", SDL_GetError());
        return 0;
    }
    if (s.output_method != 1)
        set_vsync(vsync_mode());
    if (h->profiling && h->profiling()) {
        const char *name = SDL_GetRendererName(g.renderer);
        // SDL uses -1 for adaptive and 0 for off, so -2 can stand for a failed query.
        int vsync = -2;
        if (!SDL_GetRenderVSync(g.renderer, &vsync))
            vsync = -2;
        double display_hz = 60.0;
        if (window) {
            const SDL_DisplayMode *mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
            if (mode && mode->refresh_rate > 0)
                display_hz = mode->refresh_rate;
        }
        std::printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name ? name : "(unknown)",
                    vsync, display_hz, h->frame_rate ? h->frame_rate() : 60.098811862);
    }
    // Starting size when the host gives none; begin_frame replaces the texture if the first frame
    // differs.
    int w = 256, pic_h = 224;
    if (h->picture_size)
        h->picture_size(&w, &pic_h);
    if (!make_texture(w, pic_h)) {
        std::printf("Failed to create texture: %s\n", SDL_GetError());
        return 0;
    }
    // Without blending the alpha byte of the frame's pixels has no effect on the picture.
    SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_NONE);
    set_scale_mode();
    return 1;
}

void sdl_video_shutdown(void)
{
    // The texture goes first: destroying the renderer also frees its textures, which would leave
    // this handle dangling.
    if (g.texture)
        SDL_DestroyTexture(g.texture);
    g.texture = nullptr;
    if (g.renderer)
        SDL_DestroyRenderer(g.renderer);
    g.renderer = nullptr;
    g.tex_w = g.tex_h = 0;
    g.locked = false;
}

void sdl_video_drawable_size(int *width, int *height)
{
    int w = 0, h = 0;
    if (!g.renderer || !SDL_GetRenderOutputSize(g.renderer, &w, &h))
        w = h = 0;
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void sdl_video_begin_frame(int width, int height, uint32_t **pixels, int *pitch)
{
    // Cleared up front, so each early return hands the caller a null pointer and zero pitch.
    if (pixels)
        *pixels = nullptr;
    if (pitch)
        *pitch = 0;
    if (!g.renderer)
        return;
    // A 256x224 texture is kept for further 256x224 frames, but a 256x239 frame forces a new one.
    if (!g.texture || g.tex_w != width || g.tex_h != height) {
        if (g.texture)
            SDL_DestroyTexture(g.texture);
        g.texture = nullptr;
        if (!make_texture(width, height))
            host_fatal("SDL texture allocation failed");
        set_scale_mode();
    }
    SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_NONE);
    int ow = 0, oh = 0;
    sdl_video_drawable_size(&ow, &oh);
    video_settings s;
    video_read_settings(&s);
    // Fitted anew each frame, so a resized window or changed aspect setting takes effect at once.
    present_viewport(width, height, ow, oh, s.display_aspect, s.ignore_aspect, 0, &g.dest);
    const video_host_link *h = video_host();
    // Runs after the fit, so its changes to the rectangle are what present draws into.
    if (h->viewport_hook)
        h->viewport_hook(width, height, ow, oh, &g.dest);
    g.frame_w = width;
    g.frame_h = height;
    g.source = {0, 0, width, height};
    void *locked = nullptr;
    int locked_pitch = 0;
    // Locked memory is write-only and may not hold the previous frame, so the caller must fill
    // every pixel. The pitch is in bytes and can exceed width * 4.
    if (!SDL_LockTexture(g.texture, &g.source, &locked, &locked_pitch)) {
        std::printf("Failed to lock texture: %s\n", SDL_GetError());
        g.locked = false;
        return;
    }
    g.locked = true;
    if (pixels)
        *pixels = static_cast<uint32_t *>(locked);
    if (pitch)
        *pitch = locked_pitch;
}

void sdl_video_present(void)
{
    if (!g.renderer)
        return;
    if (g.locked) {
        // Unlocking hands the written pixels to the texture, so it must come before the draw.
        SDL_UnlockTexture(g.texture);
        g.locked = false;
    }
    // Clears the borders the picture does not cover; the back buffer's contents are undefined
    // after a present.
    SDL_RenderClear(g.renderer);
    const SDL_FRect src = {(float)g.source.x, (float)g.source.y, (float)g.source.w, (float)g.source.h};
    const SDL_FRect dst = {(float)g.dest.x, (float)g.dest.y, (float)g.dest.width, (float)g.dest.height};
    if (g.texture)
        SDL_RenderTexture(g.renderer, g.texture, &src, &dst);
    SDL_RenderPresent(g.renderer);
}

void sdl_video_refresh(int)
{
    if (!g.renderer)
        return;
    video_settings s;
    video_read_settings(&s);
    // The argument is ignored and the mode read from the host again; the software renderer is left
    // without sync, as in init.
    if (s.output_method != 1)
        set_vsync(vsync_mode());
    if (g.texture)
        set_scale_mode();
}

void *sdl_video_renderer(void) { return g.renderer; }

} // extern "C"
