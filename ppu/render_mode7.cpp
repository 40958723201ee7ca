// Mode 7: one 1024x1024 plane through the affine matrix.
#include <algorithm>

#include "ppu/render_internal.h"

using namespace ppu_render;

namespace {

// Shifting left by 3 drops the top three bits and puts bit 12 in the sign position; the shift back
// copies it down. 0x1FFF becomes -1 and 0x1000 becomes -4096.
inline int32_t sext13(uint16_t v) { return static_cast<int32_t>(static_cast<int16_t>(v << 3)) >> 3; }

// The difference of two 13-bit values fits 14 bits, so bit 13 is its sign. The result lies in
// -1024..1023 and wraps: 1024 gives 0, -1025 gives -1.
inline int32_t fold10(int32_t d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

inline int32_t clear6(int32_t v) { return v & ~63; }

} // namespace

namespace ppu_render {

// Yields the plane position of matrix column 0 in 1/256 pixels; callers add m7a and m7c per
// column. Each product loses its low six bits on its own, so merging the terms before clear6 would
// change the result.
void mode7_line_start(const ppu_state *ppu, int y, int32_t *x0, int32_t *y0)
{
    const ppu_regs &r = ppu->r;
    int32_t a = static_cast<int16_t>(r.m7a), b = static_cast<int16_t>(r.m7b);
    int32_t c = static_cast<int16_t>(r.m7c), d = static_cast<int16_t>(r.m7d);
    int32_t cx = sext13(r.m7x), cy = sext13(r.m7y);
    int32_t v = (r.m7sel & 2) ? 255 - y : y;
    int32_t h = fold10(sext13(r.m7hofs) - cx);
    int32_t w = fold10(sext13(r.m7vofs) - cy);
    *x0 = clear6(h * a) + clear6(v * b) + clear6(w * b) + cx * 256;
    *y0 = clear6(h * c) + clear6(v * d) + clear6(w * d) + cy * 256;
}

// Colour index at plane position (X, Y) in 1/256 pixels; 0 is transparent.
unsigned mode7_fetch(const ppu_state *ppu, const uint16_t *vram, int32_t X, int32_t Y)
{
    unsigned tile;
    // 0x3FFFF is the last 1/256 step of the 1024-pixel plane. The unsigned cast turns negative
    // positions into large values, so one comparison covers both ends.
    if ((ppu->r.m7sel & 0x80) &&
        (static_cast<uint32_t>(X) > 0x3FFFF || static_cast<uint32_t>(Y) > 0x3FFFF)) {
        if (!(ppu->r.m7sel & 0x40))
            return 0;
        tile = 0;
    } else {
        // The low byte of a word is the tile map, the high byte the pixels. X = 0x900 is pixel 9:
        // map column 1, pixel 1 of that tile.
        tile = vram[((Y >> 11) & 127) * 128 + ((X >> 11) & 127)] & 0xFF;
    }
    return vram[tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)] >> 8;
}

} // namespace ppu_render

void ppu_draw_mode7_layer(ppu_state *ppu, line_buffer *target, int line, int screen,
                          uint16_t key)
{
    if (!layer_on(ppu, 0, screen))
        return;
    span_list spans;
    layer_spans(ppu, 0, line, screen, &spans);
    const bool mosaic = ppu->r.mosaic & 1;
    int y = mosaic ? ppu->mosaic_table[line & 255] : line;
    int32_t x0, y0;
    mode7_line_start(ppu, y, &x0, &y0);
    const bool hflip = ppu->r.m7sel & 1;
    const int32_t a = static_cast<int16_t>(ppu->r.m7a), c = static_cast<int16_t>(ppu->r.m7c);
    const int32_t da = hflip ? -a : a, dc = hflip ? -c : c;
    const uint16_t *vram = vram_of(ppu);
    const int size = mosaic_size(ppu);
    layer_key *dst = target->e + PPU_LINE_ORIGIN;
    for (int s = 0; s < spans.count; s++) {
        if ((spans.inside >> s) & 1)
            continue;
        int col = spans.bound[s], end = spans.bound[s + 1];
        int u = hflip ? 255 - col : col;
        int32_t X = x0 + a * u, Y = y0 + c * u;
        if (!mosaic) {
            for (; col < end; col++, X += da, Y += dc) {
                unsigned p = mode7_fetch(ppu, vram, X, Y);
                if (p)
                    dst[col] = static_cast<layer_key>(key + p);
            }
            continue;
        }
        while (col < end) {
            // The block's first column gives the pixel, also when the span
            // begins inside the block (a window edge).
            const int start = mosaic_block(ppu, col);
            // Columns left in this block, cut at the span end: size 4, start 8, col 10 gives n =
            // 2.
            int n = std::min(start + size, end) - col;
            unsigned p = mode7_fetch(ppu, vram, X - da * (col - start), Y - dc * (col - start));
            if (p)
                std::fill(dst + col, dst + col + n, static_cast<layer_key>(key + p));
            col += n;
            X += da * n;
            Y += dc * n;
        }
    }
}
