// Picture geometry, the end-of-frame services, the composition of each
// presented picture, the diagnostic captures, the window's scale, placement
// and hit test, the renderer list and screenshots.
#include "host/desktop/game_run.h"
#include "base/services.h"
#include "core/snes.h"
#include "host/config/config.h"
#include "host/dump/dump.h"
#include "host/input/input.h"
#include "host/keybinds/keybinds.h"
#include "host/osd/osd.h"
#include "host/rewind/rewind.h"
#include "ppu/hdm7/hdm7.h"
#include "host/savestate/runahead.h"
#include "ppu/ppu.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Both limits are in bytes at four per pixel: staging holds 491520 pixels, and blending takes up
// to 192000, the size of the 800 * 240 frame buffer. The blend limit must stay the smaller one,
// because a blended picture is composed in staging.
constexpr size_t kStagingBytes = 0x1E0000;
constexpr size_t kBlendBytes = 768000;

// Everything the picture code keeps between frames. There is one instance, reached through pic(),
// and the members that start null are made only when first needed.
struct presentation {
    int last_drawable_w = 0, last_drawable_h = 0;
    int base_w = 256, base_h = 224;
    int margin = 0;
    int widescreen = 0;
    uint32_t ppu_flags = 0;
    int fb_pitch = 256 * 4;
    uint32_t frame_buffer[800 * 240] = {};
    // Owned here: made by host_configure_picture when HD Mode 7 first applies, and destroyed by
    // host_present_release.
    hdm7_plan *hd_plan = nullptr;
    uint32_t *hd_lines = nullptr; // one copy of the HD capture's lines
    size_t hd_lines_size = 0;     // in pixels
    int hd_active = 0;
    int converted = 0;
    uint32_t *staging = nullptr;
    // The last presented picture before overlays, packed at last_w * 4 bytes per row. It counts as
    // present only while last_w and last_h are positive.
    uint32_t *last_picture = nullptr;
    int last_w = 0, last_h = 0;
    frame_blend *blend = nullptr;
    // The frame count last fed to the blend, which lets host_present_frame tell a repeated present
    // from a new frame.
    uint32_t blend_frame = 0;
    host_renderer_row renderers[HOST_RENDERER_ROWS];
    const char *renderer_labels[HOST_RENDERER_ROWS];
    int renderer_count = 0;
    int64_t screenshot_ns = -1; // when the last request was made (SDL's clock)
    // diagnostics
    int screenshot_done = 0;
    int switches_read = 0;
    const char *screenshot_path = nullptr;
    long screenshot_frame = 1;
    const char *shot_dir = nullptr, *present_log = nullptr;
    long shot_from = 0, shot_to = 2147483647;
    FILE *log_file = nullptr;
    uint32_t present_index = 0;
};

presentation *g_pic;

// Builds the state on first use, so any entry point may be called first. Both buffers start
// zeroed, and failing to get either one is fatal.
presentation &pic()
{
    if (!g_pic) {
        g_pic = new presentation();
        g_pic->staging = static_cast<uint32_t *>(std::calloc(kStagingBytes, 1));
        g_pic->last_picture = static_cast<uint32_t *>(std::calloc(kStagingBytes, 1));
        if (!g_pic->staging || !g_pic->last_picture)
            host_fatal("out of memory for the picture buffers");
    }
    return *g_pic;
}

// The environment is read once, at the first present, and later changes to it have no effect.
void read_present_switches(presentation &p)
{
    if (p.switches_read)
        return;
    p.switches_read = 1;
    p.screenshot_path = host_getenv("SCREENSHOT");
    p.screenshot_frame = host_parse_number(host_getenv("SCREENSHOT_FRAME"), 1);
    p.shot_dir = host_getenv("SCREENSHOT_DIR");
    p.present_log = host_getenv("PRESENT_LOG");
    p.shot_from = host_parse_number(host_getenv("SCREENSHOT_FROM"), 0);
    p.shot_to = host_parse_number(host_getenv("SCREENSHOT_TO"), 2147483647);
}

// Runs when either a log path or a picture directory is set. Without a log path the table goes to
// presents.csv in the directory. One frame may fill several rows, since it can be presented more
// than once.
void present_log(presentation &p, const uint32_t *picture, int pitch, int w, int h)
{
    if (!p.shot_dir && !p.present_log)
        return;
    const long frame = (long)g_run.frame_count;
    // Both ends of the range are included.
    if (frame < p.shot_from || frame > p.shot_to)
        return;
    // A log that could not be opened is tried again at the next present in range.
    if (!p.log_file) {
        char path[1100];
        if (p.present_log)
            std::snprintf(path, sizeof path, "%s", p.present_log);
        else
            std::snprintf(path, sizeof path, "%s/presents.csv", p.shot_dir);
        p.log_file = std::fopen(path, "w");
        if (p.log_file)
            std::fputs("present,frame,alpha,crc32,luma\n", p.log_file);
    }
    if (p.log_file) {
        uint32_t crc = 0;
        double luma = 0;
        host_picture_digest(picture, pitch, w, h, &crc, &luma);
        std::fprintf(p.log_file, "%u,%u,%.4f,%08x,%.3f\n", p.present_index, g_run.frame_count, g_run.blend_factor,
                     crc, luma);
        // Flushed row by row so the rows written so far survive an abrupt end.
        std::fflush(p.log_file);
    }
    if (p.shot_dir) {
        char path[1100];
        std::snprintf(path, sizeof path, "%s/present_%06u.ppm", p.shot_dir, p.present_index);
        host_write_ppm(path, picture, pitch, w, h, g_run.frame_count, 0);
    }
    // Only presents inside the range are counted, so the first one logged is number 0 whatever its
    // frame.
    p.present_index++;
}

// Pitches are in bytes and may differ, while w is in pixels. Only w * 4 bytes of each row are
// written, so padding in the destination stays as it was.
void copy_rows(uint32_t *dst, int dst_pitch, const uint32_t *src, int src_pitch, int w, int h)
{
    for (int y = 0; y < h; ++y)
        std::memcpy(reinterpret_cast<uint8_t *>(dst) + (size_t)y * dst_pitch,
                    reinterpret_cast<const uint8_t *>(src) + (size_t)y * src_pitch, (size_t)w * 4);
}

// Falls back to fixed border sizes when there is no window or SDL cannot report them, so all four
// values are set either way.
void window_borders(int *top, int *left, int *bottom, int *right)
{
    if (!g_run.window || !SDL_GetWindowBordersSize(g_run.window, top, left, bottom, right)) {
        *top = 31;
        *left = 1;
        *bottom = 1;
        *right = 1;
    }
}

// The window size at scale 1, from the title if it supplies one. Otherwise the width is 5/4 of the
// base, with the + 2 rounding to nearest: 256 gives 320, and 398 gives 498 where plain division
// would give 497.
void scale_one_size(int *w1, int *h1)
{
    const vendrel_desktop_descriptor *d = g_run.desc;
    const int base = pic().base_w;
    *w1 = d && d->window_width ? d->window_width(base) : (base * 5 + 2) / 4;
    *h1 = d && d->window_height ? d->window_height() : 240;
}

} // namespace

extern "C" {

int host_base_width(void) { return pic().base_w; }
int host_base_height(void) { return pic().base_h; }
const uint32_t *host_frame_buffer(void) { return pic().frame_buffer; }
int host_frame_buffer_pitch(void) { return pic().fb_pitch; }

// Works out the picture size and hands it to the PPU and the HD plan. It runs at the end of each
// frame and again before each present, so a resized window or a changed setting takes hold without
// a separate call.
void host_configure_picture(void)
{
    presentation &p = pic();
    const vendrel_desktop_descriptor *d = g_run.desc;
    int dw = 0, dh = 0;
    if (g_run.ops.drawable_size)
        g_run.ops.drawable_size(&dw, &dh);
    // The presenter's size is preferred, then the window's, then the last good one. If none was
    // ever known, the title's picture_size gets 0 x 0.
    if ((dw < 1 || dh < 1) && g_run.window)
        SDL_GetWindowSizeInPixels(g_run.window, &dw, &dh);
    if (dw < 1 || dh < 1) {
        dw = p.last_drawable_w;
        dh = p.last_drawable_h;
    } else {
        p.last_drawable_w = dw;
        p.last_drawable_h = dh;
    }
    int w = d && d->base_width >= 1 ? d->base_width : 256;
    int h = d && d->base_height >= 1 ? d->base_height : 224;
    // The title receives the defaults in w and h and may replace them. The clamp comes afterwards,
    // so its limits also hold for the title's answer.
    if (d && d->picture_size)
        d->picture_size(dw, dh, &w, &h);
    const int widescreen_allowed = d && d->widescreen_allowed;
    host_picture_clamp(&w, &h, widescreen_allowed);
    p.base_w = w;
    p.base_h = h;
    // The margin is the extra width on each side of the 256 pixel picture: a width of 398 gives
    // (398 - 256) / 2 = 71.
    p.margin = widescreen_allowed ? (w - 256) / 2 : 0;
    p.widescreen = p.margin != 0;
    p.ppu_flags = (g_config.NoSpriteLimits ? 8u : 0u) | (g_config.NewRenderer ? 1u : 0u);
    p.fb_pitch = (widescreen_allowed ? w : 256) * 4;
    if (g_ppu) {
        // Flag 1 is forced on whenever there is a margin, even with NewRenderer off.
        ppu_set_output(g_ppu, p.frame_buffer, p.fb_pitch, p.ppu_flags | (p.margin ? 1u : 0u));
        ppu_set_widescreen_margin(g_ppu, p.margin);
    }
    // The built-in plan is used only with OpenGL output and only if the title has no capture of
    // its own.
    if (g_config.Mode7Enabled && !(d && d->hd_capture) && g_config.OutputMethod == 2) {
        if (!p.hd_plan)
            p.hd_plan = hdm7_plan_create();
        if (p.hd_plan) {
            hdm7_set_supersample(p.hd_plan, (int)g_config.Mode7Supersample);
            hdm7_attach(p.hd_plan, g_ppu, h);
        }
    } else if (p.hd_plan) {
        // The plan is detached but kept, so switching HD back on needs no new allocation.
        hdm7_attach(p.hd_plan, nullptr, h);
    }
}

// The order matters to the title's callbacks: geometry is settled first, frame_done runs before
// the draw, and the two picture callbacks get the frame buffer after it. Each callback is
// optional.
void host_frame_done(uint32_t frame)
{
    host_configure_picture();
    const vendrel_desktop_descriptor *d = g_run.desc;
    if (d && d->frame_done)
        d->frame_done(frame);
    const game_info *info = d ? d->game_info : nullptr;
    if (info && info->draw)
        info->draw();
    if (d && d->picture_done)
        d->picture_done(pic().frame_buffer, frame);
    if (d && d->picture_hook3)
        d->picture_hook3(pic().frame_buffer, frame);
}

// Converts the current frame buffer into the caller's memory, without overlays and at a fixed
// factor of 1.0. The capacity is in pixels, so 256x224 needs 57344. On failure it returns 0 and
// leaves width and height untouched.
int host_capture_frame(uint32_t *pixels, size_t capacity, int *width, int *height)
{
    presentation &p = pic();
    const vendrel_desktop_descriptor *d = g_run.desc;
    if (!d || !d->frame_convert || !pixels || capacity < (size_t)p.base_w * (size_t)p.base_h)
        return 0;
    if (!d->frame_convert(pixels, p.base_w * 4, p.frame_buffer, p.base_w, p.base_h, 1.0))
        return 0;
    if (width)
        *width = p.base_w;
    if (height)
        *height = p.base_h;
    return 1;
}

// Hands out the shared buffer itself, not a copy: the next host_present_frame may overwrite it,
// and the caller must not free it. With no picture kept, it gives null and zero sizes.
int host_last_picture(const uint32_t **pixels, int *width, int *height)
{
    const presentation &p = pic();
    const bool kept = p.last_w > 0 && p.last_h > 0;
    *pixels = kept ? p.last_picture : nullptr;
    *width = kept ? p.last_w : 0;
    *height = kept ? p.last_h : 0;
    return kept ? 1 : 0;
}

void host_compose_overlays(uint32_t *picture, int pitch, int width, int height, int scale)
{
    // The panel at (4 / scale, 4 / scale) and the volume bar at the right
    // edge, both at 1/scale of their size; the changed flag is cleared.
    osd_compose(picture, (size_t)pitch, width, height, scale < 1 ? 1 : scale, 0);
}

// Fills one picture from the frame buffer, blends it, keeps a copy, adds the overlays, feeds the
// captures and presents it. The copy comes before the overlays and the captures after them, so a
// frozen picture has no panel baked in while dumps and screenshots do.
void host_present_frame(void)
{
    presentation &p = pic();
    read_present_switches(p);
    host_configure_picture();
    const int w = p.base_w, h = p.base_h;
    double t = run_stage_begin();
    uint32_t *surface = nullptr;
    int surface_pitch = 0;
    if (g_run.ops.begin_frame)
        g_run.ops.begin_frame(w, h, &surface, &surface_pitch);
    run_stage_end(HOST_STAGE_ACQUIRE, t);
    // With no surface, present is still called, but nothing is converted, captured or timed, and
    // the last kept picture stays.
    if (!surface) {
        if (g_run.ops.present)
            g_run.ops.present();
        return;
    }
    const size_t bytes = (size_t)w * (size_t)h * 4;
    const bool blending = g_config.FrameBlend && p.blend && bytes <= kBlendBytes;
    // A picture that fits is composed in staging with a tight pitch and copied to the surface at
    // the end. A larger one is composed straight on the surface with the surface's pitch, and is
    // not kept for host_last_picture.
    const bool staged = blending || bytes <= kStagingBytes;
    uint32_t *target = staged ? p.staging : surface;
    const int pitch = staged ? w * 4 : surface_pitch;

    t = run_stage_begin();
    const vendrel_desktop_descriptor *d = g_run.desc;
    p.converted = 0;
    // The title's converter goes first. If it is absent or returns 0, frame_bmp_dump gets the same
    // target and frame buffer.
    if (d && d->frame_convert && d->frame_convert(target, pitch, p.frame_buffer, w, h, g_run.blend_factor))
        p.converted = 1;
    // One less than the counter, held at 0 so that a counter of 0 does not wrap round.
    const uint32_t dump_frame = snes_frame_counter() ? snes_frame_counter() - 1 : 0;
    if (!p.converted)
        frame_bmp_dump(target, pitch, p.frame_buffer, p.fb_pitch, w, h, dump_frame);
    if (blending) {
        // Each game frame enters the blend once. If frame 120 is presented twice, the first
        // present applies it and the second only repeats the result, so extra presents do not
        // shift the mix.
        if (p.blend_frame == g_run.frame_count) {
            frame_blend_repeat(p.blend, target, w, h, pitch);
        } else {
            frame_blend_apply(p.blend, target, w, h, pitch);
            p.blend_frame = g_run.frame_count;
        }
    }
    if (bytes <= kStagingBytes) {
        copy_rows(p.last_picture, w * 4, target, pitch, w, h);
        p.last_w = w;
        p.last_h = h;
    }
    p.hd_active = 0;
    const hdm7_capture *hd_capture = nullptr;
    if (g_config.Mode7Enabled && !blending) {
        // The title's own capture comes first. The plan's capture is used only when the picture
        // was not made by frame_convert.
        if (d && d->hd_capture)
            hd_capture = static_cast<const hdm7_capture *>(d->hd_capture());
        else if (!p.converted && p.hd_plan)
            hd_capture = hdm7_completed_capture(p.hd_plan);
        hdm7_capture_summary summary;
        // The capture must match the picture exactly in width and lines, so one left from before a
        // size change is ignored.
        if (hd_capture && hdm7_capture_summarize(hd_capture, &summary) && (int)summary.span_width == w &&
            (int)summary.line_count == h && w <= HDM7_MAX_SPAN) {
            const size_t need = (size_t)w * (size_t)h;
            // The buffer only grows. If realloc fails, the old block and its size stay valid, and
            // the check below leaves HD off for this present.
            if (need > p.hd_lines_size) {
                auto *grown = static_cast<uint32_t *>(std::realloc(p.hd_lines, need * sizeof(uint32_t)));
                if (grown) {
                    p.hd_lines = grown;
                    p.hd_lines_size = need;
                }
            }
            if (need <= p.hd_lines_size) {
                // The renderer draws this plane over its Mode 7 pixels as
                // premultiplied colour: it starts transparent, and only the
                // overlays blended in below show.
                std::memset(p.hd_lines, 0, need * sizeof(uint32_t));
                p.hd_active = 1;
            }
        }
    }
    host_compose_overlays(target, pitch, w, h, 2);
    if (p.hd_active) // the overlays also reach the HD lines, blended by their alpha
        osd_compose(p.hd_lines, (size_t)w * 4, w, h, 2, 1);
    run_stage_end(HOST_STAGE_COMPOSE, t);
    // The GL side is given pointers, not pixels, and this has to come before present draws with
    // them.
    if (g_config.OutputMethod == 2 && p.hd_active)
        gl_video_set_hd_source(hd_capture, p.hd_lines, w * 4);
    p.hd_active = 0;

    framedump_bmp(dump_frame, target, pitch, w, h);
    framedump_video(dump_frame, g_ppu);
    // Taken once, at the first present on or after the wanted frame, since that exact frame may
    // not be presented. The flag is set before writing, so a failed write is not retried.
    if (p.screenshot_path && !p.screenshot_done && (long)g_run.frame_count >= p.screenshot_frame) {
        p.screenshot_done = 1;
        host_write_ppm(p.screenshot_path, target, pitch, w, h, g_run.frame_count, 1);
    }
    present_log(p, target, pitch, w, h);

    t = run_stage_begin();
    // Without staging the picture is already on the surface.
    if (staged)
        copy_rows(surface, surface_pitch, target, pitch, w, h);
    if (g_run.ops.present)
        g_run.ops.present();
    run_stage_end(HOST_STAGE_PRESENT, t);
    // Recording stops once the rows are full, and earlier rows are not overwritten.
    if (g_run.profiling_active && g_run.frame_timing && g_run.timing_rows && g_run.timing_count < HOST_TIMING_ROWS) {
        host_timing_row &row = g_run.timing_rows[g_run.timing_count++];
        row.frame = g_run.frame_count;
        row.present_time = host_seconds();
        row.guest_periods = g_run.row_guest_periods;
        std::memcpy(row.stage, g_run.row_stage, sizeof row.stage);
        // Cleared after the copy so the next row adds up its stage times from zero.
        std::memset(g_run.row_stage, 0, sizeof g_run.row_stage);
    }
}

// History and frame mark are dropped together. With the old mark left in place, another present of
// the same frame would repeat from an empty history instead of applying the frame.
void host_frame_blend_clear(void)
{
    presentation &p = pic();
    if (p.blend) {
        frame_blend_reset(p.blend);
        p.blend_frame = 0;
    }
}

// Brings the blend in line with the setting. host_present_frame needs both the setting and the
// blend object, so turning the setting on does nothing until this has run. Turning it off resets
// the history but keeps the memory.
void host_update_frame_blend(void)
{
    presentation &p = pic();
    if (g_config.FrameBlend) {
        if (!p.blend)
            p.blend = frame_blend_create();
        if (p.blend) {
            frame_blend_reset(p.blend);
            p.blend_frame = 0;
            host_log("frame blending on ([Graphics] FrameBlend)");
        } else {
            std::fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
            // The setting itself is switched off, so the rest of the program sees that blending is
            // not running.
            g_config.FrameBlend = 0;
        }
    } else if (p.blend) {
        frame_blend_reset(p.blend);
        p.blend_frame = 0;
    }
}

// Changes the window by whole multiples of its scale 1 size. A step of 0 fits the current scale to
// the display again, which is how host_apply_settings uses it. Fullscreen, minimized and maximized
// windows are left alone.
void host_window_scale_step(int step)
{
    SDL_Window *win = g_run.window;
    if (!win)
        return;
    const SDL_WindowFlags flags = SDL_GetWindowFlags(win);
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))
        return;
    int w1 = 320, h1 = 240;
    scale_one_size(&w1, &h1);
    int limit = 10;
    SDL_Rect area = {};
    int top = 31, left = 1, bottom = 1, right = 1;
    const SDL_DisplayID display = SDL_GetDisplayForWindow(win);
    // When the display's usable area is unknown, the limit stays at 10 and the window is centred
    // instead of placed.
    const bool known = display && SDL_GetDisplayUsableBounds(display, &area);
    if (known) {
        window_borders(&top, &left, &bottom, &right);
        limit = host_window_scale_limit(area.w, area.h, top, left, bottom, right, w1, h1);
    }
    int scale = g_run.window_scale + step;
    if (scale > limit)
        scale = limit;
    // The lower bound is applied last, so a display too small for even scale 1 still gets scale 1.
    // With a 320x240 base, scale 3 and a limit of 3, a step of 1 stays at 960x720.
    if (scale < 1)
        scale = 1;
    g_run.window_scale = scale;
    const int ww = w1 * scale, wh = h1 * scale;
    SDL_SetWindowSize(win, ww, wh);
    if (known) {
        float mx = 0, my = 0;
        SDL_GetGlobalMouseState(&mx, &my);
        int x = 0, y = 0;
        host_window_place(area.x, area.y, area.w, area.h, top, left, bottom, right, ww, wh, (int)mx, (int)my, &x,
                          &y);
        SDL_SetWindowPosition(win, x, y);
    } else {
        SDL_SetWindowPosition(win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

// Compares a snapshot of the old settings with g_config, which must already hold the new ones.
// Costly work is done only for values that changed, while vsync and key bindings are applied again
// on each call.
void host_apply_settings(const void *previous_settings)
{
    const config_settings *prev = static_cast<const config_settings *>(previous_settings);
    if (!prev || !g_run.window)
        return;
    if (prev->Fullscreen != g_config.Fullscreen) {
        SDL_SetWindowFullscreen(g_run.window, g_config.Fullscreen != 0);
        if (g_config.Fullscreen)
            SDL_HideCursor();
        else
            SDL_ShowCursor();
    }
    // An explicit window width or height turns off resizing by scale.
    const bool auto_size = g_config.WindowWidth == 0 && g_config.WindowHeight == 0;
    if (auto_size && !g_config.Fullscreen &&
        (prev->WindowScale != g_config.WindowScale || prev->DisplayAspect != g_config.DisplayAspect ||
         prev->Fullscreen != g_config.Fullscreen)) {
        // A WindowScale of 0 keeps the current scale. Others are capped at 10 here, and the step
        // of 0 then trims them to what the display can hold.
        if (g_config.WindowScale)
            g_run.window_scale = g_config.WindowScale > 10 ? 10 : g_config.WindowScale;
        host_window_scale_step(0);
    }
    const int vsync = host_vsync_mode();
    gl_video_set_swap_interval(vsync);
    if (g_run.ops.refresh)
        g_run.ops.refresh(vsync);
    if (prev->FrameBlend != g_config.FrameBlend)
        host_update_frame_blend();
    if (prev->RunAhead != g_config.RunAhead)
        runahead_set_frames(g_config.RunAhead);
    if (g_run.desc && g_run.desc->rewind_support &&
        (prev->RewindEnabled != g_config.RewindEnabled || prev->RewindDepth != g_config.RewindDepth ||
         prev->RewindInterval != g_config.RewindInterval)) {
        // The new values are set before the rewind is torn down and started again, so the start
        // finds them in place.
        snes_rewind_configure(g_config.RewindEnabled, g_config.RewindDepth, g_config.RewindInterval);
        snes_rewind_free();
        snes_rewind_init();
    }
    host_keybinds_reload();
    // A pad picked for a player whose source stayed is a change too.
    bool reopen = !host_pads_as_chosen();
    for (int i = 0; i < 8; ++i)
        if (prev->Source[i] != g_config.Source[i] || prev->EnableGamepad[i] != g_config.EnableGamepad[i])
            reopen = true;
    if (reopen)
        host_reopen_gamepads();
}

// Gathers what host_hit_test_at needs at the moment of the call. The point and SDL_GetWindowSize
// both use window coordinates, so the size in pixels would not match on a scaled display.
SDL_HitTestResult window_hit_test(SDL_Window *window, const SDL_Point *point, void *)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    const bool ctrl = (SDL_GetModState() & SDL_KMOD_CTRL) != 0;
    return (SDL_HitTestResult)host_hit_test_at(point->x, point->y, w, h, fullscreen, ctrl);
}

// Builds the list on first use and returns at once afterwards. The functions that read the list
// call this first, so no start-up order is needed.
void host_renderer_list_init(void)
{
    presentation &p = pic();
    if (p.renderer_count)
        return;
    const char *drivers[32];
    int n = SDL_GetNumRenderDrivers();
    // The local array holds 32 names, and further drivers are left out.
    if (n > 32)
        n = 32;
    for (int i = 0; i < n; ++i)
        drivers[i] = SDL_GetRenderDriver(i);
    p.renderer_count = host_renderer_list_build(p.renderers, drivers, n < 0 ? 0 : n);
    for (int i = 0; i < p.renderer_count; ++i)
        p.renderer_labels[i] = p.renderers[i].label;
}

const char *const *host_renderer_labels(int *count)
{
    host_renderer_list_init();
    if (count)
        *count = pic().renderer_count;
    return pic().renderer_labels;
}

// Turns the settings into a row of the list. A named renderer wins. Without one, OutputMethod
// decides: 2 gives opengl, 1 gives software and anything else auto. Row 0 is the answer when
// nothing matches.
int host_renderer_index(void)
{
    host_renderer_list_init();
    presentation &p = pic();
    char id[32];
    if (g_config.Renderer[0])
        std::snprintf(id, sizeof id, "%s", g_config.Renderer);
    else
        std::snprintf(id, sizeof id, "%s",
                      g_config.OutputMethod == 2 ? "opengl" : g_config.OutputMethod == 1 ? "software" : "auto");
    // Asked before any game run too (the start-up's presenter choice, the
    // launcher's row): the title's descriptor, not the run's copy of it.
    const vendrel_desktop_descriptor *d = host_descriptor();
    // A configured shader overrides any other choice, but only for a title that supports shaders.
    // The stored setting is not changed.
    if (d && d->shader_support && g_config.Shader && *g_config.Shader && std::strcmp(id, "opengl")) {
        host_log("renderer '%s' -> opengl: shader '%s' needs OpenGL", id, g_config.Shader);
        std::snprintf(id, sizeof id, "opengl");
    }
    for (int i = 0; i < p.renderer_count; ++i)
        if (!std::strcmp(p.renderers[i].id, id))
            return i;
    if (std::strcmp(id, "auto"))
        std::fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", id);
    return 0;
}

// Sets Renderer and OutputMethod together, because other code here looks only at OutputMethod. A
// row outside the list counts as row 0.
void host_renderer_select(int row)
{
    host_renderer_list_init();
    presentation &p = pic();
    if (row < 0 || row >= p.renderer_count)
        row = 0;
    const char *id = p.renderers[row].id;
    std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "%s", id);
    if (!std::strcmp(id, "opengl")) {
        g_config.OutputMethod = 2;
    } else if (!std::strcmp(id, "software")) {
        g_config.OutputMethod = 1;
    } else if (!std::strcmp(id, "auto")) {
        // HD Mode 7 needs OutputMethod 2 in host_configure_picture, so auto picks it when that
        // feature is on.
        g_config.OutputMethod = g_config.Mode7Enabled ? 2 : 0;
    } else {
        g_config.OutputMethod = 0;
        // SDL reads this hint when a renderer is created, so it has no effect on one that already
        // exists.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
        host_log("renderer request: %s ([Graphics] Renderer)", id);
    }
}

void host_request_screenshot(void)
{
    presentation &p = pic();
    // A key press counts from when it happened: a loop held up by the
    // first picture's read-back must not let a quick second press through.
    const uint64_t event_ns = host_input_event_time();
    const int64_t now = (int64_t)(event_ns ? event_ns : SDL_GetTicksNS());
    // Requests within half a second of the last accepted one are dropped, and -1 means there was
    // none yet. Dropped ones do not move the mark: after a press at 1.0 s, one at 1.3 s is ignored
    // and one at 1.6 s passes.
    if (p.screenshot_ns >= 0 && now - p.screenshot_ns < 500000000)
        return;
    p.screenshot_ns = now;
    if (g_config.OutputMethod == 2)
        gl_video_request_screenshot();
    else
        std::fprintf(stderr, "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
                             "limitation).\n");
}

void host_hd_plan_clear(void)
{
    if (pic().hd_plan)
        hdm7_plan_clear(pic().hd_plan);
}

// The pointer is cleared, so later presents run without blending until host_update_frame_blend
// makes a new one.
void host_frame_blend_release(void)
{
    presentation &p = pic();
    frame_blend_destroy(p.blend);
    p.blend = nullptr;
}

// Frees only the HD parts. The staging buffer and the last picture stay, so host_last_picture
// still works. The size goes back to 0 with the pointer, which makes the next HD present allocate
// again.
void host_present_release(void)
{
    presentation &p = pic();
    if (p.hd_plan)
        hdm7_plan_destroy(p.hd_plan);
    p.hd_plan = nullptr;
    std::free(p.hd_lines);
    p.hd_lines = nullptr;
    p.hd_lines_size = 0;
}

// Falls back to 60 when there is no window, no mode, or a mode that reports no refresh rate.
double host_display_hz(void)
{
    if (!g_run.window)
        return 60.0;
    const SDL_DisplayMode *mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(g_run.window));
    return (mode && mode->refresh_rate > 0) ? (double)mode->refresh_rate : 60.0;
}

// A result of 0.0 means the title states no rate. Negative answers are folded into it.
double host_game_rate(double display_rate)
{
    const vendrel_desktop_descriptor *d = g_run.desc;
    if (!d || !d->rate_query)
        return 0.0;
    const double r = d->rate_query(display_rate);
    return r > 0 ? r : 0.0;
}

int host_vsync_mode(void)
{
    return host_vsync_mode_for(host_game_rate(0.0), g_config.DisableFrameDelay, g_config.VSync);
}

} // extern "C"
