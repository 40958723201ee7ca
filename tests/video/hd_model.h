// A CPU model of the HD Mode 7 renderer's programs, run on the same capture:
// what the composite, coordinate and box-filter programs compute for each
// output pixel. Pixels whose coordinate came from double arithmetic close to
// a texel boundary are marked: there the driver's last-bit rounding may
// legitimately pick the neighbouring texel.
#ifndef VENDREL_TESTS_VIDEO_HD_MODEL_H
#define VENDREL_TESTS_VIDEO_HD_MODEL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ppu/hdm7/hdm7.h"

namespace hd_model {

// Division rounded down for a positive d, where C++ rounds towards zero: -1 / 256 gives -1 and
// -257 / 256 gives -2. Adding 1 before the sign change keeps the smallest int from overflowing.
inline int fd(int n, int d) { return n >= 0 ? n / d : -1 - (-(n + 1)) / d; }

// Texel coordinate of subpixel (sx, sy) in column x, with start and steps in 1/256 texel. Step 384
// at x = 1, sx = 1, scale 2 gives q = 384, b = 1 and 1 + fd(128 * 2 + 384, 512) = 2, the floor of
// 2.25.
inline int coord(int start, int step, int line_step, int x, int sx, int sy, int scale)
{
    const int q = start + x * step;
    // The whole texels are split off first, so that just a remainder of 0 to 255 is multiplied by
    // the scale and the product stays small.
    const int b = fd(q, 256);
    return b + fd((q - 256 * b) * scale + sx * step + sy * line_step, 256 * scale);
}

inline double canonical(double v)
{
    // Snaps to the nearest whole number when the distance is within a few rounding steps. The
    // tolerance grows with the value but is at least about 1.9e-9, so 2.9999999999999996 becomes 3
    // and floors to texel 3, not 2.
    const double n = std::floor(v + 0.5);
    return std::fabs(v - n) <= std::fmax(1048576.0, std::fabs(v)) * 1.7763568394002505e-15 ? n : v;
}

// The two-bit window modes of cgwsel: 0 nowhere, 1 outside the window, 2 inside it, 3 everywhere.
inline bool cond(int mode, bool inside) { return mode == 3 || (mode == 1 && !inside) || (mode == 2 && inside); }

// Spreads an index with bits bbgggrrr over 15-bit colour, with zeros in the low bits of each
// channel: 0x0A has red 2 and green 1 and becomes 0x0088, red 8 and green 4.
inline uint32_t direct_colour(int i) { return (uint32_t)(((i & 7) << 2) | ((i & 56) << 4) | ((i & 192) << 7)); }

inline int brighten(int q, int b)
{
    // Computes q * b / 15 rounded to nearest. The next line widens five bits to eight by repeating
    // the top bits, so 31 reaches 255 and not 248.
    const int level = (2 * q * b + 15) / 30;
    return (level << 3) | (level >> 2);
}

// Near enough to a whole number that one rounding step could cross it.
// A whole number itself is computed alike on both sides.
inline bool near_boundary(double v)
{
    const double d = std::fabs(v - std::nearbyint(v));
    return d > 0 && d < 1e-7 * std::fmax(1.0, std::fabs(v));
}

// Colours and marks share one index, y * w + x. A mark means that the colour beside it may differ
// by a texel on a real driver.
struct image {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB
    std::vector<uint8_t> boundary;
};

struct model {
    // Borrowed, like the two pixel pointers below, so the capture and both buffers must outlive
    // the model.
    const hdm7_capture *capture;
    hdm7_capture_summary s;
    const uint32_t *pixels; // native frame, span x lines; null: the line records
    const uint32_t *overlay;
    bool affine_programs = true; // the coordinate program exists
    // Set by render() before anything else runs. scale already includes the sampling factor, and
    // out_w and out_h are the size before the box filter.
    int scale = 1, sampling = 1, out_w = 0, out_h = 0;
    std::vector<double> rows;      // per output row: ox, oy, dx, dy
    // One column more than the span, so that the last column also has a right-hand neighbour to
    // interpolate towards.
    std::vector<int32_t> coords;   // (span + 1) x out_h x 4
    std::vector<uint8_t> coord_edge;

    model(const hdm7_capture *c, const uint32_t *px, const uint32_t *ov) : capture(c), pixels(px), overlay(ov)
    {
        hdm7_capture_summarize(c, &s);
    }

    // Tells whether some line needs the tables of prepare(); without kinds 3 and 4 composite()
    // does not read them.
    bool any_affine() const
    {
        for (uint32_t i = 0; i < s.line_count; ++i)
            if (s.lines[i].kind == 3 || s.lines[i].kind == 4)
                return true;
        return false;
    }

    // Decides between interpolating in the coordinate plane and computing each pixel in doubles.
    // Kind 4 takes the plane, and kind 3 does so while both sums stay below 65536.
    bool use_plane(const hdm7_line &ln) const
    {
        if (!affine_programs || scale > 64)
            return false;
        if (ln.kind == 4)
            return true;
        return ln.kind == 3 && std::fabs(ln.affine[2]) + std::fabs(ln.affine[6]) < 65536.0 &&
               std::fabs(ln.affine[3]) + std::fabs(ln.affine[7]) < 65536.0;
    }

    // Fills rows with one start and step per output row, then coords with the texel position at
    // each native column. It relies on the sizes that render() has just set.
    void prepare()
    {
        const int m = sampling;
        const uint64_t lines = s.line_count;
        rows.assign((size_t)out_h * 4, 0.0);
        for (int k = 0; k < out_h; ++k) {
            const uint64_t j = (uint64_t)(k / m);
            const uint64_t hm = (uint64_t)(out_h / m), sm = (uint64_t)(scale / m);
            const uint64_t v = (uint64_t)(k % m) + (uint64_t)m * (lines * (2 * j + 1) * sm / (2 * hm));
            double d[4] = {0, 0, 0, 0};
            if (!hdm7_line_sample(capture, (int)(v / (uint64_t)scale), (double)(v % (uint64_t)scale) / scale, d))
                d[0] = d[1] = d[2] = d[3] = 0;
            std::memcpy(&rows[(size_t)k * 4], d, sizeof d);
        }
        const int cw = (int)s.span_width + 1;
        coords.assign((size_t)cw * out_h * 4, 0);
        coord_edge.assign((size_t)cw * out_h, 0);
        if (!affine_programs)
            return;
        for (int r = 0; r < out_h; ++r) {
            const uint32_t ur = (uint32_t)r, um = (uint32_t)m;
            // The same mapping as v above, in 32-bit unsigned arithmetic; both must land on the
            // same line, or the row's values would be paired with another line's first column.
            const uint32_t py = ((ur / um) * 2u + 1u) * ((uint32_t)(scale * (int)s.line_count) / um) /
                                    (((uint32_t)out_h / um) * 2u) * um +
                                ur % um;
            const int line = (int)(py / (uint32_t)scale);
            const double *row = &rows[(size_t)r * 4];
            for (int x = 0; x < cw; ++x) {
                const int X = s.lines[line].first_column + x;
                const double vx = (row[0] + (double)X * row[2]) / 256.0;
                const double vy = (row[1] + (double)X * row[3]) / 256.0;
                const double tx = canonical(vx), ty = canonical(vy);
                const double wx = std::floor(tx), wy = std::floor(ty);
                // The fraction is kept in 1/65536 texel, so 2.75 is stored as 2 and 49152.
                const double gx = (tx - wx) * 65536.0, gy = (ty - wy) * 65536.0;
                int32_t *c = &coords[((size_t)r * cw + x) * 4];
                c[0] = (int32_t)wx;
                c[1] = (int32_t)wy;
                // A fraction needs 16 bits, which leaves bit 16 free to say that the coordinate
                // does not change along the line.
                c[2] = (int32_t)std::floor(gx) | (row[2] == 0.0 ? 65536 : 0);
                c[3] = (int32_t)std::floor(gy) | (row[3] == 0.0 ? 65536 : 0);
                // Marks positions near a whole texel and also near a step of the 1/65536 grid,
                // since rounding could change either stored part.
                coord_edge[(size_t)r * cw + x] = near_boundary(vx) || near_boundary(vy) || near_boundary(gx) ||
                                                 near_boundary(gy);
            }
        }
    }

    // Interpolates between the entries of two neighbouring columns. From 2.5 to 3.5 at scale 4, sx
    // = 1 gives (32768 * 4 + 65536) / 262144, so q = 0 and t = 2, the texel of 2.75.
    void plane_axis(int lo_int, int lo_frac, int hi_int, int hi_frac, int sx, int &t, bool &uncertain) const
    {
        // A constant coordinate needs no interpolation and leaves no doubt.
        if (lo_frac & 65536) {
            t = lo_int;
            uncertain = false;
            return;
        }
        const int frac = lo_frac & 65535;
        const int delta = (hi_int - lo_int) * 65536 + hi_frac - frac;
        const int numerator = frac * scale + sx * delta;
        const int den = scale * 65536;
        const int q = fd(numerator, den);
        const int rem = numerator - q * den;
        t = lo_int + q;
        // The stored fractions were cut to 1/65536, so a result within 2/65536 of a texel edge may
        // be off by one. composite() then computes it again in doubles.
        uncertain = rem <= 2 * scale || rem >= den - 2 * scale;
    }

    uint16_t vram(const hdm7_line &ln, int a) const
    {
        const uint8_t *v = s.vram_snapshots[ln.vram_snapshot]->vram;
        // Word addresses wrap at 32768, and each word is stored low byte first.
        a &= 32767;
        return (uint16_t)(v[a * 2] | v[a * 2 + 1] << 8);
    }

    uint32_t colour_of(int w, const hdm7_line &ln, int col) const
    {
        // Bits 8 to 11 of a key name the layer: 0 is BG1, 4 and 6 are sprites, which bring their
        // own colour. The rest use the palette, so the backdrop key 0x500 yields entry 0.
        const int id = (w >> 8) & 15;
        if (id == 0 && (ln.colour_modes & 1))
            return direct_colour(w & 255);
        if (id == 4 || id == 6)
            return ln.colours[col];
        return ln.palette[w & 255];
    }

    // One composite pixel; *edge when it rests on a near-boundary coordinate.
    uint32_t composite(int px, int py, bool *edge) const
    {
        *edge = false;
        const uint32_t m = (uint32_t)sampling;
        auto axis = [&](int pixel, int requested, int size, int &n, int &sub) {
            // Samples at pixel centres in whole numbers. For 512 requested positions over 600
            // pixels, pixel 599 gives 1199 * 512 / 1200 = 511, which at scale 2 is native column
            // 255, subpixel 1.
            uint32_t p = (((uint32_t)pixel / m) * 2u + 1u) * ((uint32_t)requested / m) / (((uint32_t)size / m) * 2u);
            p = p * m + (uint32_t)pixel % m;
            n = (int)(p / (uint32_t)scale);
            sub = (int)(p % (uint32_t)scale);
        };
        int nx, ny, sx, sy;
        axis(px, scale * (int)s.span_width, out_w, nx, sx);
        axis(py, scale * (int)s.line_count, out_h, ny, sy);
        const hdm7_line &ln = s.lines[ny];
        // These pixels come straight from the native picture, so the view limits, brightness and
        // overlay below are not applied a second time.
        if (scale == 1 || ln.kind == 1 || ln.keep_native[nx]) {
            const uint32_t *row = pixels ? pixels + (size_t)ny * s.span_width : ln.pixels;
            return row[nx] & 0xFFFFFF;
        }
        const int x = ln.first_column + nx;
        if (x < ln.view_start || x >= ln.view_end)
            return 0;
        const int vis = ln.visibility[nx];
        int tx = 0, ty = 0;
        // The mask covers the main and sub bits of both backgrounds. Without any of them the
        // coordinate may stay 0, because no background key enters below.
        if (vis & 0x63) {
            tx = coord(ln.origin[0], ln.x_step[0], ln.y_step[0], x, sx, sy, scale);
            ty = coord(ln.origin[1], ln.x_step[1], ln.y_step[1], x, sx, sy, scale);
        }
        // Affine lines replace the stepped coordinate. Both axes start as uncertain, so a line
        // that does not use the plane is computed in doubles throughout.
        if (ln.kind == 3 || ln.kind == 4) {
            bool ux = true, uy = true;
            if (use_plane(ln)) {
                const int cw = (int)s.span_width + 1;
                const int32_t *lo = &coords[((size_t)py * cw + nx) * 4];
                const int32_t *hi = lo + 4;
                plane_axis(lo[0], lo[2], hi[0], hi[2], sx, tx, ux);
                plane_axis(lo[1], lo[3], hi[1], hi[3], sx, ty, uy);
                // An axis settled by the plane depends on both neighbouring entries, so a mark on
                // either one carries over. A constant axis adds none.
                if ((!ux && !(lo[2] & 65536)) || (!uy && !(lo[3] & 65536)))
                    *edge = *edge || coord_edge[(size_t)py * cw + nx] || coord_edge[(size_t)py * cw + nx + 1];
            }
            if (ux || uy) {
                const double *row = &rows[(size_t)py * 4];
                // Just the horizontal part is added here, as the row's start was already sampled
                // at its height within the line.
                const double pxd = (double)x + (double)sx / (double)scale;
                if (ux) {
                    const double v = (row[0] + pxd * row[2]) / 256.0;
                    tx = (int)std::floor(canonical(v));
                    *edge = *edge || near_boundary(v);
                }
                if (uy) {
                    const double v = (row[1] + pxd * row[3]) / 256.0;
                    ty = (int)std::floor(canonical(v));
                    *edge = *edge || near_boundary(v);
                }
            }
        }
        const int c = ln.m7sel;
        int index = 0;
        const bool outside = tx < 0 || tx > 1023 || ty < 0 || ty > 1023;
        // Outside the plane, bit 7 of m7sel clear wraps around, bit 7 alone leaves index 0, and
        // bits 7 and 6 together repeat tile 0.
        if (!(outside && (c & 0x80) && !(c & 0x40))) {
            const bool tile0 = outside && (c & 0x80);
            const int wx = tx & 1023, wy = ty & 1023;
            int tile = 0;
            if (!tile0)
                tile = vram(ln, (wy >> 3) * 128 + (wx >> 3)) & 255;
            index = vram(ln, tile * 64 + (wy & 7) * 8 + (wx & 7)) >> 8;
        }
        // Keys are ordered by value, so the larger one wins: BG1 at 0x50xx beats the backdrop at
        // 0x500 and an object at 0x24xx.
        const int bg = index ? (0x5000 | index) : 0x500;
        int main_key = (vis & 1) ? bg : 0x500;
        int sub_key = (vis & 2) ? bg : 0x500;
        if ((ln.colour_modes & 2) && (index & 127)) {
            // Bit 7 lifts a BG2 texel above BG1 (0x91xx against 0x50xx). Without it the key 0x11xx
            // beats just the backdrop and leaves BG1 in front.
            const int b2 = (index & 128) ? (0x9100 | (index & 127)) : (0x1100 | (index & 127));
            if ((vis & 0x20) && b2 > main_key)
                main_key = b2;
            if ((vis & 0x40) && b2 > sub_key)
                sub_key = b2;
        }
        const int object_key = ln.keys[nx];
        const int object_id = (object_key >> 8) & 15;
        if (object_id == 4 || object_id == 6) {
            if ((vis & 4) && object_key > main_key)
                main_key = object_key;
            if ((vis & 8) && object_key > sub_key)
                sub_key = object_key;
        }
        const bool inside = (vis & 16) != 0;
        const bool clip = cond((ln.cgwsel >> 6) & 3, inside);
        const int main_id = (main_key >> 8) & 15;
        // The layer number picks the enable bit in cgadsub. Object id 6 fails the first test and
        // so takes no part in colour math, while id 4 does.
        const bool math = main_id < 6 && !cond((ln.cgwsel >> 4) & 3, inside) && ((ln.cgadsub >> main_id) & 1);
        const uint32_t v = colour_of(main_key, ln, nx);
        uint32_t other = ln.fixed_colour;
        bool halve = math && (ln.cgadsub & 0x40) && !clip;
        if (math && (ln.cgwsel & 2)) {
            // An empty sub screen leaves the fixed colour as the operand, and the result is then
            // not halved.
            if (sub_key & 255)
                other = colour_of(sub_key, ln, nx);
            else
                halve = false;
        }
        const uint32_t over = overlay ? overlay[(size_t)ny * s.span_width + nx] : ln.overlay_pixels[nx];
        const uint32_t a = over >> 24;
        uint32_t out = 0;
        for (int ch = 0; ch < 3; ++ch) {
            int q = clip ? 0 : (int)((v >> (5 * ch)) & 31);
            if (math) {
                const int k = (int)((other >> (5 * ch)) & 31);
                // The upper limit is applied after halving: 31 + 31 halves to 31, whereas limiting
                // the sum first would give 15.
                q = (ln.cgadsub & 0x80) ? std::max(0, q - k) : std::max(0, q + k);
                if (halve)
                    q /= 2;
                q = std::min(q, 31);
            }
            const uint32_t value = (uint32_t)brighten(q, ln.brightness);
            const uint32_t oc = (over >> (16 - 8 * ch)) & 255;
            // The overlay is premultiplied, so just the picture is weighted by 255 - a. Adding 127
            // rounds to nearest.
            const uint32_t r = std::min(255u, (value * (255 - a) + oc * 255 + 127) / 255);
            out |= r << (16 - 8 * ch);
        }
        return out;
    }

    // The whole output at draw scale x sampling, box-filtered when sampling
    // is above 1; w x h is the final size.
    image render(int draw_scale, int m, int w, int h)
    {
        scale = draw_scale * m;
        sampling = m;
        out_w = w * m;
        out_h = h * m;
        // Must follow the four assignments above, as the tables are sized and computed from them.
        if (any_affine())
            prepare();
        image big;
        big.w = out_w;
        big.h = out_h;
        big.rgb.resize((size_t)out_w * out_h);
        big.boundary.resize((size_t)out_w * out_h);
        for (int y = 0; y < out_h; ++y)
            for (int x = 0; x < out_w; ++x) {
                bool edge;
                big.rgb[(size_t)y * out_w + x] = composite(x, y, &edge);
                big.boundary[(size_t)y * out_w + x] = edge;
            }
        if (m == 1)
            return big;
        image small;
        small.w = w;
        small.h = h;
        small.rgb.resize((size_t)w * h);
        small.boundary.resize((size_t)w * h);
        const uint32_t mm = (uint32_t)(m * m);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t sum[3] = {0, 0, 0};
                bool edge = false;
                for (int j = 0; j < m; ++j)
                    for (int i = 0; i < m; ++i) {
                        const size_t at = (size_t)(y * m + j) * out_w + (size_t)(x * m + i);
                        for (int ch = 0; ch < 3; ++ch)
                            sum[ch] += (big.rgb[at] >> (16 - 8 * ch)) & 255;
                        // One marked sample is enough to mark the filtered pixel, since its
                        // average could shift.
                        edge = edge || big.boundary[at];
                    }
                uint32_t out = 0;
                // The average is rounded to nearest: for m = 2, samples 255, 255, 0, 0 give (510 +
                // 2) / 4 = 128.
                for (int ch = 0; ch < 3; ++ch)
                    out |= ((sum[ch] + mm / 2) / mm) << (16 - 8 * ch);
                small.rgb[(size_t)y * w + x] = out;
                small.boundary[(size_t)y * w + x] = edge;
            }
        return small;
    }
};

} // namespace hd_model

#endif
