// The on-screen display: the counter and toast panel in the top-left corner
// and the volume bar at the right edge. Pictures are cached and redrawn only
// when their text, size or level changed, at the moment they are asked for.
#include "host/osd/osd_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Turns toasts, frame ticks and volume changes into two cached pictures, all held in the single
// state g. The setters store text or a level, set a deadline and mark a picture dirty; frame ticks
// feed a ring of rates from which the counter text is built. The getters do the rest when asked:
// they expire what is past its deadline, redraw what is dirty and hand out pointers into g.
// osd_compose calls both getters and blits what they return.
constexpr int kRing = 64;
constexpr uint32_t kPanelColour = 0xFF202020u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint64_t steady_ns()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return (uint64_t)duration_cast<nanoseconds>(steady_clock::now() - start).count();
}
uint64_t default_ms() { return steady_ns() / 1000000u; }
uint64_t default_counter() { return steady_ns(); }
// Must stay one second in the unit of default_counter, which counts nanoseconds.
uint64_t default_frequency() { return 1000000000u; }

// All bytes zero is the start-up state, and osd_reset relies on that, so a new field must accept
// zero as its default and stay plain data.
struct osd_state {
    char toast[OSD_TEXT_MAX + 1];
    bool toast_active;
    uint64_t toast_deadline;
    char counter[OSD_TEXT_MAX + 1];
    bool counter_shown;
    bool fps_visible, turbo;
    float ring[kRing];
    // The next slot to overwrite; until the ring has filled once it is also the number of samples
    // taken.
    int ring_index;
    bool ring_filled;
    // The sum of the ring divided by 64, with unused slots counting as zero.
    double mean;
    bool has_reading;
    uint64_t last_reading;
    // Rows are packed at panel_w, not at the maximum width.
    uint32_t panel[OSD_PANEL_MAX_W * OSD_PANEL_MAX_H];
    int panel_w, panel_h;
    bool panel_dirty;
    int volume;
    bool volume_showing;
    uint64_t volume_deadline;
    // volume_drawn covers the first showing: the level starts at 0, so showing 0 marks nothing
    // dirty although no picture exists yet.
    bool volume_dirty, volume_drawn;
    uint32_t volume_picture[OSD_VOLUME_W * OSD_VOLUME_H];
};

osd_state g;
uint64_t (*g_ms)(void) = default_ms;
uint64_t (*g_counter)(void) = default_counter;
uint64_t (*g_frequency)(void) = default_frequency;

// dst must hold OSD_TEXT_MAX + 1 bytes and must not overlap src; longer text is cut. The "%s"
// keeps percent signs in the text literal.
void copy_text(char *dst, const char *src)
{
    std::snprintf(dst, OSD_TEXT_MAX + 1, "%s", src);
}

void refresh_counter()
{
    char text[OSD_TEXT_MAX + 1];
    int rate = (int)(osd_fps_rate() + 0.5);
    if (g.fps_visible && g.turbo)
        std::snprintf(text, sizeof text, "%d FPS  TURBO", rate);
    else if (g.fps_visible)
        std::snprintf(text, sizeof text, "%d FPS", rate);
    else if (g.turbo)
        std::snprintf(text, sizeof text, "TURBO");
    else
        text[0] = 0;
    // Runs on each tick while the rate is visible, but only a changed text dirties the panel:
    // going from 59.6 to 60.2 keeps "60 FPS".
    if (std::strcmp(text, g.counter) == 0)
        return;
    copy_text(g.counter, text);
    g.counter_shown = text[0] != 0;
    g.panel_dirty = true;
}

void reset_ring()
{
    std::fill(std::begin(g.ring), std::end(g.ring), 0.0f);
    g.ring_index = 0;
    g.ring_filled = false;
    g.mean = 0;
    g.has_reading = false;
    g.last_reading = 0;
}

void redraw_panel()
{
    size_t longest = std::max(g.counter_shown ? std::strlen(g.counter) : 0, g.toast_active ? std::strlen(g.toast) : 0);
    // At scale 2 a character is 16 pixels wide, with a 4-pixel margin on both sides: "60 FPS"
    // gives 6 * 16 + 8 = 104.
    int w = (int)std::min<size_t>(longest, 64) * 16 + 8;
    g.panel_w = std::clamp(w, 1, OSD_PANEL_MAX_W);
    bool both = g.counter_shown && g.toast_active;
    g.panel_h = both ? 42 : 24;
    canvas_fill_rect(g.panel, g.panel_w, g.panel_h, 0, 0, g.panel_w, g.panel_h, kPanelColour);
    if (both) {
        osd_draw_text(g.panel, g.panel_w, g.panel_h, 4, 4, g.counter, kWhite, 2);
        osd_draw_text(g.panel, g.panel_w, g.panel_h, 4, 22, g.toast, kWhite, 2);
    } else {
        osd_draw_text(g.panel, g.panel_w, g.panel_h, 4, 4, g.counter_shown ? g.counter : g.toast, kWhite, 2);
    }
    g.panel_dirty = false;
}

void redraw_volume()
{
    uint32_t *p = g.volume_picture;
    const int w = OSD_VOLUME_W, h = OSD_VOLUME_H;
    canvas_fill_rect(p, w, h, 0, 0, w, h, 0xC0202020u);
    canvas_fill_rect(p, w, h, 22, 4, 16, 128, 0xFF505050u);
    // The level is rounded to 64 steps of 2 pixels, growing up from row 132. Volume 50 gives n =
    // 32, a fill 64 pixels high whose top meets the middle tick at row 68.
    int n = (g.volume * 64 + 50) / 100;
    canvas_fill_rect(p, w, h, 22, 132 - 2 * n, 16, 2 * n, kWhite);
    for (int row : {36, 68, 100}) {
        canvas_fill_rect(p, w, h, 20, row, 2, 2, 0xFFC0C0C0u);
        canvas_fill_rect(p, w, h, 38, row, 2, 2, 0xFFC0C0C0u);
    }
    char text[8];
    int len = std::snprintf(text, sizeof text, "%d%%", g.volume);
    // Centres the text on column 30, at 8 pixels of half-width per character; "100%" starts at -2
    // and loses its outer columns to clipping.
    osd_draw_text(p, w, h, 30 - 8 * len, 138, text, kWhite, 2);
    g.volume_dirty = false;
    g.volume_drawn = true;
}

bool passed(uint64_t deadline) { return g_ms() >= deadline; }

} // namespace

extern "C" void osd_set_clocks(uint64_t (*ms)(void), uint64_t (*counter)(void), uint64_t (*frequency)(void))
{
    g_ms = ms ? ms : default_ms;
    g_counter = counter ? counter : default_counter;
    g_frequency = frequency ? frequency : default_frequency;
}

extern "C" void osd_reset(void)
{
    // The clock pointers live outside g, so installed clocks survive a reset.
    std::memset(&g, 0, sizeof g);
}

extern "C" void osd_toast(const char *text, int ms)
{
    if (!text || !*text)
        return;
    copy_text(g.toast, text);
    g.toast_active = true;
    g.toast_deadline = g_ms() + (uint64_t)(ms < 1 ? 2000 : ms);
    g.panel_dirty = true;
}

namespace {
void toast_slot(const char *format, int slot)
{
    char text[OSD_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, format, slot);
    osd_toast(text, 2000);
}
} // namespace

extern "C" void osd_toast_slot_empty(int slot) { toast_slot("Slot %d empty", slot); }
extern "C" void osd_toast_slot_loaded(int slot) { toast_slot("Slot %d loaded", slot); }
extern "C" void osd_toast_slot_saved(int slot) { toast_slot("Slot %d saved", slot); }

extern "C" void osd_show_volume(int volume)
{
    volume = std::clamp(volume, 0, 100);
    // Showing the same level again only extends the deadline and reuses the picture.
    if (volume != g.volume)
        g.volume_dirty = true;
    g.volume = volume;
    g.volume_showing = true;
    g.volume_deadline = g_ms() + 1500;
}

extern "C" void osd_set_fps_visible(int on)
{
    bool v = on != 0;
    if (v == g.fps_visible)
        return;
    g.fps_visible = v;
    // Comes before refresh_counter, so a newly shown counter starts at "0 FPS" instead of an old
    // rate.
    if (v)
        reset_ring();
    refresh_counter();
}

extern "C" void osd_toggle_fps(void) { osd_set_fps_visible(!g.fps_visible); }
extern "C" int osd_fps_visible(void) { return g.fps_visible ? 1 : 0; }

extern "C" void osd_set_turbo(int on)
{
    bool v = on != 0;
    if (v == g.turbo)
        return;
    g.turbo = v;
    refresh_counter();
}

extern "C" double osd_fps_rate(void)
{
    if (g.ring_filled)
        return g.mean;
    if (g.ring_index == 0)
        return 0.0;
    // Undoes the division by the full ring size: 16 samples of 60 leave a mean of 15, and 15 * 64
    // / 16 is 60.
    return g.mean * kRing / g.ring_index;
}

extern "C" void osd_fps_tick(void)
{
    uint64_t now = g_counter();
    uint64_t frequency = g_frequency();
    // The first tick only stores a starting point, and two equal readings are skipped because
    // their difference is the divisor below.
    if (g.has_reading && frequency && now != g.last_reading) {
        float sample = (float)((double)frequency / (double)(now - g.last_reading));
        // Replaces the slot's old share of the mean, so it must run before the slot is
        // overwritten.
        g.mean += ((double)sample - g.ring[g.ring_index]) / kRing;
        g.ring[g.ring_index] = sample;
        g.ring_index = (g.ring_index + 1) % kRing;
        if (g.ring_index == 0)
            g.ring_filled = true;
    }
    if (g.fps_visible)
        refresh_counter();
    g.last_reading = now;
    g.has_reading = true;
}

extern "C" const char *osd_counter_text(void) { return g.counter; }
extern "C" const char *osd_toast_text(void) { return g.toast; }

extern "C" int osd_panel_get(const uint32_t **pixels, int *width, int *height)
{
    *pixels = nullptr;
    *width = *height = 0;
    // Expiry happens only here, so osd_toast_text keeps returning the old text until the panel is
    // next asked for.
    if (g.toast_active && passed(g.toast_deadline)) {
        g.toast_active = false;
        g.toast[0] = 0;
        g.panel_dirty = true;
    }
    if (!g.toast_active && !g.counter_shown)
        return 0;
    if (g.panel_dirty)
        redraw_panel();
    *pixels = g.panel;
    *width = g.panel_w;
    *height = g.panel_h;
    return 1;
}

extern "C" int osd_volume_get(const uint32_t **pixels, int *width, int *height)
{
    *pixels = nullptr;
    *width = *height = 0;
    if (!g.volume_showing)
        return 0;
    if (passed(g.volume_deadline)) {
        g.volume_showing = false;
        return 0;
    }
    if (g.volume_dirty || !g.volume_drawn)
        redraw_volume();
    *pixels = g.volume_picture;
    *width = OSD_VOLUME_W;
    *height = OSD_VOLUME_H;
    return 1;
}

// The bar is blitted last and covers the panel where they overlap. On a 320x240 picture with
// divisor 2 it is 30x80 at 288, 80. A divisor that shrinks an element to zero width or height
// makes the blit draw nothing.
extern "C" void osd_compose(uint32_t *px, size_t pitch, int width, int height, int divisor, int separate_layer)
{
    if (!px || divisor < 1)
        return;
    const bool layer = separate_layer != 0;
    const uint32_t *p;
    int w, h;
    const int s = divisor;
    if (osd_panel_get(&p, &w, &h))
        canvas_blit_scaled_onto(px, pitch, width, height, p, w, h, 4 / s, 4 / s, w / s, h / s, layer);
    if (osd_volume_get(&p, &w, &h))
        canvas_blit_scaled_onto(px, pitch, width, height, p, w, h, width - 60 / s - 4 / s, (height - 160 / s) / 2,
                                60 / s, 160 / s, layer);
}
