// The colour font rasterizer: the system's colour emoji font (found through
// fontconfig) shaped with HarfBuzz over FreeType, so joiner, keycap, flag and
// tag sequences become the font's own ligature glyphs; colour glyphs come
// from the bitmap strike at or above the asked size.
#include "launcher/emoji/emoji.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxCanvas = 4096; // the composed run, before scaling
constexpr int kMaxSide = 1024;   // the bitmap handed out

struct colour_font {
    bool tried = false;
    bool ready = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t *font = nullptr;
    hb_buffer_t *buffer = nullptr;
};

colour_font g_font;

struct backend_state {
    bool tried = false;
    bool available = false;
} g_backend;

// The file of the best colour font fontconfig offers for "emoji".
bool find_colour_font(std::string *file, int *index)
{
    FcConfig *config = FcInitLoadConfigAndFonts();
    if (!config)
        return false;
    bool found = false;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>("emoji"));
    FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(config, pattern, &result);
    if (match) {
        FcBool colour = FcFalse;
        FcChar8 *path = nullptr;
        int face_index = 0;
        if (FcPatternGetBool(match, FC_COLOR, 0, &colour) == FcResultMatch && colour &&
            FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            if (FcPatternGetInteger(match, FC_INDEX, 0, &face_index) != FcResultMatch)
                face_index = 0;
            *file = reinterpret_cast<const char *>(path);
            *index = face_index;
            found = true;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

// Once per process; a failure is final.
bool font_ready()
{
    colour_font &f = g_font;
    if (f.tried)
        return f.ready;
    f.tried = true;
    std::string file;
    int index = 0;
    if (!find_colour_font(&file, &index) || FT_Init_FreeType(&f.library) != 0)
        return false;
    if (FT_New_Face(f.library, file.c_str(), index, &f.face) != 0 || !FT_HAS_COLOR(f.face)) {
        if (f.face)
            FT_Done_Face(f.face);
        f.face = nullptr;
        FT_Done_FreeType(f.library);
        f.library = nullptr;
        return false;
    }
    // HarfBuzz's default load flags (no hinting) read advances from the
    // metrics table; colour loads would decode every bitmap just to measure.
    f.font = hb_ft_font_create_referenced(f.face);
    f.buffer = hb_buffer_create();
    f.ready = f.font && hb_buffer_allocation_successful(f.buffer);
    return f.ready;
}

// The strike at or above the size, else the largest; scalable colour fonts
// are set to the size itself.
bool select_size(FT_Face face, int pixel_size)
{
    if (face->num_fixed_sizes <= 0)
        return FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixel_size) == 0;
    int best = -1, largest = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        FT_Pos ppem = face->available_sizes[i].y_ppem;
        if (ppem > face->available_sizes[largest].y_ppem)
            largest = i;
        if (ppem >= (FT_Pos)pixel_size * 64 && (best < 0 || ppem < face->available_sizes[best].y_ppem))
            best = i;
    }
    return FT_Select_Size(face, best >= 0 ? best : largest) == 0;
}

// Where a glyph's bitmap lies on the run (y down, baseline 0).
struct glyph_box {
    int left, top, width, height;
};

// Loads a glyph at the pen position: only its bitmap's box with metrics_only,
// else its pixels too (left in the glyph slot).
bool load_glyph(FT_Face face, unsigned gid, int origin_x, int origin_y, bool metrics_only, glyph_box *out)
{
    FT_Int32 flags = FT_LOAD_COLOR | (metrics_only ? FT_LOAD_BITMAP_METRICS_ONLY : 0);
    if (gid == 0 || FT_Load_Glyph(face, gid, flags) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap &bm = slot->bitmap;
    if (!metrics_only && bm.pixel_mode != FT_PIXEL_MODE_BGRA && bm.pixel_mode != FT_PIXEL_MODE_GRAY)
        return false;
    out->left = origin_x + slot->bitmap_left;
    out->top = origin_y - slot->bitmap_top;
    out->width = (int)bm.width;
    out->height = (int)bm.rows;
    return out->width <= kMaxCanvas && out->height <= kMaxCanvas;
}

// The slot's bitmap, premultiplied BGRA (coverage as white), "over" the
// canvas at the box's place; what falls outside the canvas is left out.
void compose(const FT_Bitmap &bm, const glyph_box &g, int min_x, int min_y, int canvas_w, int canvas_h,
             uint8_t *canvas)
{
    for (int y = 0; y < g.height; ++y) {
        int cy = g.top - min_y + y;
        if (cy < 0 || cy >= canvas_h)
            continue;
        const uint8_t *s = bm.buffer + (ptrdiff_t)y * bm.pitch;
        for (int x = 0; x < g.width; ++x) {
            int cx = g.left - min_x + x;
            if (cx < 0 || cx >= canvas_w)
                continue;
            uint8_t px[4];
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA)
                std::memcpy(px, s + x * 4, 4);
            else
                std::memset(px, s[x], 4);
            uint8_t *d = canvas + ((size_t)cy * canvas_w + cx) * 4;
            unsigned keep = 255u - px[3];
            for (int c = 0; c < 4; ++c)
                d[c] = (uint8_t)std::min(255u, px[c] + (d[c] * keep + 127u) / 255u);
        }
    }
}

// Working storage kept between renders (main thread only): fresh large
// buffers for every cluster cost more in page faults than the render.
std::vector<uint8_t> g_canvas;
std::vector<glyph_box> g_boxes;
std::vector<std::pair<int, int>> g_origins;

} // namespace

extern "C" {

int emoji_render_freetype(const char *text, size_t length, int pixel_size, emoji_image *out)
{
    if (!text || length == 0 || length > INT_MAX || pixel_size <= 0 || pixel_size > kMaxSide || !out ||
        !font_ready())
        return 0;
    colour_font &f = g_font;
    if (!select_size(f.face, pixel_size))
        return 0;
    hb_ft_font_changed(f.font);
    hb_buffer_clear_contents(f.buffer);
    hb_buffer_add_utf8(f.buffer, text, (int)length, 0, (int)length);
    hb_buffer_guess_segment_properties(f.buffer);
    hb_shape(f.font, f.buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(f.buffer, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(f.buffer, &count);
    if (count == 0)
        return 0;

    // First the boxes (no pixels decoded), then the pixels into the canvas.
    g_boxes.resize(count);
    g_origins.resize(count);
    long pen_x = 0, pen_y = 0; // 26.6
    int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;
    for (unsigned i = 0; i < count; ++i) {
        int ox = (int)((pen_x + pos[i].x_offset) >> 6), oy = (int)(-(pen_y + pos[i].y_offset) >> 6);
        g_origins[i] = {ox, oy};
        if (!load_glyph(f.face, info[i].codepoint, ox, oy, true, &g_boxes[i]))
            return 0; // a glyph the font lacks: the cluster stays text
        pen_x += pos[i].x_advance;
        pen_y += pos[i].y_advance;
        const glyph_box &g = g_boxes[i];
        if (g.width == 0 || g.height == 0)
            continue;
        min_x = std::min(min_x, g.left);
        min_y = std::min(min_y, g.top);
        max_x = std::max(max_x, g.left + g.width);
        max_y = std::max(max_y, g.top + g.height);
    }
    if (min_x == INT_MAX)
        return 0;
    int canvas_w = max_x - min_x, canvas_h = max_y - min_y;
    if (canvas_w < 1 || canvas_h < 1 || canvas_w > kMaxCanvas || canvas_h > kMaxCanvas)
        return 0;
    int out_h = pixel_size;
    int out_w = (int)((double)out_h * canvas_w / canvas_h + 0.5);
    if (out_w < 1 || out_w > kMaxSide)
        return 0;

    g_canvas.assign((size_t)canvas_w * canvas_h * 4, 0);
    for (unsigned i = 0; i < count; ++i) {
        if (g_boxes[i].width == 0 || g_boxes[i].height == 0)
            continue;
        glyph_box g{};
        if (!load_glyph(f.face, info[i].codepoint, g_origins[i].first, g_origins[i].second, false, &g))
            return 0;
        compose(f.face->glyph->bitmap, g, min_x, min_y, canvas_w, canvas_h, g_canvas.data());
    }
    // Premultiplied BGRA to straight RGBA.
    for (size_t i = 0; i < g_canvas.size(); i += 4) {
        uint8_t *p = &g_canvas[i];
        unsigned a = p[3];
        unsigned b = p[0], g = p[1], r = p[2];
        if (a > 0 && a < 255) {
            b = std::min(255u, b * 255u / a);
            g = std::min(255u, g * 255u / a);
            r = std::min(255u, r * 255u / a);
        }
        p[0] = (uint8_t)r;
        p[1] = (uint8_t)g;
        p[2] = (uint8_t)b;
    }
    uint8_t *pixels = static_cast<uint8_t *>(std::malloc((size_t)out_w * out_h * 4));
    if (!pixels)
        return 0;
    emoji_box_filter(g_canvas.data(), canvas_w, canvas_h, (size_t)canvas_w * 4, out_w, out_h, pixels);
    out->width = out_w;
    out->height = out_h;
    out->pixels = pixels;
    return 1;
}

void emoji_backend_probe(void)
{
    if (g_backend.tried)
        return;
    g_backend.tried = true;
    emoji_image probe{};
    g_backend.available = emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &probe) != 0;
    emoji_image_free(&probe);
}

int emoji_backend_available(void)
{
    emoji_backend_probe();
    return g_backend.available;
}

const char *emoji_backend_name(void) { return emoji_backend_available() ? "freetype" : "none"; }

int emoji_render(const char *text, size_t length, int pixel_size, emoji_image *out)
{
    if (!text || length == 0 || pixel_size <= 0 || !out)
        return 0;
    char first = 0, second = 0;
    if (flag_pair_letters(text, length, &first, &second) && flag_sheet_has(first, second))
        return flag_sheet_render(first, second, pixel_size, out);
    emoji_backend_probe();
    return g_backend.available ? emoji_render_freetype(text, length, pixel_size, out) : 0;
}

} // extern "C"
