// The filmstrip picture: title, distance back, timeline, six thumbnails
// around the cursor and the button hints, on a 512 x 176 canvas.
#include "host/rewind/rewind_internal.h"

#include "host/osd/osd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kW = REWIND_FILMSTRIP_W, kH = REWIND_FILMSTRIP_H;
// Six thumbnails end at 12 + 5 * 78 + 72 = 474, inside the 512 columns, and at row 105, above the
// hint bar that starts at row 132.
constexpr int kThumbW = 72, kThumbH = 63, kThumbStep = 78, kThumbX = 12, kThumbY = 42;
constexpr size_t kPitch = kW * sizeof(uint32_t);

// Callers get a pointer to this one buffer, so the next draw overwrites the picture they hold.
uint32_t g_canvas[kW * kH];

} // namespace

// "-S.TS": seconds back to the cursor's snapshot, tenths rounded and
// carried into the seconds.
int rewind_distance_text(char *out, size_t size, int interval, int cursor)
{
    const float t = (float)(interval * cursor) / 60.0f;
    int whole = (int)t;
    int tenths = (int)((t - (float)whole) * 10.0f + 0.5f);
    // Interval 1 and cursor 59 give 0.983 s, whose tenths round to 10; without the carry the text
    // would read "-0.10S" instead of "-1.0S".
    if (tenths >= 10) {
        whole += 1;
        tenths = 0;
    }
    return std::snprintf(out, size, "-%d.%dS", whole, tenths);
}

extern "C" int snes_rewind_draw_filmstrip(const uint32_t **pixels, int *width, int *height)
{
    const rewind_globals &g = g_rewind;
    if (!g.open || !g.ring) {
        if (pixels)
            *pixels = nullptr;
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        return 0;
    }
    uint32_t *c = g_canvas;
    canvas_fill_rect(c, kW, kH, 0, 0, kW, kH, 0xE0101014u);
    canvas_draw_text(c, kW, kH, 12, 10, "REWIND", 0xFFFFD24Du, 2);

    char back[48];
    rewind_distance_text(back, sizeof back, g.interval, g.cursor);
    // Right-aligned to column 500 at 16 pixels a character: the five characters of "-0.7S" start
    // at 420.
    canvas_draw_text(c, kW, kH, 500 - 16 * (int)std::strlen(back), 10, back, 0xFFE2E5EBu, 2);

    canvas_fill_rect(c, kW, kH, 12, 30, 488, 4, 0xFF303030u);
    // A single snapshot would divide by zero. The bar is full at the newest snapshot and would
    // reach 0 at the oldest, where max keeps 2 pixels visible.
    if (g.count > 1)
        canvas_fill_rect(c, kW, kH, 12, 30, std::max(2, 488 - g.cursor * 488 / (g.count - 1)), 4, 0xFFE0E0E0u);

    canvas_fill_rect(c, kW, kH, 0, 132, kW, 44, 0xFF171B25u);
    canvas_draw_badge(c, kW, kH, 12, 145, 'A', 0xFF6BE06Bu);
    canvas_draw_text(c, kW, kH, 36, 150, "SELECT", 0xFFE2E5EBu, 1);
    canvas_draw_badge(c, kW, kH, 120, 145, 'B', 0xFFFF6B6Bu);
    canvas_draw_text(c, kW, kH, 144, 150, "BACK", 0xFFE2E5EBu, 1);

    // Six positions, the oldest of the window on the left. A ring shorter
    // than the window fills the positions it has from the left.
    int first = std::max(g.cursor - 3, 0);
    // Positions count back from the newest snapshot. With 60 held, cursor 10 shows 12 down to 7
    // and sits third from the left; cursor 59 would start at 56 and run past the end, so the
    // window moves to 59 down to 54.
    if (g.count < first + 6)
        first = g.count - 6;
    first = std::max(first, 0);
    const int shown = std::min(6, g.count);
    for (int j = 0; j < 6 && first + j < g.count; ++j) {
        const int back_by = first + shown - 1 - j;
        if (back_by < 0 || back_by >= g.count)
            continue;
        const int x = kThumbStep * j + kThumbX;
        // The test above keeps back_by within 0..count - 1, so the index is never -1 here.
        const rewind_slot &slot = g.ring[rewind_slot_index(back_by)];
        if (slot.has_thumbnail)
            canvas_blit_scaled(c, kPitch, kW, kH, slot.thumbnail, REWIND_THUMB_W, REWIND_THUMB_H, x, kThumbY, kThumbW,
                               kThumbH);
        else
            canvas_fill_rect(c, kW, kH, x, kThumbY, kThumbW, kThumbH, 0xFF202028u);
        if (back_by == g.cursor)
            canvas_draw_frame(c, kW, kH, x - 1, kThumbY - 1, kThumbW + 2, kThumbH + 2, 0xFFFFFFFFu, 2);
        else
            canvas_draw_outline(c, kW, kH, x - 1, kThumbY - 1, kThumbW + 2, kThumbH + 2, 0xFF404048u);
    }

    if (pixels)
        *pixels = g_canvas;
    if (width)
        *width = kW;
    if (height)
        *height = kH;
    return 1;
}
