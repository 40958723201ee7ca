// A PNG's zlib stream held to its header: inflated as its chunks come, and
// refused once it inflates to more bytes than the header implies or its
// deflate blocks cost more than those bytes allow.
#include "base/image/png_reader.h"

namespace image_png {

namespace {

// What a stream's blocks may cost: a unit for every 8 bytes it inflates to,
// and 65,536 units besides. zlib spends a few tens of nanoseconds on a
// stored or a fixed-code block however empty, and about 2 us building the
// code tables of a dynamic one, so a stored or fixed block costs 4 units
// and a dynamic one 128: the blocks of the largest picture (16-bit RGBA,
// 4096 x 4096, 128 MiB inflated) take zlib a third of a second at most,
// and a thin picture's rows buy it no more (a 1 x 16,777,216 grey picture
// of 34 million empty blocks took a minute). Encoders stay far inside:
// zlib ends a block after 16,383 symbols at its default memory level (and
// after 1,023 from level 4 up), others write larger blocks; one that
// flushes at every row adds a stored block a row, which rows of a few dozen
// bytes pay for, and the spare units take a small picture flushed at every
// row whatever its rows.
constexpr uint64_t kBytesPerUnit = 8, kSpareUnits = 65536;
constexpr uint64_t kStoredCost = 4, kFixedCost = 4, kDynamicCost = 128;

} // namespace

stream::stream(uint64_t expected, bool raw_deflate)
    : expected_(expected), budget_(expected / kBytesPerUnit + kSpareUnits), raw_(raw_deflate)
{
}

stream::~stream()
{
    if (open_)
        inflateEnd(&z_);
}

// The zlib wrapper's two bytes, checked as PNG decoders check them (deflate,
// no preset dictionary), then the deflate stream inflated raw: the
// Adler-32 at its end goes unchecked, as it always has here. Apple's
// variant has no wrapper.
bool stream::wrapper(const unsigned char *&p, size_t &n)
{
    if (!raw_) {
        while (n > 0 && head_got_ < 2) {
            head_[head_got_++] = *p++;
            --n;
        }
        if (head_got_ < 2)
            return true;
        const unsigned cmf = head_[0], flg = head_[1];
        if ((cmf * 256 + flg) % 31 != 0 || (flg & 32) != 0 || (cmf & 15) != 8)
            return false;
    }
    if (inflateInit2(&z_, -15) != Z_OK)
        return false;
    open_ = true;
    pending_ = true; // the first block, at the stream's first bit
    pending_bit_ = 0;
    return true;
}

// The type of the block that begins at pending_bit_ (the two bits after
// its first), from the last bytes before the part being inflated and the
// part itself, and its cost counted; it stays pending while its bits are
// still to come.
bool stream::classify_pending(const unsigned char *piece, size_t n)
{
    if (!pending_)
        return true;
    const uint64_t first = pending_bit_ / 8, last = (pending_bit_ + 2) / 8;
    auto byte_at = [&](uint64_t i, unsigned &v) {
        if (i < fed_ && fed_ - i <= sizeof tail_) {
            v = tail_[i % sizeof tail_];
            return true;
        }
        if (i >= fed_ && i - fed_ < n) {
            v = piece[i - fed_];
            return true;
        }
        return false;
    };
    unsigned b0 = 0, b1 = 0;
    if (!byte_at(first, b0) || (last != first && !byte_at(last, b1)))
        return true;
    const unsigned shift = (unsigned)(pending_bit_ % 8);
    const unsigned type = ((b0 | b1 << 8) >> shift >> 1) & 3;
    pending_ = false;
    spent_ += type == 0 ? kStoredCost : type == 1 ? kFixedCost : type == 2 ? kDynamicCost : 0;
    return spent_ <= budget_;
}

bool stream::take(const unsigned char *p, size_t n, rows &out)
{
    if (ended_)
        return true; // what follows the stream's end, no decoder reads
    if (!open_) {
        if (!wrapper(p, n))
            return false;
        if (!open_)
            return true; // the wrapper's bytes still to come
    }
    if (!classify_pending(p, n))
        return false;
    z_.next_in = const_cast<unsigned char *>(p);
    z_.avail_in = (uInt)n;
    for (;;) {
        z_.next_out = out_;
        z_.avail_out = sizeof out_;
        const int result = inflate(&z_, Z_BLOCK);
        const size_t got = sizeof out_ - z_.avail_out;
        inflated_ += got;
        if (inflated_ > expected_ || (got > 0 && !out.take(out_, got)))
            return false;
        if (result == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        if (result == Z_BUF_ERROR)
            break; // no progress without more of the stream
        if (result != Z_OK)
            return false;
        // Stopped at the end of a block: the next one begins where the
        // bits taken so far end, met once however often zlib stops there.
        if (z_.data_type & 128) {
            const uint64_t at = (uint64_t)z_.total_in * 8 - (unsigned)(z_.data_type & 63);
            if (at != last_boundary_) {
                last_boundary_ = at;
                pending_ = true;
                pending_bit_ = at;
                if (!classify_pending(p, n))
                    return false;
            }
        }
        // Out of input, zlib is asked once more: a stream whose last block
        // ends with the bytes fed so far (one without its Adler-32) ends
        // only on that call, and a call with nothing to do is a Z_BUF_ERROR.
    }
    for (size_t i = n > sizeof tail_ ? n - sizeof tail_ : 0; i < n; ++i)
        tail_[(fed_ + i) % sizeof tail_] = p[i];
    fed_ += n;
    return true;
}

} // namespace image_png
