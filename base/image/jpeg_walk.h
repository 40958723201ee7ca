// The image reader's own: a JPEG's markers walked as a decoder meets them,
// before the decoder sees the file (see image_jpeg_refused in image.h).
#pragma once

#include <cstdint>
#include <cstdio>

namespace image_jpeg {

// The frame header: its marker (0 before one), size and components with
// their sampling factors.
struct frame {
    int code = 0;
    unsigned width = 0, height = 0, count = 0;
    unsigned char id[4] = {}, h[4] = {}, v[4] = {};

    bool progressive() const { return code == 0xC2; }
    // The blocks a decoder keeps for component i: its share of every MCU
    // the picture is cut into, the last ones padded.
    uint64_t blocks(unsigned i) const;
};

// What a walk found: the scans met, and whether the file has more than its
// frame codes (a sequential frame's component in a second scan), more table
// definitions before a scan than a decoder can hold, a scan that reads a
// Huffman table no segment defined (stb_image decodes with whatever its
// memory held, and reads far out of its tables), or scans whose work is
// beyond the frame's bound.
struct walk {
    long scans = 0;
    bool rescanned = false, tables = false, undefined = false, costly = false;
    frame f;
};

enum class until {
    end,     // the end of image, or limit + 1 scans
    refused, // the first thing that refuses the file
    frame,   // the frame header, or the first refusal before it
};

// The JPEG's markers from the file's position; the file is put back where
// it was.
walk walk_markers(FILE *f, long limit, until stop);

// What a walk until::refused found refuses the file (see
// image_jpeg_refused in image.h).
bool refused(const walk &w);

} // namespace image_jpeg
