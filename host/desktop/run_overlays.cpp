// The pumps that keep a frozen overlay alive: its events (pads first, keys
// to the overlay's handler, a quit) and one drawn frame per pump, the frozen
// picture at twice its size with the browser or the filmstrip over it, and
// each overlay's picture dumped once per run when asked.
#include "host/desktop/game_run.h"
#include "base/services.h"
#include "host/config/config.h"
#include "host/desktop/desktop.h"
#include "host/osd/osd.h"
#include "host/input/input.h"
#include "host/rewind/rewind.h"
#include "host/statemenu/statemenu.h"

#include <cstdio>
#include <cstring>

namespace {

// kKinds counts the kinds before it and sizes g_dumped, so a new overlay goes ahead of it.
enum overlay_kind { kBrowser, kFilmstrip, kKinds };

bool g_dumped[kKinds];

} // namespace

extern "C" {

// Drains the whole SDL queue once per call. host_event sees each event first, and what it takes
// never reaches the switch below. A quit only clears *running, and the events behind it are still
// handled.
void host_overlay_event_pump(int *running, void (*key_handler)(uint32_t key, int repeat))
{
    SDL_Event ev;
    desktop_stop_signal_as_quit();
    while (SDL_PollEvent(&ev)) {
        if (host_event(&ev))
            continue;
        switch (ev.type) {
        case SDL_EVENT_QUIT:
            *running = 0;
            break;
        case SDL_EVENT_KEY_DOWN: {
            const int action = host_key_action(ev.key.key, ev.key.mod, 1);
            // Key presses run actions 1 to 12 only while the handler is statemenu_key, and the
            // action runs before the handler sees the key.
            if (key_handler == statemenu_key && action >= 1 && action <= 12)
                host_run_action(action, 1);
            if (key_handler)
                key_handler(ev.key.key, ev.key.repeat ? 1 : 0);
            break;
        }
        case SDL_EVENT_KEY_UP: {
            const int action = host_key_action(ev.key.key, ev.key.mod, 0);
            // Releases run whichever handler is set, so an action pressed before the overlay
            // opened still gets its release.
            if (action)
                host_run_action(action, 0);
            break;
        }
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            host_keys_let_go();
            break;
        default:
            break;
        }
    }
}

// The browser's picture wins over the filmstrip. With neither, the frozen picture is still drawn
// and presented alone.
void host_overlay_frame_pump(void)
{
    const uint32_t *overlay = nullptr;
    int ow = 0, oh = 0;
    overlay_kind kind = kBrowser;
    if (!statemenu_picture(&overlay, &ow, &oh)) {
        kind = kFilmstrip;
        if (!snes_rewind_draw_filmstrip(&overlay, &ow, &oh))
            overlay = nullptr;
    }
    const uint32_t *frozen = nullptr;
    int fw = 0, fh = 0;
    host_last_picture(&frozen, &fw, &fh);
    // A 256x224 frozen picture asks for a 512x448 surface. Before a picture has been kept, the
    // base size stands in and the surface is blacked out.
    const int w = 2 * (frozen ? fw : host_base_width());
    const int h = 2 * (frozen ? fh : host_base_height());

    uint32_t *surface = nullptr;
    int pitch = 0;
    if (g_run.ops.begin_frame)
        g_run.ops.begin_frame(w, h, &surface, &pitch);
    if (surface) {
        if (frozen) {
            canvas_scale_copy(surface, (size_t)pitch, w, h, frozen, fw, fh, (size_t)fw * 4);
        } else {
            // Rows are cleared one at a time because the pitch may be wider than w * 4 bytes.
            for (int y = 0; y < h; ++y)
                std::memset(reinterpret_cast<uint8_t *>(surface) + (size_t)y * pitch, 0, (size_t)w * 4);
        }
        if (overlay && kind == kBrowser) {
            canvas_blit_fit(surface, (size_t)pitch, w, h, overlay, ow, oh);
        } else if (overlay) {
            // The strip sits on the bottom edge at its own height. One taller than the surface is
            // squeezed into a third: with h = 448 it gets 149 rows, starting at row 299.
            const int strip_h = oh <= h ? oh : h / 3;
            canvas_blit_scaled(surface, (size_t)pitch, w, h, overlay, ow, oh, 0, h - strip_h, w, strip_h);
        }
        host_compose_overlays(surface, pitch, w, h, w < 512 ? 2 : 1);

        const char *path = host_getenv(kind == kBrowser ? "OVERLAY_DUMP" : "REWIND_DUMP");
        if (path && *path && overlay && !g_dumped[kind]) {
            // One attempt per overlay and run; a failed one has logged why.
            g_dumped[kind] = true;
            if (host_write_ppm(path, surface, pitch, w, h, g_run.frame_count, 0))
                std::fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h,
                             kind == kBrowser ? "save-state browser" : "rewind filmstrip");
        }
    }
    if (g_run.ops.present)
        g_run.ops.present();
}

uint32_t host_overlay_pad1_buttons(void)
{
    // These are current states, not events, so SDL's keyboard array is only as fresh as the last
    // event pump. The mask keeps the low twelve bits.
    const uint32_t bits = (uint32_t)host_pad_stick_dpad(1) | host_gamepad_word(1) |
                          host_keyboard_pad(SDL_GetKeyboardState(nullptr), 1);
    return bits & 0xFFFu;
}

void host_overlay_enter(void)
{
    // g_run.paused is left alone, so host_overlay_leave can tell whether the game was already
    // paused.
    g_run.overlay_open = 1;
    host_audio_pause(1);
}

void host_overlay_leave(uint32_t held)
{
    g_run.overlay_open = 0;
    // The audio is reset before it may resume, and it stays paused if the game itself is paused.
    host_audio_reset();
    if (!g_run.paused)
        host_audio_pause(0);
    host_input_hold_over(held);
}

} // extern "C"
