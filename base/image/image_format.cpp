// What a picture file is, told from its bytes before a decoder sees it: the
// format by its first bytes, and a JPEG's scans.
#include "base/image/image.h"

#include <cstdio>
#include <cstring>

namespace {

unsigned le16(const unsigned char *p) { return p[0] | (unsigned)p[1] << 8; }

// An 18-byte TGA header whose fields agree with each other: a colour map
// exactly when the picture is colour-mapped (with an entry size and an
// index depth a decoder knows), a depth that fits the picture type, and at
// least one pixel. Other formats' signatures put a letter or a high byte
// where the colour map type (0 or 1) goes, so none of them passes.
bool tga_header(const unsigned char *h)
{
    const unsigned map_type = h[1], type = h[2], map_bits = h[7], depth = h[16];
    if (le16(h + 12) == 0 || le16(h + 14) == 0 || map_type > 1)
        return false;
    if (type == 1 || type == 9)
        return map_type == 1 && (map_bits == 8 || map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32) &&
               (depth == 8 || depth == 16);
    if (map_type != 0)
        return false;
    if (type == 2 || type == 10)
        return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (type == 3 || type == 11)
        return depth == 8 || depth == 16;
    return false;
}

// Bytes of a file read ahead in blocks; -1 at its end.
class byte_reader {
  public:
    explicit byte_reader(FILE *f) : f_(f) {}

    int next()
    {
        if (at_ == end_) {
            end_ = std::fread(buf_, 1, sizeof buf_, f_);
            at_ = 0;
            if (end_ == 0)
                return -1;
        }
        return buf_[at_++];
    }

    bool skip(unsigned long n)
    {
        const size_t here = end_ - at_;
        if (n <= here) {
            at_ += n;
            return true;
        }
        n -= here;
        at_ = end_ = 0;
        // Past the end is no error to fseek; the next read finds the end.
        return std::fseek(f_, (long)n, SEEK_CUR) == 0;
    }

  private:
    FILE *f_;
    unsigned char buf_[65536];
    size_t at_ = 0, end_ = 0;
};

// The next marker's code: everything up to a 0xFF, its fill bytes, and a
// code that is no stuffed zero and no restart marker (those belong to the
// scan data). Junk between segments is skipped as decoders skip it, so a
// scan is never missed; -1 at the end of the file.
int next_marker(byte_reader &in)
{
    for (;;) {
        int c = in.next();
        if (c < 0)
            return -1;
        if (c != 0xFF)
            continue;
        do
            c = in.next();
        while (c == 0xFF);
        if (c < 0)
            return -1;
        if (c != 0x00 && (c < 0xD0 || c > 0xD7))
            return c;
    }
}

// What a walk through a JPEG's markers found: the scans met, and whether a
// sequential frame had a component in a second scan.
struct jpeg_walk {
    long scans = 0;
    bool rescanned = false;
};

bool sequential_frame(int code) { return code == 0xC0 || code == 0xC1; }

// A frame's start: one of the SOF markers, which take C0 to CF but for DHT
// (C4), JPG (C8) and DAC (CC).
bool frame_marker(int code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

// The JPEG's markers from the file's position to its end of image, as a
// decoder meets them; the walk stops at limit + 1 scans, and at the first
// component scanned again when asked. The file is put back where it was.
jpeg_walk walk_jpeg(FILE *f, long limit, bool stop_at_rescan)
{
    jpeg_walk walk;
    if (!f)
        return walk;
    const long start = std::ftell(f);
    byte_reader in(f);
    int frame = 0;
    unsigned char scans_of[256] = {}; // scans naming each component id, when sequential
    if (in.next() == 0xFF && in.next() == 0xD8) {
        for (;;) {
            const int code = next_marker(in);
            if (code < 0 || code == 0xD9)
                break;
            if (code == 0x01 || code == 0xD8)
                continue; // no segment follows these
            const int hi = in.next(), lo = in.next();
            if (lo < 0)
                break;
            const unsigned length = (unsigned)hi << 8 | (unsigned)lo;
            unsigned read = 2;
            if (frame_marker(code) && frame == 0)
                frame = code;
            if (code == 0xDA) {
                if (++walk.scans > limit)
                    break;
                if (sequential_frame(frame) && length >= 3) {
                    const int count = in.next();
                    ++read;
                    for (int i = 0; i < count && read + 2 <= length; ++i, read += 2) {
                        const int id = in.next();
                        if (in.next() < 0)
                            break;
                        if (++scans_of[id & 0xFF] > 1)
                            walk.rescanned = true;
                    }
                    if (walk.rescanned && stop_at_rescan)
                        break;
                }
            }
            if (length > read && !in.skip(length - read))
                break;
        }
    }
    std::fseek(f, start, SEEK_SET);
    return walk;
}

} // namespace

extern "C" int image_format_of(const unsigned char *head, size_t size)
{
    if (!head)
        return 0;
    if (size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0)
        return IMAGE_FORMAT_PNG;
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return IMAGE_FORMAT_JPEG;
    if (size >= 18 && tga_header(head))
        return IMAGE_FORMAT_TGA;
    return 0;
}

extern "C" long image_jpeg_scans(FILE *f, long limit) { return walk_jpeg(f, limit, false).scans; }

extern "C" int image_jpeg_scans_refused(FILE *f)
{
    const jpeg_walk walk = walk_jpeg(f, IMAGE_MAX_JPEG_SCANS, true);
    return walk.rescanned || walk.scans > IMAGE_MAX_JPEG_SCANS;
}
