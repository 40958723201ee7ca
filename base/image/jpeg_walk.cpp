// A JPEG's markers as a decoder meets them, and what they would cost it:
// its scans (each walking the blocks of its components), its table
// definitions (each built by the decoder as it comes, in its header read
// as in its decode) and the memory its frame takes.
#include "base/image/jpeg_walk.h"

#include "base/image/byte_reader.h"
#include "base/image/image.h"

#include <algorithm>

namespace image_jpeg {

namespace {

// What scans may cost, in units of about a nanosecond of stb_image's time:
// 8 for each block a scan visits (a DC scan's are the dearest, 5 ns), and
// for each coefficient of its band in each of them 4 in a first or a
// sequential scan (one coded takes 3 to 4 ns) and 2 in a refinement scan
// (one walked with its correction bit takes 1). A picture's scans may cost
// 1,024 units for each block of its components, so those of the largest
// picture taken (4096 x 4096, four components) take stb about a second at
// most, where a file of 62 refinement scans over a 4096 x 4096 grey
// picture took it two. Encoders stay far inside: libjpeg's progressive
// scripts cost at most 558 a block (the 6 scans of a grey or CMYK
// component), a script that splits each coefficient's bits once more about
// 700, one of 64 scans that each take a single coefficient 768, a
// sequential picture 264.
constexpr uint64_t kVisitCost = 8, kFirstCost = 4, kRefineCost = 2, kWorkPerBlock = 1024;

// The tables a decoder holds, each built as its definition comes: 4 DC and
// 4 AC Huffman tables, 4 quantisation tables. A definition of each before
// every scan is what a decoder can use; a file of more (half a million
// Huffman tables before an 8 x 8 picture, 138 MB) only costs it seconds.
constexpr unsigned kHuffmanTables = 8, kQuantTables = 4;

// The next marker's code: everything up to a 0xFF, its fill bytes, and a
// code that is no stuffed zero and no restart marker (those belong to the
// scan data). Junk between segments is skipped as decoders skip it, so a
// scan is never missed; -1 at the end of the file.
int next_marker(image_bytes::reader &in)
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

int read16(image_bytes::reader &in)
{
    const int hi = in.next(), lo = in.next();
    return lo < 0 ? -1 : hi << 8 | lo;
}

bool sequential_frame(int code) { return code == 0xC0 || code == 0xC1; }

// A frame's start: one of the SOF markers, which take C0 to CF but for DHT
// (C4), JPG (C8) and DAC (CC).
bool frame_marker(int code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

// A DHT or DQT segment's tables, counted, and the Huffman tables' places
// marked defined (DC ones in bits 0 to 3, AC ones in 4 to 7); the bytes
// read are added to read. A Huffman table of more than 256 codes counts as
// more than a decoder holds: stb_image writes its codes past the end of
// its arrays.
unsigned count_tables(image_bytes::reader &in, int code, unsigned length, unsigned &read, unsigned &defined)
{
    unsigned tables = 0;
    while (read < length) {
        const int which = in.next();
        if (which < 0)
            break;
        ++read;
        if (code == 0xC4 && (which >> 4) <= 1 && (which & 15) <= 3)
            defined |= 1u << ((which >> 4) * 4 + (which & 15));
        unsigned long body = (which >> 4) != 0 ? 128 : 64;
        if (code == 0xC4) {
            // Counts past the end of the file are zeros to the decoder.
            unsigned char counts[16] = {};
            const bool cut = in.read(counts, 16) != 16;
            read += 16;
            body = 0;
            for (unsigned char n : counts)
                body += n;
            if (body > 256)
                return kHuffmanTables + 1;
            if (cut)
                break;
        }
        ++tables;
        if (read + body > length)
            break; // the rest is the segment's own fault, which the decoder finds
        if (!in.skip(body))
            break;
        read += (unsigned)body;
    }
    return tables;
}

// The frame header's fields after its length.
void read_frame(image_bytes::reader &in, int code, unsigned length, unsigned &read, frame &f)
{
    unsigned char head[6];
    if (length < 8 || in.read(head, 6) != 6)
        return;
    read += 6;
    f.code = code;
    f.height = (unsigned)head[1] << 8 | head[2];
    f.width = (unsigned)head[3] << 8 | head[4];
    f.count = head[5];
    for (unsigned i = 0; i < f.count && read + 3 <= length; ++i, read += 3) {
        unsigned char c[3];
        if (in.read(c, 3) != 3)
            return;
        if (i < 4) {
            f.id[i] = c[0];
            f.h[i] = c[1] >> 4;
            f.v[i] = c[1] & 15;
        }
    }
}

} // namespace

uint64_t frame::blocks(unsigned i) const
{
    unsigned hmax = 1, vmax = 1;
    for (unsigned k = 0; k < std::min(count, 4u); ++k) {
        hmax = std::max<unsigned>(hmax, h[k]);
        vmax = std::max<unsigned>(vmax, v[k]);
    }
    const uint64_t across = (width + 8 * hmax - 1) / (8 * hmax), down = (height + 8 * vmax - 1) / (8 * vmax);
    return across * h[i] * down * v[i];
}

namespace {

// A decoder's buffers for the frame beyond 4 times its RGBA pixels and
// IMAGE_DECODER_SLACK.
bool memory_refused(const frame &f)
{
    if (f.code == 0)
        return false; // no frame: the decoder refuses the file itself
    const uint64_t pixels = (uint64_t)f.width * f.height * 4;
    // The RGBA picture, and each component's samples (a byte each) over its
    // blocks, with their coefficients (two bytes each) when progressive.
    uint64_t bytes = pixels;
    for (unsigned i = 0; i < std::min(f.count, 4u); ++i)
        bytes += f.blocks(i) * 64 * (f.progressive() ? 3 : 1);
    return bytes > 4 * pixels + IMAGE_DECODER_SLACK;
}

} // namespace

walk walk_markers(FILE *f, long limit, until stop)
{
    walk w;
    if (!f)
        return w;
    const long start = std::ftell(f);
    if (start < 0)
        return w;
    {
        image_bytes::reader in(f);
        unsigned char scans_of[256] = {}; // scans naming each component id, when sequential
        unsigned huffman = 0, quant = 0;  // definitions since the last scan
        unsigned defined = 0;             // the Huffman tables' places defined so far
        uint64_t budget = 0, work = 0;    // what the frame allows the scans, and what they cost so far
        const bool quit_early = stop != until::end;
        if (in.next() == 0xFF && in.next() == 0xD8) {
            for (;;) {
                const int code = next_marker(in);
                if (code < 0 || code == 0xD9)
                    break;
                if (code == 0x01 || code == 0xD8)
                    continue; // no segment follows these
                const int got = read16(in);
                if (got < 0)
                    break;
                const unsigned length = (unsigned)got;
                unsigned read = 2;
                if (code == 0xC4 || code == 0xDB) {
                    (code == 0xC4 ? huffman : quant) += count_tables(in, code, length, read, defined);
                    if (huffman > kHuffmanTables || quant > kQuantTables) {
                        w.tables = true;
                        if (quit_early)
                            break;
                    }
                } else if (frame_marker(code) && w.f.code == 0) {
                    read_frame(in, code, length, read, w.f);
                    for (unsigned i = 0; i < std::min(w.f.count, 4u); ++i)
                        budget += kWorkPerBlock * w.f.blocks(i);
                    if (stop == until::frame)
                        break;
                } else if (code == 0xDA) {
                    if (++w.scans > limit)
                        break;
                    huffman = quant = 0;
                    const bool sequential = sequential_frame(w.f.code);
                    uint64_t blocks = 0;
                    unsigned used = 0; // the Huffman tables' places the scan names
                    const int count = length >= 3 ? in.next() : 0;
                    read += length >= 3;
                    for (int i = 0; i < count && read + 2 <= length; ++i, read += 2) {
                        const int id = in.next(), tables = in.next();
                        if (tables < 0)
                            break;
                        used |= (1u << (tables >> 4 & 3)) | (1u << (4 + (tables & 3)));
                        if (sequential && ++scans_of[id & 0xFF] > 1)
                            w.rescanned = true;
                        for (unsigned k = 0; k < std::min(w.f.count, 4u); ++k)
                            if (w.f.id[k] == id) {
                                blocks += w.f.blocks(k);
                                break;
                            }
                    }
                    unsigned char band[3];
                    if (read + 3 <= length && in.read(band, 3) == 3) {
                        read += 3;
                        const unsigned coefficients = sequential ? 64 : band[1] >= band[0] ? band[1] - band[0] + 1 : 0;
                        const bool refinement = (band[2] >> 4) != 0 && !sequential;
                        work += blocks * (kVisitCost + (refinement ? kRefineCost : kFirstCost) * coefficients);
                        w.costly = w.costly || (w.f.code != 0 && work > budget);
                        // The tables the decoder reads for the scan: a
                        // sequential one both, a progressive one its DC
                        // tables (but for a refinement) or its AC tables.
                        if (!sequential)
                            used &= band[0] == 0 ? (refinement ? 0u : 0x0Fu) : 0xF0u;
                        w.undefined = w.undefined || (used & ~defined) != 0;
                    }
                    if ((w.rescanned || w.costly || w.undefined) && quit_early)
                        break;
                }
                if (length > read && !in.skip(length - read))
                    break;
            }
        }
    }
    std::fseek(f, start, SEEK_SET);
    return w;
}

bool refused(const walk &w)
{
    return w.rescanned || w.tables || w.undefined || w.costly || w.scans > IMAGE_MAX_JPEG_SCANS ||
           memory_refused(w.f);
}

} // namespace image_jpeg

extern "C" long image_jpeg_scans(FILE *f, long limit)
{
    return image_jpeg::walk_markers(f, limit, image_jpeg::until::end).scans;
}

extern "C" int image_jpeg_refused(FILE *f)
{
    return image_jpeg::refused(image_jpeg::walk_markers(f, IMAGE_MAX_JPEG_SCANS, image_jpeg::until::refused));
}
