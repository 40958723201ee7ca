// A PNG's rows: where each pass's pixels go, and each row unfiltered and
// turned into RGBA as stb_image turns it (a 16-bit sample's high byte, a
// grey sample of fewer bits scaled to 0-255, the tRNS colour's pixels
// transparent).
#include "base/image/png_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace image_png {

unsigned header::channels() const
{
    switch (colour) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

uint64_t header::row_bytes(uint64_t pixels) const { return (pixels * channels() * depth + 7) / 8; }

std::vector<pass> passes_of(const header &h)
{
    if (!h.interlaced)
        return {{0, 0, 1, 1, h.width, h.height}};
    // Adam7: each pass's first column and row, and its steps.
    static const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<pass> passes;
    for (int i = 0; i < 7; ++i) {
        const uint32_t w = (h.width + dx[i] - 1 - x0[i]) / dx[i], rows = (h.height + dy[i] - 1 - y0[i]) / dy[i];
        if (w > 0 && rows > 0)
            passes.push_back({x0[i], y0[i], dx[i], dy[i], w, rows});
    }
    return passes;
}

uint64_t inflated_size(const header &h)
{
    uint64_t bytes = 0;
    for (const pass &p : passes_of(h))
        bytes += (uint64_t)p.height * (1 + h.row_bytes(p.width));
    return bytes;
}

namespace {

// The Paeth predictor, without branches: on noisy rows they would miss
// half the time, tripling the filter's cost.
unsigned char paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bc = pb <= pc ? b : c;
    return (unsigned char)(pa <= pb && pa <= pc ? a : bc);
}

// A Paeth row of whole pixels of B bytes, a pixel at a time: its bytes
// are independent of each other, which lets the compiler work them at once.
template <size_t B> bool paeth_row(unsigned char *row, const unsigned char *up, size_t n)
{
    for (size_t i = 0; i < B && i < n; ++i)
        row[i] = (unsigned char)(row[i] + up[i]);
    for (size_t i = B; i + B <= n; i += B) {
        unsigned char left[B], px[B];
        for (size_t k = 0; k < B; ++k)
            left[k] = row[i + k - B];
        for (size_t k = 0; k < B; ++k)
            px[k] = (unsigned char)(row[i + k] + paeth(left[k], up[i + k], up[i + k - B]));
        for (size_t k = 0; k < B; ++k)
            row[i + k] = px[k];
    }
    return true;
}

// The row's bytes as they were before the filter: against the row before it
// in its pass, or (up null) against none, which is a row of zeros.
bool unfilter(unsigned filter, unsigned char *row, const unsigned char *up, size_t n, size_t bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = bpp; i < n; ++i)
            row[i] = (unsigned char)(row[i] + row[i - bpp]);
        return true;
    case 2:
        if (up)
            for (size_t i = 0; i < n; ++i)
                row[i] = (unsigned char)(row[i] + up[i]);
        return true;
    case 3:
        if (!up) {
            for (size_t i = bpp; i < n; ++i)
                row[i] = (unsigned char)(row[i] + (row[i - bpp] >> 1));
            return true;
        }
        for (size_t i = 0; i < std::min(bpp, n); ++i)
            row[i] = (unsigned char)(row[i] + (up[i] >> 1));
        for (size_t i = bpp; i < n; ++i)
            row[i] = (unsigned char)(row[i] + ((row[i - bpp] + up[i]) >> 1));
        return true;
    case 4:
        if (!up) { // the one on the left, as for filter 1
            for (size_t i = bpp; i < n; ++i)
                row[i] = (unsigned char)(row[i] + row[i - bpp]);
            return true;
        }
        switch (bpp) {
        case 3:
            return paeth_row<3>(row, up, n);
        case 4:
            return paeth_row<4>(row, up, n);
        case 6:
            return paeth_row<6>(row, up, n);
        case 8:
            return paeth_row<8>(row, up, n);
        default:
            break;
        }
        for (size_t i = 0; i < std::min(bpp, n); ++i)
            row[i] = (unsigned char)(row[i] + up[i]);
        for (size_t i = bpp; i < n; ++i)
            row[i] = (unsigned char)(row[i] + paeth(row[i - bpp], up[i], up[i - bpp]));
        return true;
    default:
        return false;
    }
}

// The i-th sample of a row of samples of fewer than 8 bits, the first in a
// byte's high bits.
unsigned small_sample(const unsigned char *row, size_t i, unsigned depth)
{
    const size_t bit = i * depth;
    return (unsigned)(row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

void put(unsigned char *out, unsigned r, unsigned g, unsigned b, unsigned a)
{
    out[0] = (unsigned char)r;
    out[1] = (unsigned char)g;
    out[2] = (unsigned char)b;
    out[3] = (unsigned char)a;
}

// A row of n pixels into RGBA, a pixel every step bytes from out.
void to_rgba(const header &h, const colours &c, const unsigned char *row, uint32_t n, unsigned char *out, size_t step)
{
    const bool wide = h.depth == 16;
    switch (h.colour) {
    case 0:
        if (h.depth < 8) {
            static const unsigned scale[5] = {0, 0xFF, 0x55, 0, 0x11};
            const unsigned s = scale[h.depth], key = ((c.key[0] & 255) * s) & 255;
            for (uint32_t i = 0; i < n; ++i, out += step) {
                const unsigned v = (small_sample(row, i, h.depth) * s) & 255;
                put(out, v, v, v, c.keyed && v == key ? 0 : 255);
            }
        } else {
            for (uint32_t i = 0; i < n; ++i, out += step) {
                const unsigned v = wide ? (unsigned)row[2 * i] << 8 | row[2 * i + 1] : row[i];
                const bool clear = c.keyed && v == (wide ? c.key[0] : c.key[0] & 255u);
                put(out, wide ? v >> 8 : v, wide ? v >> 8 : v, wide ? v >> 8 : v, clear ? 0 : 255);
            }
        }
        return;
    case 2:
        for (uint32_t i = 0; i < n; ++i, out += step) {
            unsigned v[3];
            bool clear = c.keyed;
            for (int k = 0; k < 3; ++k) {
                const unsigned char *s = wide ? row + 6 * i + 2 * k : row + 3 * i + k;
                v[k] = wide ? (unsigned)s[0] << 8 | s[1] : s[0];
                clear = clear && v[k] == (wide ? c.key[k] : c.key[k] & 255u);
                if (wide)
                    v[k] >>= 8;
            }
            put(out, v[0], v[1], v[2], clear ? 0 : 255);
        }
        return;
    case 3:
        for (uint32_t i = 0; i < n; ++i, out += step)
            std::memcpy(out, c.palette[h.depth == 8 ? row[i] : small_sample(row, i, h.depth)], 4);
        return;
    case 4:
        for (uint32_t i = 0; i < n; ++i, out += step) {
            const unsigned char *s = row + (wide ? 4 : 2) * (size_t)i;
            put(out, s[0], s[0], s[0], s[wide ? 2 : 1]);
        }
        return;
    default:
        for (uint32_t i = 0; i < n; ++i, out += step) {
            const unsigned char *s = row + (wide ? 8 : 4) * (size_t)i;
            if (wide)
                put(out, s[0], s[2], s[4], s[6]);
            else
                std::memcpy(out, s, 4);
        }
        return;
    }
}

} // namespace

rows::rows(const header &h, const colours &c, unsigned char *rgba)
    : h_(h), c_(c), rgba_(rgba), passes_(passes_of(h)), pixel_bytes_(std::max(1u, h.channels() * h.depth / 8))
{
    size_t longest = 0;
    bool several = false;
    for (const pass &p : passes_) {
        longest = std::max(longest, (size_t)(1 + h.row_bytes(p.width)));
        several = several || p.height > 1;
    }
    cur_.reset(new unsigned char[longest]);
    if (several)
        prev_.reset(new unsigned char[longest]);
    start_pass();
}

void rows::start_pass()
{
    row_ = 0;
    filled_ = 0;
    if (!complete())
        row_size_ = (size_t)(1 + h_.row_bytes(passes_[pass_].width));
}

bool rows::take(const unsigned char *p, size_t n)
{
    while (n > 0) {
        if (complete())
            return false;
        const size_t k = std::min(n, row_size_ - filled_);
        std::memcpy(cur_.get() + filled_, p, k);
        filled_ += k;
        p += k;
        n -= k;
        if (filled_ == row_size_ && !row_done())
            return false;
    }
    return true;
}

bool rows::row_done()
{
    const pass &p = passes_[pass_];
    unsigned char *row = cur_.get() + 1;
    if (!unfilter(cur_[0], row, row_ > 0 ? prev_.get() + 1 : nullptr, row_size_ - 1, pixel_bytes_))
        return false;
    const size_t y = (size_t)p.y0 + (size_t)row_ * p.dy;
    to_rgba(h_, c_, row, p.width, rgba_ + (y * h_.width + p.x0) * 4, (size_t)p.dx * 4);
    filled_ = 0;
    if (++row_ < p.height) {
        cur_.swap(prev_);
    } else {
        ++pass_;
        start_pass();
    }
    return true;
}

} // namespace image_png
