// The image reader's own PNG decoder (see image_decode_rgba in image.h):
// the chunks read as they come, the IDAT chunks' zlib stream inflated with
// zlib and held to what the header implies, and each row unfiltered and
// turned into RGBA pixels as soon as it is whole. So a decode holds the
// RGBA picture, two rows and zlib's window, whatever the file's depth or
// interlacing (stb_image held the whole compressed stream, the whole
// inflated one and a 16-bit copy of the picture at once: five times the
// RGBA picture for a 16-bit interlaced one).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace image_png {

// What an IHDR chunk says, as PNG defines it: grey of 1, 2, 4, 8 or 16
// bits, palette of 1 to 8, RGB, grey and alpha or RGBA of 8 or 16;
// compression and filter method 0; interlace 0 or Adam7 (1).
struct header {
    uint32_t width = 0, height = 0;
    unsigned depth = 0, colour = 0;
    bool interlaced = false;

    unsigned channels() const;
    // Bytes of a row of that many pixels, without its filter byte.
    uint64_t row_bytes(uint64_t pixels) const;
};

// The header of the PNG at the file's position (past an Apple CgBI chunk
// before it), false when it is no PNG or its header is none PNG defines, or
// either side is above 2^24 (stb_image's limit, which the launcher's
// pictures had). The file is put back where it was.
bool read_header(FILE *f, header &h);

// The picture at the file's position as 8-bit RGBA (freed with free()), or
// null when its size is refused (image_size_refused with max_side), it does
// not decode or breaks a bound (see image.h).
unsigned char *decode(FILE *f, int max_side, uint32_t *width, uint32_t *height);

// One of a picture's passes: its first column and row, its steps, and its
// size. A plain picture has one pass, the picture itself; an interlaced
// one Adam7's seven, those without pixels left out.
struct pass {
    uint32_t x0, y0, dx, dy, width, height;
};
std::vector<pass> passes_of(const header &h);

// The bytes the picture's zlib stream inflates to: for each row of each
// pass a filter byte and the row's bytes.
uint64_t inflated_size(const header &h);

// The colours a row's samples stand for: the palette (entries past its
// size are opaque black), and the transparent colour of a grey or RGB
// picture (its tRNS chunk: the samples as the file has them).
struct colours {
    unsigned char palette[256][4] = {};
    unsigned palette_size = 0;
    bool keyed = false;
    uint16_t key[3] = {};
};

// The inflated bytes turned into the RGBA picture: split into rows, each
// unfiltered against the row before it in its pass and written to its
// pixels.
class rows {
  public:
    rows(const header &h, const colours &c, unsigned char *rgba);

    // False when a row names a filter PNG does not define, or more bytes
    // come than the rows hold.
    bool take(const unsigned char *p, size_t n);
    bool complete() const { return pass_ == passes_.size(); }

  private:
    bool row_done();
    void start_pass();

    const header &h_;
    const colours &c_;
    unsigned char *rgba_;
    std::vector<pass> passes_;
    size_t pass_ = 0;
    uint32_t row_ = 0;
    size_t row_size_ = 0, filled_ = 0; // with the filter byte
    unsigned pixel_bytes_ = 1;        // a whole pixel's bytes, at least 1
    // The row coming in and the one before it in its pass (only kept for
    // passes of more than a row); neither is cleared, so what no row
    // reaches is never touched.
    std::unique_ptr<unsigned char[]> cur_, prev_;
};

// The IDAT chunks' zlib stream, inflated into rows and held to the header:
// refused once it inflates to more than the header implies, or holds
// blocks costing more than its bytes allow (see png_stream.cpp).
class stream {
  public:
    stream(uint64_t expected, bool raw_deflate);
    ~stream();
    stream(const stream &) = delete;
    stream &operator=(const stream &) = delete;

    // The next part of the chunks' data; false once the stream is refused.
    bool take(const unsigned char *p, size_t n, rows &out);
    // The last block ended, with exactly the bytes expected.
    bool ended() const { return ended_ && inflated_ == expected_; }

  private:
    bool wrapper(const unsigned char *&p, size_t &n);
    bool classify_pending(const unsigned char *piece, size_t n);

    const uint64_t expected_;
    const uint64_t budget_;
    const bool raw_;
    z_stream z_{};
    bool open_ = false, ended_ = false;
    unsigned char head_[2] = {};
    size_t head_got_ = 0;
    uint64_t inflated_ = 0, spent_ = 0;
    // Where the last block boundary was met (in bits), and a block whose
    // type is still to be read because its first bits have not come yet.
    uint64_t last_boundary_ = UINT64_MAX;
    bool pending_ = false;
    uint64_t pending_bit_ = 0;
    // The stream's bytes before the part being inflated: how many, and the
    // last of them (by their place in the stream, modulo their count).
    uint64_t fed_ = 0;
    unsigned char tail_[8] = {};
    unsigned char out_[65536];
};

} // namespace image_png
