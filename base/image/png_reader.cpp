// A PNG's pixel data held to what its header implies, checked on the bytes
// as the decoder reads them.
#include "base/image/png_reader.h"

#include "base/image/image.h"

#include <algorithm>

namespace image_png {

namespace {

uint32_t be32(const unsigned char *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

constexpr uint32_t chunk_type(const char (&name)[5])
{
    return (uint32_t)(unsigned char)name[0] << 24 | (uint32_t)(unsigned char)name[1] << 16 |
           (uint32_t)(unsigned char)name[2] << 8 | (uint32_t)(unsigned char)name[3];
}

constexpr uint32_t kHeader = chunk_type("IHDR"), kData = chunk_type("IDAT"), kEnd = chunk_type("IEND"),
                   kApple = chunk_type("CgBI");

// The most deflate blocks a stream may hold: one for every 512 bytes it
// inflates to, two a row more and 64 besides. zlib from its memory level 3
// up ends a block after 511 symbols at the least (each a byte or more; at
// its default level after 16,383), other encoders write larger blocks, and
// one that flushes every row adds two a row. A decoder spends microseconds
// on each block however empty, so without the bound a few megabytes of
// empty blocks would take it minutes.
constexpr uint64_t kBytesPerBlock = 512;
constexpr uint64_t kBlocksPerRow = 2, kSpareBlocks = 64;

} // namespace

bounded_reader::~bounded_reader()
{
    if (z_open_)
        inflateEnd(&z_);
}

int bounded_reader::read(char *data, int size)
{
    if (refused_ || size <= 0)
        return 0;
    const size_t n = std::fread(data, 1, (size_t)size, f_);
    if (!take(reinterpret_cast<const unsigned char *>(data), n)) {
        refused_ = true;
        return 0;
    }
    return (int)n;
}

void bounded_reader::skip(int n)
{
    char buf[4096];
    while (n > 0) {
        const int got = read(buf, std::min(n, (int)sizeof buf));
        if (got <= 0)
            return;
        n -= got;
    }
}

bool bounded_reader::at_end() const { return refused_ || std::feof(f_) || std::ferror(f_); }

bool bounded_reader::take(const unsigned char *p, size_t n)
{
    while (n > 0) {
        size_t used = n;
        switch (stage_) {
        case stage::signature:
        case stage::chunk_head: {
            const size_t want = 8 - field_got_;
            used = std::min(n, want);
            std::copy(p, p + used, field_ + field_got_);
            field_got_ += used;
            if (field_got_ == 8) {
                field_got_ = 0;
                if (stage_ == stage::signature)
                    stage_ = stage::chunk_head;
                else if (!chunk_begins())
                    return false;
            }
            break;
        }
        case stage::chunk_data:
            used = (size_t)std::min<uint64_t>(n, left_);
            if (type_ == kHeader)
                std::copy(p, p + used, field_ + (13 - left_));
            else if (type_ == kData && !inflate_data(p, used))
                return false;
            left_ -= used;
            if (left_ == 0) {
                stage_ = stage::chunk_crc;
                if (type_ == kHeader && !header_read())
                    return false;
            }
            break;
        case stage::chunk_crc:
            used = std::min(n, 4 - field_got_);
            field_got_ += used;
            if (field_got_ == 4) {
                field_got_ = 0;
                stage_ = stage::chunk_head;
            }
            break;
        case stage::done:
            break;
        }
        p += used;
        n -= used;
    }
    return true;
}

// A chunk's head was read: its length and type, checked as the decoder will
// need them. The end comes only after a stream that ended.
bool bounded_reader::chunk_begins()
{
    left_ = be32(field_);
    type_ = be32(field_ + 4);
    if (left_ > 0x7FFFFFFFu)
        return false;
    if (type_ == kEnd) {
        if (!z_ended_)
            return false;
        stage_ = stage::done;
        return true;
    }
    if (type_ == kApple) {
        // Apple's variant, whose stream has no zlib wrapper; only before the
        // header, where its writer puts it.
        if (have_header_)
            return false;
        raw_deflate_ = true;
    } else if (type_ == kHeader) {
        if (have_header_ || left_ != 13)
            return false;
    } else if (type_ == kData && !have_header_) {
        return false;
    }
    stage_ = left_ > 0 ? stage::chunk_data : stage::chunk_crc;
    return true;
}

// The header's fields as the decoder takes them, and the stream's size: for
// each row of the picture (of each pass when interlaced) a filter byte and
// the row's bits rounded up to bytes.
bool bounded_reader::header_read()
{
    have_header_ = true;
    const uint64_t width = be32(field_), height = be32(field_ + 4);
    const unsigned depth = field_[8], colour = field_[9];
    if (field_[10] != 0 || field_[11] != 0 || field_[12] > 1)
        return false;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        return false;
    unsigned channels = 0;
    switch (colour) {
    case 0:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 3:
        channels = depth == 16 ? 0 : 1;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        break;
    }
    if (channels == 0 || width == 0 || height == 0 || width * height > (uint64_t)IMAGE_MAX_PIXELS)
        return false;
    const uint64_t bits_per_pixel = (uint64_t)channels * depth;
    uint64_t rows = 0;
    auto add_rows = [&](uint64_t w, uint64_t h) {
        if (w == 0 || h == 0)
            return;
        expected_ += h * (1 + (w * bits_per_pixel + 7) / 8);
        rows += h;
    };
    if (field_[12] == 0) {
        add_rows(width, height);
    } else {
        // Adam7: each pass's first column and row, and its steps.
        static const unsigned x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
        static const unsigned dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass)
            add_rows((width + dx[pass] - 1 - x0[pass]) / dx[pass], (height + dy[pass] - 1 - y0[pass]) / dy[pass]);
    }
    block_limit_ = expected_ / kBytesPerBlock + kBlocksPerRow * rows + kSpareBlocks;
    return true;
}

// Part of the IDAT stream: its zlib wrapper checked as the decoder checks
// it, then inflated to count the bytes and the blocks.
bool bounded_reader::inflate_data(const unsigned char *p, size_t n)
{
    if (z_ended_)
        return true; // what follows the stream's end, the decoder never reads
    if (!z_open_) {
        if (!raw_deflate_) {
            while (n > 0 && zlib_head_got_ < 2) {
                zlib_head_[zlib_head_got_++] = *p++;
                --n;
            }
            if (zlib_head_got_ < 2)
                return true;
            const unsigned cmf = zlib_head_[0], flg = zlib_head_[1];
            if ((cmf * 256 + flg) % 31 != 0 || (flg & 32) != 0 || (cmf & 15) != 8)
                return false;
        }
        // Inflated past the wrapper as raw deflate: the decoder checks no
        // Adler-32 at the stream's end, so neither does this.
        if (inflateInit2(&z_, -15) != Z_OK)
            return false;
        z_open_ = true;
    }
    z_.next_in = const_cast<unsigned char *>(p);
    z_.avail_in = (uInt)n;
    while (z_.avail_in > 0) {
        z_.next_out = out_;
        z_.avail_out = sizeof out_;
        const int result = inflate(&z_, Z_BLOCK);
        inflated_ += sizeof out_ - z_.avail_out;
        if (inflated_ > expected_)
            return false;
        if (result == Z_STREAM_END) {
            z_ended_ = true;
            return true;
        }
        if (result != Z_OK)
            return false;
        // Stopped at the end of a block: counted once, by where in the
        // stream it is (the bits taken so far).
        if (z_.data_type & 128) {
            const uint64_t at = (uint64_t)z_.total_in * 8 - (unsigned)(z_.data_type & 63);
            if (at != last_boundary_) {
                last_boundary_ = at;
                if (++blocks_ > block_limit_)
                    return false;
            }
        }
    }
    return true;
}

} // namespace image_png
