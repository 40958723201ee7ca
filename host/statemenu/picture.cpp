// The browser's 512 x 448 picture: header, three rows of entries with their
// thumbnails and dates, the footer with the buttons and the status text.
#include "host/statemenu/statemenu_internal.h"

#include "host/osd/osd.h"
#include "host/savestate/savestate.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <sys/stat.h>

using namespace vendrel::statemenu;

namespace {

// Paints the open browser into g.picture and hands that same buffer out without copying it, so a
// later repaint overwrites what the caller holds. statemenu_picture repaints when g.dirty is set
// or the thumbnails are not loaded yet; otherwise the last picture is returned as it is. A change
// to the selection, status or cache therefore has to set g.dirty to become visible. redraw covers
// the whole canvas first and then layers header, rows and footer over it, so the drawing order
// matters.
constexpr int W = STATEMENU_WIDTH, H = STATEMENU_HEIGHT;
constexpr uint32_t kGold = 0xFFFFD24Du, kBar = 0xFF171B25u, kMuted = 0xFF7F8796u, kHint = 0xFFB8BDC8u,
                   kText = 0xFFE2E5EBu;

void text(int x, int y, const char *s, uint32_t colour, int scale = 1)
{
    canvas_draw_text(g.picture, W, H, x, y, s, colour, scale);
}

void rect(int x, int y, int w, int h, uint32_t colour) { canvas_fill_rect(g.picture, W, H, x, y, w, h, colour); }

void outline(int x, int y, int w, int h, uint32_t colour) { canvas_draw_outline(g.picture, W, H, x, y, w, h, colour); }

// Shrinks the 128 x 112 thumbnail to 116 x 100 by nearest neighbour: output row 50 reads source
// row 112 * 50 / 100 = 56. Pixels go straight into the picture with no clipping here, so the
// caller must keep the whole box inside the canvas.
void draw_thumb(const uint32_t *thumb, int x0, int y0)
{
    constexpr int bw = 116, bh = 100;
    for (int k = 0; k < bh; ++k) {
        // The inner parentheses round to a whole source row before multiplying by the width. For k
        // = 1 that gives row 1, offset 128; without them the offset would be 143, in the middle of
        // a row.
        const uint32_t *row = thumb + STATEMENU_THUMB_W * (STATEMENU_THUMB_H * k / bh);
        uint32_t *out = g.picture + (size_t)(y0 + k) * W + x0;
        for (int i = 0; i < bw; ++i)
            out[i] = row[STATEMENU_THUMB_W * i / bw] | 0xFF000000u;
    }
}

void draw_row(int r, int entry)
{
    const bool selected = entry == g.selection;
    // Rows are 112 apart and their boxes 106 high, which leaves a gap of 6. The third box ends at
    // 224 + 52 + 106 = 382, just above the footer at 388.
    const int y0 = 112 * r;
    rect(20, y0 + 52, 472, 106, selected ? 0xFF2B2830u : 0xFF191D27u);
    outline(20, y0 + 52, 472, 106, selected ? kGold : 0xFF303746u);
    char label[24];
    if (entry == STATEMENU_QUICK_ENTRY)
        std::snprintf(label, sizeof label, "QUICK");
    else
        std::snprintf(label, sizeof label, "SLOT %02d", entry + 1);
    text(32, y0 + 66, label, selected ? kGold : kText);

    char path[256];
    struct stat st;
    // The state file is checked apart from the thumbnail cache, so a state without a picture still
    // shows SAVED and its date.
    const bool has_file = savestate_slot_path(entry, path, sizeof path) && ::stat(path, &st) == 0;
    if (g.cache[entry].present) {
        draw_thumb(g.cache[entry].pixels, 108, y0 + 55);
        outline(108, y0 + 55, 116, 100, 0xFF3A4352u);
    } else {
        rect(108, y0 + 55, 116, 100, 0xFF242A35u);
        outline(108, y0 + 55, 116, 100, 0xFF3A4352u);
        text(142, y0 + 98, has_file ? "SAVED" : "NEW", has_file ? 0xFF9AA3B2u : 0xFF707887u);
    }
    char when[32] = "NEW SLOT";
    if (has_file) {
        struct tm local;
        const time_t t = st.st_mtime;
        if (localtime_r(&t, &local))
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    }
    text(242, y0 + 94, when, selected ? 0xFFFFFFFFu : 0xFFB2B8C2u);
    if (selected)
        text(420, y0 + 136, "SELECT", kGold);
}

void redraw()
{
    rect(0, 0, W, H, 0xFF0F1118u);
    rect(0, 0, W, 40, kBar);
    text(20, 12, "SAVE STATES", kGold, 2);
    text(384, 16, "SELECT+R MENU", kHint);
    if (!g.cache_loaded)
        statemenu_load_thumbs();

    // Keeps the selection in the middle row except at the ends; 10 is the 13 entries less the 3
    // rows. Selection 0 gives first 0, 5 gives 4, and 12 gives 10, which puts the quick slot in
    // the bottom row.
    const int first = std::min(std::max(g.selection - 1, 0), 10);
    char range[24];
    std::snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, STATEMENU_ENTRIES);
    text(20, 42, range, kMuted);
    for (int r = 0; r < 3; ++r)
        draw_row(r, first + r);

    rect(0, 388, W, 60, kBar);
    canvas_draw_badge(g.picture, W, H, 20, 398, 'A', 0xFF6BE06Bu);
    text(44, 402, "LOAD", kText);
    canvas_draw_badge(g.picture, W, H, 116, 398, 'X', 0xFF5FA8FFu);
    text(140, 402, "SAVE", kText);
    canvas_draw_badge(g.picture, W, H, 212, 398, 'B', 0xFFFF6B6Bu);
    text(236, 402, "BACK", kText);
    text(316, 402, "UP DOWN SLOT", kMuted);
    text(20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", kHint);
    if (g.status[0])
        text(20, 436, g.status, kGold);
    g.dirty = false;
}

} // namespace

extern "C" int statemenu_picture(const uint32_t **pixels, int *width, int *height)
{
    if (!g.open) {
        if (pixels)
            *pixels = nullptr;
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        return 0;
    }
    if (g.dirty || !g.cache_loaded)
        redraw();
    if (pixels)
        *pixels = g.picture;
    if (width)
        *width = W;
    if (height)
        *height = H;
    return 1;
}
