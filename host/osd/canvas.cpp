// Canvas primitives. Coordinates may be negative or reach past the canvas;
// every primitive clips, and the clipping runs in 64 bits so that no
// coordinate plus size can wrap.
#include "host/osd/osd_internal.h"

#include <algorithm>

namespace {

// Draws shapes, 8x8 text and scaled pictures by writing straight into the caller's pixels, keeping
// nothing between calls. Rectangles, frames and glyph bits all end in canvas_fill_rect, where rows
// lie cw pixels apart; the scaled copies and blits step canvas rows by a byte pitch instead.
// Filled rectangles, discs and placed blits first turn their extent into a half-open range inside
// the canvas, so their inner loops need no bounds test.
struct span {
    int lo, hi; // [lo, hi)
};

// An extent that misses the canvas becomes {0, 0}, which makes the callers' loops run zero times.
// With limit 8, start -3 and size 10 give [0, 7), and start 6 and size 5 give [6, 8).
span clip(int64_t start, int64_t size, int limit)
{
    int64_t lo = std::max<int64_t>(start, 0);
    int64_t hi = std::min<int64_t>(start + size, limit);
    if (size <= 0 || hi <= lo)
        return {0, 0};
    return {(int)lo, (int)hi};
}

// The pitch counts bytes, so the step is taken on a byte pointer; rows may then be longer than
// their visible pixels.
uint32_t *row_at(uint32_t *px, size_t pitch, int y)
{
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(px) + pitch * (size_t)y);
}

const uint32_t *row_at(const uint32_t *px, size_t pitch, int y)
{
    return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(px) + pitch * (size_t)y);
}

// Bit gx of row gy becomes a square of scale x scale pixels, and clear bits leave the canvas as it
// was.
void draw_bits(uint32_t *px, int cw, int ch, int x, int y, const uint8_t *glyph, uint32_t colour, int scale)
{
    if (!glyph || scale < 1)
        return;
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx)
            if (glyph[gy] & (1u << gx))
                canvas_fill_rect(px, cw, ch, x + gx * scale, y + gy * scale, scale, scale, colour);
}

int canvas_char(char c)
{
    // Going through unsigned char keeps bytes above 127 positive, so they end as "?" like other
    // characters outside the range. 'g' (103) becomes 71, 'G'.
    int u = (unsigned char)c;
    if (u >= 'a' && u <= 'z')
        u -= 'a' - 'A';
    return (u >= 32 && u <= 90) ? u : '?';
}

int osd_char(char c)
{
    int u = (unsigned char)c;
    return (u >= 32 && u <= 126) ? u : '?';
}

// Blends one 8-bit channel, picked by shift, with truncating division: source 200 over 100 at
// alpha 128 gives 38300 / 255 = 150.
uint8_t mix(uint32_t src, uint32_t dst, int shift, uint32_t a)
{
    uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    return (uint8_t)((s * a + d * (255 - a)) / 255);
}

} // namespace

extern "C" void canvas_fill_rect(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour)
{
    if (!px)
        return;
    span xs = clip(x, w, cw), ys = clip(y, h, ch);
    for (int r = ys.lo; r < ys.hi; ++r)
        std::fill(px + (size_t)r * (size_t)cw + xs.lo, px + (size_t)r * (size_t)cw + xs.hi, colour);
}

extern "C" void canvas_draw_frame(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour,
                                  int thickness)
{
    if (w < 1 || h < 1 || thickness < 1)
        return;
    // The thickness is capped so that no bar leaves the frame. With h 10 and t 3 the bottom bar
    // starts at y + 7 and the sides fill the 4 rows between; with h 5 the two bars already cover
    // everything, inner is -1 and the sides are skipped.
    int64_t t = std::min<int64_t>({thickness, w, h});
    canvas_fill_rect(px, cw, ch, x, y, w, (int)t, colour);
    canvas_fill_rect(px, cw, ch, x, (int)((int64_t)y + h - t), w, (int)t, colour);
    int64_t inner = (int64_t)h - 2 * t;
    if (inner > 0) {
        canvas_fill_rect(px, cw, ch, x, (int)(y + t), (int)t, (int)inner, colour);
        canvas_fill_rect(px, cw, ch, (int)((int64_t)x + w - t), (int)(y + t), (int)t, (int)inner, colour);
    }
}

extern "C" void canvas_draw_outline(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour)
{
    canvas_draw_frame(px, cw, ch, x, y, w, h, colour, 1);
}

extern "C" void canvas_fill_disc(uint32_t *px, int cw, int ch, int cx, int cy, int r, uint32_t colour)
{
    if (!px || r < 0)
        return;
    // The bounding square is 2r + 1 pixels wide, so radius 0 still draws the centre pixel.
    span ys = clip((int64_t)cy - r, 2 * (int64_t)r + 1, ch);
    for (int y = ys.lo; y < ys.hi; ++y) {
        int64_t dy = (int64_t)y - cy;
        span xs = clip((int64_t)cx - r, 2 * (int64_t)r + 1, cw);
        for (int x = xs.lo; x < xs.hi; ++x) {
            int64_t dx = (int64_t)x - cx;
            if (dx * dx + dy * dy <= (int64_t)r * r)
                px[(size_t)y * (size_t)cw + x] = colour;
        }
    }
}

extern "C" void canvas_draw_glyph(uint32_t *px, int cw, int ch, int x, int y, char c, uint32_t colour, int scale)
{
    draw_bits(px, cw, ch, x, y, font8x8_glyph(canvas_char(c)), colour, scale);
}

extern "C" void canvas_draw_text(uint32_t *px, int cw, int ch, int x, int y, const char *text, uint32_t colour,
                                 int scale)
{
    if (!text)
        return;
    int64_t at = x;
    // Characters left of the canvas are still stepped over, since later ones may be visible; the
    // loop stops once the next would start past the right edge.
    for (const char *p = text; *p && at < cw; ++p, at += 8 * (int64_t)scale)
        canvas_draw_glyph(px, cw, ch, (int)at, y, *p, colour, scale);
}

void osd_draw_text(uint32_t *px, int cw, int ch, int x, int y, const char *text, uint32_t colour, int scale)
{
    if (!text)
        return;
    int64_t at = x;
    for (const char *p = text; *p && at < cw; ++p, at += 8 * (int64_t)scale)
        draw_bits(px, cw, ch, (int)at, y, font8x8_glyph(osd_char(*p)), colour, scale);
}

extern "C" void canvas_draw_badge(uint32_t *px, int cw, int ch, int x, int y, char letter, uint32_t colour)
{
    // The order matters: the smaller disc covers all but a thin ring of the first, and the letter
    // goes on top.
    canvas_fill_disc(px, cw, ch, x + 9, y + 9, 9, colour);
    canvas_fill_disc(px, cw, ch, x + 9, y + 9, 8, 0xFF171B25u);
    canvas_draw_glyph(px, cw, ch, x + 5, y + 5, letter, colour, 1);
}

namespace {

// Nearest-neighbour copy; `alpha` is or-ed into every pixel.
void scale_copy(uint32_t *px, size_t pitch, int cw, int ch, const uint32_t *src, int sw, int sh, size_t src_pitch,
                uint32_t alpha)
{
    if (!px || !src || cw < 1 || ch < 1 || sw < 1 || sh < 1)
        return;
    for (int y = 0; y < ch; ++y) {
        const uint32_t *s = row_at(src, src_pitch, (int)((int64_t)sh * y / ch));
        uint32_t *d = row_at(px, pitch, y);
        // Column x reads sw * x / cw, stepped without a division per pixel.
        int64_t column = 0, rest = 0;
        for (int x = 0; x < cw; ++x) {
            d[x] = s[column] | alpha;
            // Before each pixel, column * cw + rest equals sw * x and rest is below cw. With sw 5
            // and cw 3 the columns read are 0, 1 and 3.
            rest += sw;
            while (rest >= cw) {
                rest -= cw;
                ++column;
            }
        }
    }
}

} // namespace

extern "C" void canvas_scale_copy(uint32_t *px, size_t pitch, int cw, int ch, const uint32_t *src, int sw, int sh,
                                  size_t src_pitch)
{
    scale_copy(px, pitch, cw, ch, src, sw, sh, src_pitch, 0);
}

extern "C" void canvas_thumbnail(uint32_t *px, int cw, int ch, const uint32_t *src, int sw, int sh)
{
    scale_copy(px, (size_t)cw * 4, cw, ch, src, sw, sh, (size_t)sw * 4, 0xFF000000u);
}

void canvas_blit_scaled_onto(uint32_t *px, size_t pitch, int cw, int ch, const uint32_t *src, int sw, int sh, int x,
                             int y, int w, int h, bool layer)
{
    if (!px || !src || sw < 1 || sh < 1 || w < 1 || h < 1)
        return;
    span xs = clip(x, w, cw), ys = clip(y, h, ch);
    for (int dy = ys.lo; dy < ys.hi; ++dy) {
        // Source positions are measured from the unclipped corner, so clipping cuts the picture
        // without shifting it: with x -10, w 40 and sw 20, canvas column 0 reads source column 5.
        // Source rows are packed, sw pixels each.
        const uint32_t *s = src + (size_t)(((int64_t)dy - y) * sh / h) * (size_t)sw;
        uint32_t *d = row_at(px, pitch, dy);
        for (int dx = xs.lo; dx < xs.hi; ++dx) {
            uint32_t p = s[((int64_t)dx - x) * sw / w];
            uint32_t a = p >> 24;
            if (a == 0)
                continue;
            if (a == 255) {
                d[dx] = p;
                continue;
            }
            uint32_t q = d[dx];
            // The sum cannot pass 255, so it fits the top byte: alpha 128 over a layer alpha of
            // 128 gives 128 + 63 = 191.
            uint32_t out_a = layer ? a + (q >> 24) * (255 - a) / 255 : 255;
            d[dx] = out_a << 24 | (uint32_t)mix(p, q, 16, a) << 16 | (uint32_t)mix(p, q, 8, a) << 8 | mix(p, q, 0, a);
        }
    }
}

extern "C" void canvas_blit_scaled(uint32_t *px, size_t pitch, int cw, int ch, const uint32_t *src, int sw, int sh,
                                   int x, int y, int w, int h)
{
    canvas_blit_scaled_onto(px, pitch, cw, ch, src, sw, sh, x, y, w, h, false);
}

extern "C" int canvas_fit_rect(int cw, int ch, int sw, int sh, int *x, int *y, int *w, int *h)
{
    *x = *y = *w = *h = 0;
    if (cw < 1 || ch < 1 || sw < 1 || sh < 1)
        return 0;
    int64_t fw, fh;
    // Compares cw / sw with ch / sh by cross-multiplying, so the tighter side sets the scale
    // without fractions. A 160x144 picture on 320x240 is bound by height: fw is 266, fh 239, and
    // the corner lands at 27, 0.
    if ((int64_t)cw * sh < (int64_t)ch * sw)
        fw = cw;
    else
        fw = (int64_t)ch * sw / sh;
    fh = (int64_t)sh * fw / sw;
    if (fh > ch) {
        fh = ch;
        fw = (int64_t)ch * sw / sh;
    }
    // A very thin picture can round down to no width or height; the outputs are still zero here.
    if (fw < 1 || fh < 1)
        return 0;
    *w = (int)fw;
    *h = (int)fh;
    *x = (int)((cw - fw) / 2);
    *y = (int)((ch - fh) / 2);
    return 1;
}

extern "C" void canvas_blit_fit(uint32_t *px, size_t pitch, int cw, int ch, const uint32_t *src, int sw, int sh)
{
    // Only the fitted rectangle is touched, so the margins keep what the canvas held.
    int x, y, w, h;
    if (canvas_fit_rect(cw, ch, sw, sh, &x, &y, &w, &h))
        canvas_blit_scaled(px, pitch, cw, ch, src, sw, sh, x, y, w, h);
}
