// The flag sheet: a 26 x 26 grid of country flags, row and column the two
// regional indicator letters, scaled down with an alpha-weighted box filter.
#include "launcher/emoji/emoji.h"

#include "launcher/window/window.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One process-wide sheet is loaded, checked and copied, together with a table of the letter pairs
// whose cell has any visible pixel. A render maps the first letter to a row and the second to a
// column, then hands that cell to the box filter in place, with the full sheet's stride instead of
// a cropped copy. Rendered pixels come from malloc and belong to the caller until emoji_image_free
// releases them. A load must succeed before a pair can be found or rendered.
constexpr int kGrid = 26;
constexpr int kMaxSide = 1024;

struct flag_sheet {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    int cell_w = 0, cell_h = 0;
    bool has[kGrid][kGrid] = {};
};

flag_sheet g_sheet;

int letter_index(char c)
{
    if (c >= 'a' && c <= 'z')
        c = (char)(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

bool cell_has_ink(const flag_sheet &s, int row, int col)
{
    for (int y = 0; y < s.cell_h; ++y) {
        const uint8_t *line = &s.pixels[(((size_t)row * s.cell_h + y) * s.width + (size_t)col * s.cell_w) * 4];
        for (int x = 0; x < s.cell_w; ++x)
            if (line[x * 4 + 3])
                return true;
    }
    return false;
}

// Source span [begin, end) of output index i of n over a source of m.
void span(int i, int n, int m, int *begin, int *end)
{
    // Shrinking 5 source pixels to 3 outputs gives [0,1), [1,3), [3,5). When enlarging, a span can
    // come out empty, so it is widened to one pixel: 2 pixels over 5 outputs read source pixels 0,
    // 0, 0, 1, 1.
    int b = (int)((int64_t)i * m / n);
    int e = (int)((int64_t)(i + 1) * m / n);
    if (e < b + 1)
        e = b + 1;
    if (e > m)
        e = m;
    *begin = b;
    *end = e;
}

} // namespace

extern "C" {

void emoji_image_free(emoji_image *image)
{
    if (!image)
        return;
    std::free(image->pixels);
    image->pixels = nullptr;
    // Cleared fields let the same image be freed again, since free on null does nothing.
    image->width = image->height = 0;
}

void emoji_box_filter(const uint8_t *src, int sw, int sh, size_t stride, int dw, int dh, uint8_t *dst)
{
    if (!src || !dst || sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    for (int y = 0; y < dh; ++y) {
        int y0, y1;
        span(y, dh, sh, &y0, &y1);
        for (int x = 0; x < dw; ++x) {
            int x0, x1;
            span(x, dw, sw, &x0, &x1);
            uint64_t alpha = 0, n = 0, colour[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t *p = src + (size_t)sy * stride + (size_t)x0 * 4;
                for (int sx = x0; sx < x1; ++sx, p += 4) {
                    alpha += p[3];
                    colour[0] += (uint64_t)p[0] * p[3];
                    colour[1] += (uint64_t)p[1] * p[3];
                    colour[2] += (uint64_t)p[2] * p[3];
                    ++n;
                }
            }
            uint8_t *out = dst + ((size_t)y * dw + x) * 4;
            if (alpha == 0) {
                std::memset(out, 0, 4);
                continue;
            }
            // floor(v + 0.5) of the exact quotients.
            for (int c = 0; c < 3; ++c)
                out[c] = (uint8_t)((2 * colour[c] + alpha) / (2 * alpha));
            // Alpha is averaged over all covered pixels, while colour was divided by the alpha
            // sum: opaque red beside a transparent pixel gives red 255 at alpha 128, not a
            // darkened red.
            out[3] = (uint8_t)((2 * alpha + n) / (2 * n));
        }
    }
}

int flag_sheet_load(const char *path)
{
    int w = 0, h = 0;
    unsigned char *pixels = image_load_rgba(path, &w, &h);
    if (!pixels)
        return 0;
    // Zero is divisible by 26, so the lower bounds are what reject it; cells are then at least 1 x
    // 1.
    if (w <= 25 || h <= 25 || w % kGrid != 0 || h % kGrid != 0) {
        image_free(pixels);
        return 0;
    }
    flag_sheet s;
    s.width = w;
    s.height = h;
    s.cell_w = w / kGrid;
    s.cell_h = h / kGrid;
    s.pixels.assign(pixels, pixels + (size_t)w * h * 4);
    image_free(pixels);
    for (int r = 0; r < kGrid; ++r)
        for (int c = 0; c < kGrid; ++c)
            s.has[r][c] = cell_has_ink(s, r, c);
    // Replaced only once complete, so a failed load leaves the earlier sheet in use.
    g_sheet = std::move(s);
    return 1;
}

int flag_sheet_loaded(void) { return g_sheet.width > 0; }

int flag_sheet_has(char first, char second)
{
    int r = letter_index(first), c = letter_index(second);
    // letter_index gives -1 for a non-letter, so both indices are tested before the table is read.
    return flag_sheet_loaded() && r >= 0 && c >= 0 && g_sheet.has[r][c];
}

void flag_sheet_cell_size(int *width, int *height)
{
    if (width)
        *width = g_sheet.cell_w;
    if (height)
        *height = g_sheet.cell_h;
}

int flag_sheet_render(char first, char second, int pixel_height, emoji_image *out)
{
    if (!out || pixel_height <= 0 || pixel_height > kMaxSide || !flag_sheet_has(first, second))
        return 0;
    const flag_sheet &s = g_sheet;
    // Keeps the cell's proportions, rounded to nearest: a 60 x 40 cell at height 21 gives 31.5, so
    // 32.
    int w = (int)((double)pixel_height * s.cell_w / s.cell_h + 0.5);
    if (w <= 0 || w > kMaxSide)
        return 0;
    uint8_t *pixels = static_cast<uint8_t *>(std::malloc((size_t)w * pixel_height * 4));
    if (!pixels)
        return 0;
    int row = letter_index(first), col = letter_index(second);
    const uint8_t *cell = &s.pixels[((size_t)row * s.cell_h * s.width + (size_t)col * s.cell_w) * 4];
    emoji_box_filter(cell, s.cell_w, s.cell_h, (size_t)s.width * 4, w, pixel_height, pixels);
    out->width = w;
    out->height = pixel_height;
    out->pixels = pixels;
    return 1;
}

void flag_sheet_free(void) { g_sheet = flag_sheet{}; }

} // extern "C"
