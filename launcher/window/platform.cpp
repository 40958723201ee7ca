// The launcher's window: SDL3 with an OpenGL 3.3 core context, sized to the
// display's usable area, and the logical size the pages lay out in.
#include "launcher/window/window.h"
#include "base/os/os.h"

#include <SDL3/SDL.h>
// Opens and closes the window with its OpenGL context, fits it to the display, and works out the
// logical size for page layout. Opening fits the size to the primary display, creates window and
// context, and measures them; that gives the factor between window and logical units, with which
// the window is fitted once more on the display it appeared on. Later size changes need a fresh
// measurement to keep the platform's numbers current. Environment variables can replace the
// display's area and scale.
#define SDL_MAIN_HANDLED 1
#include <SDL3/SDL_main.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// With 0, closing the window leaves SDL running for the rest of the process.
int g_owns_sdl = 1;

void quit_sdl_if_owned()
{
    if (g_owns_sdl)
        SDL_Quit();
}

bool forced_usable_bounds(int *w, int *h)
{
    const char *v = std::getenv("ZOV_FORCE_USABLE_BOUNDS");
    int a = 0, b = 0;
    // Both numbers must be positive, as in "1280x720"; the outputs are written only on success.
    if (!v || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0)
        return false;
    *w = a;
    *h = b;
    return true;
}

float forced_scale()
{
    const char *v = std::getenv("ZOV_FORCE_SCALE");
    if (!v || !*v)
        return 0.0f;
    char *end = nullptr;
    float f = std::strtof(v, &end);
    // Only scales above 1 and up to 4 count, so "1.0" acts like no setting; 0 tells the caller to
    // keep the display's scale. The negated test also turns away NaN.
    if (end == v || !(f > 1.0f && f <= 4.0f))
        return 0.0f;
    return f;
}

} // namespace

extern "C" {

void platform_set_owns_sdl(int owns) { g_owns_sdl = owns ? 1 : 0; }
int platform_owns_sdl(void) { return g_owns_sdl; }

// Leaves 64 units free each way and shrinks by the tighter ratio. An area of 1088x1064 leaves
// 1024x1000; 1600x900 then scales by 0.64 to 1024x576, and the minimum height lifts that to 600.
// Without any room, the size stays as it was.
void platform_fit_size(int area_w, int area_h, int *width, int *height)
{
    int space_w = area_w - 64, space_h = area_h - 64;
    if (space_w <= 0 || space_h <= 0)
        return;
    int w = *width, h = *height;
    if (w <= space_w && h <= space_h)
        return;
    double factor = (double)space_w / w;
    if ((double)space_h / h < factor)
        factor = (double)space_h / h;
    if (!(factor > 0.0 && factor < 1.0))
        return;
    int sw = (int)(w * factor), sh = (int)(h * factor);
    if (sw < 820 && space_w >= 820)
        sw = 820;
    if (sh < 600 && space_h >= 600)
        sh = 600;
    if (sw > space_w)
        sw = space_w;
    if (sh > space_h)
        sh = space_h;
    if (sw > 0)
        *width = sw;
    if (sh > 0)
        *height = sh;
}

void platform_fit_usable_bounds(int *width, int *height)
{
    if (!width || !height || *width <= 0 || *height <= 0)
        return;
    int aw = 0, ah = 0;
    if (!forced_usable_bounds(&aw, &ah)) {
        SDL_Rect r;
        SDL_DisplayID display = SDL_GetPrimaryDisplay();
        if (!display || !SDL_GetDisplayUsableBounds(display, &r))
            return;
        aw = r.w;
        ah = r.h;
    }
    platform_fit_size(aw, ah, width, height);
}

void window_place_centered(SDL_Window *window, int area_x, int area_y, int area_w, int area_h, int width,
                           int height, int top, int left, int bottom, int right)
{
    if (!window)
        return;
    SDL_SetWindowSize(window, width, height);
    // SDL positions the area inside the borders, so the borders come off the free space and the
    // top and left ones are added to the position. With a 1040 high area, height 720 and only a
    // top border of 30, half_y is 145 and the offset 175.
    int half_x = (area_w - width - left - right) / 2;
    int half_y = (area_h - height - top - bottom) / 2;
    if (half_x < 0)
        half_x = 0;
    if (half_y < 0)
        half_y = 0;
    SDL_SetWindowPosition(window, area_x + left + half_x, area_y + top + half_y);
}

void platform_refresh_metrics(launcher_platform *p)
{
    if (!p || !p->window)
        return;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GetWindowSizeInPixels(p->window, &pw, &ph);
    float scale = SDL_GetDisplayContentScale(SDL_GetDisplayForWindow(p->window));
    if (!(scale > 0.0f))
        scale = 1.0f;
    float forced = forced_scale();
    if (forced > 0.0f)
        scale = forced;
    p->pixel_width = pw;
    p->pixel_height = ph;
    p->ui_scale = scale;
    p->logical_width = w;
    p->logical_height = h;
    p->window_units_per_logical = 1.0f;
    // Equal window and pixel widths on a scaled display mean that window units are pixels.
    // 1920x1080 at 1.5 then becomes 1280x720 logical with a factor of 1.5; otherwise window units
    // already serve as logical ones.
    if (scale > 1.0f && w > 0 && w == pw) {
        p->logical_width = (int32_t)(pw / scale);
        p->logical_height = (int32_t)(ph / scale);
        // Taken from the truncated width, not from scale, so that the logical width maps back onto
        // the full window.
        if (p->logical_width > 0)
            p->window_units_per_logical = (float)w / (float)p->logical_width;
    }
}

void platform_fit_window(launcher_platform *p, int logical_width, int logical_height)
{
    if (!p || !p->window || logical_width <= 0 || logical_height <= 0)
        return;
    // The offscreen driver keeps the drawing surface it made with the
    // window: a resize there would leave the picture in a corner of the
    // frame, and there is no screen to fit.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver && !SDL_strcmp(driver, "offscreen"))
        return;
    float factor = p->window_units_per_logical > 0.0f ? p->window_units_per_logical : 1.0f;
    int w = (int)(logical_width * factor), h = (int)(logical_height * factor);
    int ax = 0, ay = 0, aw = 0, ah = 0;
    bool have_area = forced_usable_bounds(&aw, &ah);
    if (!have_area) {
        SDL_Rect r;
        SDL_DisplayID display = SDL_GetDisplayForWindow(p->window);
        if (display && SDL_GetDisplayUsableBounds(display, &r)) {
            ax = r.x;
            ay = r.y;
            aw = r.w;
            ah = r.h;
            have_area = true;
        }
    }
    if (!have_area) {
        if (factor != 1.0f) {
            SDL_SetWindowSize(p->window, w, h);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        platform_refresh_metrics(p);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // 16 logical units on each side: 48 window units in all at a factor of 1.5.
    int margin = (int)(factor * 16) * 2;
    int avail_w = aw - margin - left - right, avail_h = ah - margin - top - bottom;
    if (avail_w <= 0 || avail_h <= 0 || (w <= avail_w && h <= avail_h)) {
        window_place_centered(p->window, ax, ay, aw, ah, w, h, top, left, bottom, right);
    } else {
        // Shrunk to the room before maximising, so the window has a fitting size to return to.
        window_place_centered(p->window, ax, ay, aw, ah, w < avail_w ? w : avail_w, h < avail_h ? h : avail_h, top,
                              left, bottom, right);
        SDL_MaximizeWindow(p->window);
    }
    // Window changes may be carried out later; without this wait the measurement could read the
    // old size.
    SDL_SyncWindow(p->window);
    platform_refresh_metrics(p);
}

int platform_open(launcher_platform *p, const char *title, int width, int height)
{
    if (!p)
        return 0;
    std::memset(p, 0, sizeof *p);
    boot_timing_mark("lumo:platform_open:begin");
    // SDL_MAIN_HANDLED leaves main to the program, so SDL must be told that start-up is done
    // before SDL_Init.
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    os_x11_ignore_vanished_windows();
    int v = SDL_GetVersion();
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v / 1000000, (v / 1000) % 1000, v % 1000,
                 SDL_GetRevision());
    // These are read when the window and context are created, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (std::getenv("ZOV_SCRIPT") && std::getenv("ZOV_TEST_HIDDEN"))
        flags |= SDL_WINDOW_HIDDEN;
    int w = width, h = height;
    platform_fit_usable_bounds(&w, &h);
    p->window = SDL_CreateWindow(title ? title : "Launcher", w, h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_owned();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_owned();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    platform_refresh_metrics(p);
    // Gets the size first asked for, not the fitted one, and reads it as logical units; the
    // measurement above supplies the factor.
    platform_fit_window(p, width, height);
    boot_timing_mark("lumo:platform_open:window+gl_ready");
    return 1;
}

void platform_close(launcher_platform *p)
{
    if (!p)
        return;
    if (p->gl_context)
        SDL_GL_DestroyContext(p->gl_context);
    if (p->window)
        SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    quit_sdl_if_owned();
}

void platform_swap(launcher_platform *p)
{
    if (p && p->window)
        SDL_GL_SwapWindow(p->window);
}

void platform_set_icon(launcher_platform *p, const char *path)
{
    if (!p || !p->window || !path || !*path)
        return;
    int w = 0, h = 0;
    unsigned char *pixels = image_load_rgba(path, &w, &h);
    if (!pixels)
        return;
    // The surface borrows the pixels without a copy, so it is destroyed before they are freed.
    SDL_Surface *surface = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, pixels, w * 4);
    if (surface) {
        SDL_SetWindowIcon(p->window, surface);
        SDL_DestroySurface(surface);
    }
    image_free(pixels);
}

} // extern "C"
