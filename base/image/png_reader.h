// The image reader's own: a PNG file read for the decoder with its pixel
// data held to what its header implies (see image_decode_rgba in image.h).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace image_png {

// The bytes of a PNG file on their way to the decoder, parsed as they pass:
// the chunks, the header's size, and the IDAT chunks' zlib stream inflated
// (into a small buffer, only to count) and held to the header's bytes and
// blocks. The decoder reads every chunk before it inflates anything, so a
// stream that does not fit is cut off where it stops fitting: from then on
// the file reads as ended, and the decoder fails before inflating it. The
// decoder gets no byte the parse has not seen.
class bounded_reader {
  public:
    explicit bounded_reader(FILE *f) : f_(f) {}
    ~bounded_reader();
    bounded_reader(const bounded_reader &) = delete;
    bounded_reader &operator=(const bounded_reader &) = delete;

    // The decoder's reads: up to size bytes into data, 0 at the end or once
    // the file is refused; skip passes the bytes through the parse as well.
    int read(char *data, int size);
    void skip(int n);
    bool at_end() const;
    bool refused() const { return refused_; }

  private:
    enum class stage { signature, chunk_head, chunk_data, chunk_crc, done };

    bool take(const unsigned char *p, size_t n);
    bool chunk_begins();
    bool header_read();
    bool inflate_data(const unsigned char *p, size_t n);

    FILE *f_;
    bool refused_ = false;

    stage stage_ = stage::signature;
    unsigned char field_[13] = {}; // the signature, a chunk's head, or the header's fields
    size_t field_got_ = 0;
    uint32_t type_ = 0;
    uint64_t left_ = 0; // bytes of the chunk's data still to come
    bool have_header_ = false, raw_deflate_ = false;

    // The header's figures: the bytes the stream must inflate to, and the
    // most deflate blocks taken for them.
    uint64_t expected_ = 0, block_limit_ = 0;

    unsigned char zlib_head_[2] = {};
    size_t zlib_head_got_ = 0;
    z_stream z_{};
    bool z_open_ = false, z_ended_ = false;
    uint64_t inflated_ = 0, blocks_ = 0, last_boundary_ = 0;
    unsigned char out_[16384];
};

} // namespace image_png
