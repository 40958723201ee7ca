// The GSU's plotter: the character address of a pixel, PLOT through the two
// pixel caches, their flush into bitplane bytes, and RPIX. In replay plot
// mode (the widescreen replay's scratch state) pixels go straight into the
// title's wide pixel buffer instead.
#include "core/coprocessors/gsu/gsu_internal.h"

namespace vendrel::gsu {

namespace {

// Draws pixels into bitplane characters through two row caches of eight pixels each, and reads
// them back. plot gathers pixels in the primary cache and moves it to the secondary when the row
// changes or fills, and flush_pixel_cache writes the secondary out before it is replaced. rpix
// empties both caches first so that it reads current RAM. These paths take their addresses from
// gsu_plot_address and the plane count from SCMR.
constexpr uint8_t kPlanes[4] = {2, 4, 4, 8};
constexpr uint32_t kColumns[3] = {16, 20, 24};

inline unsigned planes(const gsu_state &g) { return kPlanes[g.scmr & 3]; }
inline bool mode256(const gsu_state &g) { return (g.scmr & 3) == 3; }

// The colour PLOT draws at (x, y) with dither phase `phase`, or -1 when the
// colour is transparent.
int plot_colour(const gsu_state &g, unsigned phase)
{
    uint8_t c = g.colr;
    // POR bit 0 turns the transparency test off. Only 256-colour mode without the frozen high
    // nibble tests the whole byte, so COLR $50 is transparent in 16 colours. The test comes before
    // dithering picks a nibble.
    if (!(g.por & 0x01)) {
        const bool all8 = mode256(g) && !(g.por & 0x08);
        if (all8 ? c == 0 : (c & 0x0F) == 0)
            return -1;
    }
    if ((g.por & 0x02) && !mode256(g))
        c = (phase & 1) ? (uint8_t)(c >> 4) : (uint8_t)(c & 0x0F);
    return c;
}

// Planes are stored in pairs 16 bytes apart: planes 0, 1, 2 and 3 of a row lie at +0, +1, +16 and
// +17.
inline uint32_t plane_addr(uint32_t base, unsigned p) { return base + 16 * (p / 2) + (p & 1); }

void replay_plot(gsu_state &g)
{
    const uint32_t x = g.r[1].value, y = g.r[2].value & 0xFF;
    // An odd margin flips the dither phase.
    const int c = plot_colour(g, x ^ y ^ (g.margin & 1));
    if (c >= 0 && x < g.wide_stride && y < g.rows && g.wide_pixels) {
        g.wide_pixels[y * g.wide_stride + x] = (uint8_t)c;
        if (g.wide_coverage)
            g.wide_coverage[y * g.wide_stride + x] = c != 0 ? 1 : 0;
    }
    g.r[1].value = (uint16_t)(x + 1);
}

} // namespace

void flush_pixel_cache(gsu_state &g, gsu_pixel_cache &p)
{
    if (!p.mask)
        return;
    const uint32_t m = mem_cost(g);
    const uint32_t x0 = (uint32_t)(p.tag & 0x1F) * 8, y = (uint32_t)(p.tag >> 5) & 0xFF;
    const uint32_t base = gsu_plot_address(&g, x0, y);
    const unsigned n = planes(g);
    for (unsigned k = 0; k < n; ++k) {
        uint8_t bits = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (p.mask >> b & 1)
                bits = (uint8_t)(bits | ((p.colour[b] >> k) & 1) << b);
        const uint32_t a = plane_addr(base, k);
        // A partly written row must keep the other pixels, so each plane is read first. Four
        // planes at the slow clock cost 24 clocks for a full row and 48 for a partial one.
        if (p.mask != 0xFF) {
            bits = (uint8_t)((gsu_bus_read(&g, a) & ~p.mask) | bits);
            tick(g, m);
        }
        ram_store_now(g, a, bits);
        tick(g, m);
    }
    p.mask = 0;
}

void plot(gsu_state &g)
{
    if (g.replay_plot) {
        replay_plot(g);
        return;
    }
    const uint32_t x = g.r[1].value & 0xFF, y = g.r[2].value & 0xFF;
    const int c = plot_colour(g, x ^ y);
    if (c >= 0) {
        gsu_pixel_cache &primary = g.pixel[0], &secondary = g.pixel[1];
        const uint16_t tag = (uint16_t)(((y << 5) & 0x1FFF) | ((x >> 3) & 0x1F));
        // Plotting x 0 to 7 fills the row and moves it to the secondary. The pixel at x 8 then has
        // a new tag, which flushes that row before the primary starts again.
        if (primary.tag != tag) {
            flush_pixel_cache(g, secondary);
            secondary = primary;
            primary.mask = 0;
            primary.tag = tag;
        }
        const unsigned bit = 7 - (x & 7);
        primary.colour[bit] = (uint8_t)c;
        primary.mask = (uint8_t)(primary.mask | 1u << bit);
        if (primary.mask == 0xFF) {
            flush_pixel_cache(g, secondary);
            secondary = primary;
            primary.mask = 0;
        }
    }
    g.r[1].value = (uint16_t)(g.r[1].value + 1);
}

uint8_t rpix(gsu_state &g)
{
    if (g.replay_plot) {
        const uint32_t x = g.r[1].value, y = g.r[2].value & 0xFF;
        return x < g.wide_stride && y < g.rows && g.wide_pixels ? g.wide_pixels[y * g.wide_stride + x] : 0;
    }
    // The secondary holds the older pixels and may have the same tag as the primary, so it goes
    // first and the newer pixels win.
    flush_pixel_cache(g, g.pixel[1]);
    flush_pixel_cache(g, g.pixel[0]);
    const uint32_t x = g.r[1].value & 0xFF, y = g.r[2].value & 0xFF;
    const uint32_t base = gsu_plot_address(&g, x, y);
    const uint32_t m = mem_cost(g);
    uint8_t c = 0;
    for (unsigned k = 0, n = planes(g); k < n; ++k) {
        c = (uint8_t)(c | ((gsu_bus_read(&g, plane_addr(base, k)) >> (7 - (x & 7))) & 1) << k);
        tick(g, m);
    }
    return c;
}

// The colour of pixel (x, y) in the RAM's characters, all planes.
uint8_t read_pixel(gsu_state &g, uint32_t x, uint32_t y)
{
    const uint32_t base = gsu_plot_address(&g, x, y);
    uint8_t c = 0;
    for (unsigned k = 0, n = planes(g); k < n; ++k)
        c = (uint8_t)(c | ((gsu_bus_read(&g, plane_addr(base, k)) >> (7 - (x & 7))) & 1) << k);
    return c;
}

} // namespace vendrel::gsu

using namespace vendrel::gsu;

extern "C" uint32_t gsu_plot_address(const gsu_state *gsu, uint32_t x, uint32_t y)
{
    const gsu_state &g = *gsu;
    const unsigned height = ((g.scmr >> 5) & 1) << 1 | ((g.scmr >> 2) & 1);
    uint32_t ch;
    // The object layout uses 16 by 16 character pages: x 136, y 8 gives character 256 + 16 + 1 =
    // 273. The other heights count down columns of 16, 20 or 24 characters: x 24, y 10 at height 1
    // gives 1 + 3 * 20 = 61.
    if ((g.por & 0x10) || height == 3)
        ch = ((y & 0x80) << 2) | (((x & 0x80) | (y & 0x78)) << 1) | ((x >> 3) & 0x0F);
    else
        ch = (y >> 3) + (x >> 3) * kColumns[height];
    // With 4 planes a character takes 32 bytes, so character 61 at row 2 lies 61 * 32 + 4 = 1956
    // bytes past the screen base.
    return 0x700000u + (uint32_t)g.scbr * 1024 + ch * 8 * planes(g) + (y & 7) * 2;
}
