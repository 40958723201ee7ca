// Pictures for tests, written byte by byte: the pixels of one colour, and
// files in formats the program must not decode and pictures that cost a
// decoder time or memory out of all proportion to their size:
// - a Radiance HDR file whose one run-length scanline is cut (52 bytes);
//   stb_image 2.27 reads the missing bytes as zero-length runs for ever;
// - a plain RGB Photoshop file and a GIF, both sound and of one colour;
// - a grey progressive JPEG whose one refinement scan is repeated, as many
//   times as asked (each repeat walks every block of the picture again),
//   and sequential JPEGs of any scans over their components;
// - a progressive JPEG of many single-coefficient scans, JPEGs behind any
//   number of table definitions, and table definitions before every scan;
// - PNGs of any header (and chunks before the pixel data) over any zlib
//   stream: stored data of a given size, a stream of zeros of any length
//   (2 GiB in 2 MB), and ones of empty deflate blocks before the data,
//   fixed-code ones (10 bits each) or dynamic ones with full code tables
//   (30 bytes each, about 2 us of zlib's time).
#pragma once

#include "base/hash/hash.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace test_pictures {

namespace fs = std::filesystem;

inline void put16be(std::string &s, unsigned v)
{
    s += (char)(v >> 8 & 0xFF);
    s += (char)(v & 0xFF);
}

inline void put32be(std::string &s, uint32_t v)
{
    put16be(s, v >> 16);
    put16be(s, v & 0xFFFF);
}

inline void put16le(std::string &s, unsigned v)
{
    s += (char)(v & 0xFF);
    s += (char)(v >> 8 & 0xFF);
}

// The RGB pixels of an image of one colour.
inline std::vector<unsigned char> solid_pixels(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    std::vector<unsigned char> px((size_t)w * h * 3);
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
    }
    return px;
}

// The RGBA pixels of an image of noise (the same each time), so that its
// PNG is about as large as its pixels.
inline std::vector<unsigned char> noise_pixels(int w, int h)
{
    std::vector<unsigned char> px((size_t)w * h * 4);
    uint32_t x = 2463534242u;
    for (unsigned char &c : px) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = (unsigned char)x;
    }
    return px;
}

// Ends the test program with a line on stderr when it is still inside the
// guarded calls after that many seconds: a decoder that loops then fails
// the test instead of holding the suite.
class deadline {
  public:
    deadline(unsigned seconds, const char *what)
    {
        what_ = what;
        std::signal(SIGALRM, on_alarm);
        alarm(seconds);
    }
    ~deadline()
    {
        alarm(0);
        std::signal(SIGALRM, SIG_DFL);
    }
    deadline(const deadline &) = delete;
    deadline &operator=(const deadline &) = delete;

  private:
    static void on_alarm(int)
    {
        const char head[] = "\ndeadline passed, still in: ";
        ssize_t ignored = write(2, head, sizeof head - 1);
        ignored = write(2, what_, std::strlen(what_));
        ignored = write(2, "\n", 1);
        (void)ignored;
        _exit(1);
    }
    static inline const char *what_ = "";
};

inline void write_bytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 8 x 1 pixels; the scanline's run-length header, one run and a literal
// count whose bytes are missing.
inline std::string cut_hdr()
{
    std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n";
    s += std::string("\x02\x02\x00\x08", 4);
    s += std::string("\x82\x10\x03", 3);
    return s;
}

// An uncompressed 8-bit RGB Photoshop file of one colour.
inline std::string solid_psd(unsigned w, unsigned h, unsigned char r, unsigned char g, unsigned char b)
{
    std::string s = "8BPS";
    put16be(s, 1);
    s += std::string(6, '\0');
    put16be(s, 3); // channels
    put32be(s, h);
    put32be(s, w);
    put16be(s, 8); // bits a channel
    put16be(s, 3); // RGB
    put32be(s, 0); // colour mode data
    put32be(s, 0); // image resources
    put32be(s, 0); // layers and masks
    put16be(s, 0); // raw planes follow
    for (unsigned char v : {r, g, b})
        s += std::string((size_t)w * h, (char)v);
    return s;
}

// A GIF of one colour: 2-bit LZW codes of 3 bits, a clear code before every
// two pixels, so the code table never grows.
inline std::string solid_gif(unsigned w, unsigned h, unsigned char r, unsigned char g, unsigned char b)
{
    std::string s = "GIF89a";
    put16le(s, w);
    put16le(s, h);
    s += std::string("\x80\x00\x00", 3); // a global table of 2 colours
    s += (char)r;
    s += (char)g;
    s += (char)b;
    s += std::string(3, '\0');
    s += ',';
    put16le(s, 0);
    put16le(s, 0);
    put16le(s, w);
    put16le(s, h);
    s += '\0';
    s += '\x02'; // minimum code size
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    auto code = [&](unsigned c) {
        acc |= c << bits;
        bits += 3;
        while (bits >= 8) {
            data += (char)(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    };
    const unsigned long pixels = (unsigned long)w * h;
    for (unsigned long i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            code(4); // clear
        code(0);
    }
    code(5); // end of information
    if (bits > 0)
        data += (char)(acc & 0xFF);
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        s += (char)n;
        s.append(data, at, n);
    }
    s += '\0';
    s += ';';
    return s;
}

// Bits of a JPEG's entropy-coded data, packed from the top; a 0xFF byte is
// followed by a stuffed zero, and the last byte is padded with ones.
struct jpeg_bits {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            acc = acc << 1 | (v >> i & 1);
            if (++bits == 8) {
                out += (char)acc;
                if ((acc & 0xFF) == 0xFF)
                    out += '\0';
                acc = 0;
                bits = 0;
            }
        }
    }
    std::string done()
    {
        while (bits != 0)
            put(1, 1);
        return out;
    }
};

// A JPEG's start up to its first scan, mid grey in every block: quantisation
// of all ones, the frame (its marker, 8-bit, components 1 to n, each
// sampled 1 x 1), a DC table of category 0 alone (code "0") and an AC table
// of the end-of-band runs EOB0 to EOB14 (4-bit codes 0000 to 1110; EOB0 is
// a sequential scan's end of block).
inline std::string jpeg_start(unsigned char frame, unsigned w, unsigned h, unsigned components)
{
    std::string s("\xFF\xD8", 2);
    s += std::string("\xFF\xDB", 2);
    put16be(s, 67);
    s += '\0';
    s += std::string(64, '\x01');
    s += '\xFF';
    s += (char)frame;
    put16be(s, 8 + 3 * components);
    s += '\x08';
    put16be(s, h);
    put16be(s, w);
    s += (char)components;
    for (unsigned c = 1; c <= components; ++c) {
        s += (char)c;
        s += std::string("\x11\x00", 2);
    }
    s += std::string("\xFF\xC4", 2);
    put16be(s, 2 + 17 + 1);
    s += '\x00';
    s += '\x01';
    s += std::string(15, '\0');
    s += '\x00';
    s += std::string("\xFF\xC4", 2);
    put16be(s, 2 + 17 + 15);
    s += '\x10';
    s += std::string(3, '\0');
    s += '\x0F';
    s += std::string(12, '\0');
    for (unsigned r = 0; r < 15; ++r)
        s += (char)(r << 4);
    return s;
}

// A scan's header for the components named (DC and AC tables in the
// places `tables` gives, 0 and 0 by default), then its data.
inline void jpeg_scan(std::string &s, const std::vector<unsigned> &components, unsigned char ss, unsigned char se,
                      unsigned char ahal, const std::string &data, unsigned char tables = 0x00)
{
    s += std::string("\xFF\xDA", 2);
    put16be(s, 6 + 2 * (unsigned)components.size());
    s += (char)components.size();
    for (unsigned c : components) {
        s += (char)c;
        s += (char)tables;
    }
    s += (char)ss;
    s += (char)se;
    s += (char)ahal;
    s += data;
}

inline unsigned long jpeg_blocks(unsigned w, unsigned h) { return (unsigned long)((w + 7) / 8) * ((h + 7) / 8); }

// The DC scan of the first `components` components, every block's
// difference 0.
inline void jpeg_dc_scan(std::string &s, unsigned long blocks, unsigned components)
{
    jpeg_bits dc;
    for (unsigned long i = 0; i < blocks * components; ++i)
        dc.put(0, 1);
    std::vector<unsigned> all;
    for (unsigned c = 1; c <= components; ++c)
        all.push_back(c);
    jpeg_scan(s, all, 0, 0, 0x00, dc.done());
}

// The end-of-band runs that cover every block of a scan, with the AC table
// of jpeg_start.
inline std::string jpeg_end_of_bands(unsigned long blocks)
{
    jpeg_bits ac;
    for (unsigned long left = blocks; left > 0;) {
        unsigned r = 14;
        while ((1ul << r) > left)
            --r;
        const unsigned long run = std::min<unsigned long>(left, (2ul << r) - 1);
        ac.put(r, 4);
        ac.put((uint32_t)(run - (1ul << r)), (int)r);
        left -= run;
    }
    return ac.done();
}

// A w x h grey progressive JPEG (mid grey): the DC scan, then the same AC
// refinement scan `refinements` times, each one end-of-band run over every
// block. So the file has refinements + 1 scans and grows by a few dozen
// bytes a scan.
inline std::string progressive_jpeg(unsigned w, unsigned h, unsigned long refinements)
{
    std::string s = jpeg_start(0xC2, w, h, 1);
    const unsigned long blocks = jpeg_blocks(w, h);
    jpeg_dc_scan(s, blocks, 1);
    const std::string refinement = jpeg_end_of_bands(blocks);
    for (unsigned long i = 0; i < refinements; ++i)
        jpeg_scan(s, {1}, 1, 63, 0x10, refinement);
    s += std::string("\xFF\xD9", 2);
    return s;
}

// A w x h progressive JPEG of `components` components (mid grey): the DC
// scan of them all, then for the first component `bands` first AC scans of
// one coefficient each (the 1st, the 2nd, ..., the 63rd, the 1st again),
// every block of each an end-of-band run. So the file has bands + 1 scans,
// none of them a refinement.
inline std::string progressive_bands_jpeg(unsigned w, unsigned h, unsigned bands, unsigned components = 1)
{
    std::string s = jpeg_start(0xC2, w, h, components);
    const unsigned long blocks = jpeg_blocks(w, h);
    jpeg_dc_scan(s, blocks, components);
    const std::string ends = jpeg_end_of_bands(blocks);
    for (unsigned k = 0; k < bands; ++k)
        jpeg_scan(s, {1}, (unsigned char)(k % 63 + 1), (unsigned char)(k % 63 + 1), 0x00, ends);
    s += std::string("\xFF\xD9", 2);
    return s;
}

// A w x h progressive JPEG of `components` components: the DC scan of them
// all, then for each component `sweeps` first AC scans that code every
// coefficient of every block (as 1, in 2 bits: an AC table of that one
// code, 1 bit, in place 1), the dearest scans for a decoder that a file of
// their size can hold (2 MB a sweep of a 4096 x 4096 component).
inline std::string progressive_coded_jpeg(unsigned w, unsigned h, unsigned components, unsigned sweeps)
{
    std::string s = jpeg_start(0xC2, w, h, components);
    s += std::string("\xFF\xC4", 2);
    put16be(s, 2 + 17 + 1);
    s += '\x11';
    s += '\x01';
    s += std::string(15, '\0');
    s += '\x01'; // run 0, size 1
    const unsigned long blocks = jpeg_blocks(w, h);
    jpeg_dc_scan(s, blocks, components);
    jpeg_bits ac;
    for (unsigned long i = 0; i < blocks * 63; ++i)
        ac.put(1, 2); // the code "0", then the bit of +1
    const std::string coded = ac.done();
    for (unsigned c = 1; c <= components; ++c)
        for (unsigned i = 0; i < sweeps; ++i)
            jpeg_scan(s, {c}, 1, 63, 0x00, coded, 0x01);
    s += std::string("\xFF\xD9", 2);
    return s;
}

// Table definitions as a decoder takes them: a DHT segment of the DC and
// AC tables of jpeg_start in each of the four places (8 tables, the most a
// decoder holds), and a DQT segment of four tables of all ones.
inline std::string jpeg_huffman_tables(unsigned count = 8)
{
    std::string tables;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned slot = i / 2 % 4;
        if (i % 2 == 0) {
            tables += (char)slot; // DC: category 0 alone
            tables += '\x01';
            tables += std::string(15, '\0');
            tables += '\x00';
        } else {
            tables += (char)(0x10 | slot); // AC: the end-of-band runs
            tables += std::string(3, '\0');
            tables += '\x0F';
            tables += std::string(12, '\0');
            for (unsigned r = 0; r < 15; ++r)
                tables += (char)(r << 4);
        }
    }
    std::string s("\xFF\xC4", 2);
    put16be(s, 2 + (unsigned)tables.size());
    return s + tables;
}

inline std::string jpeg_quant_tables(unsigned count = 4)
{
    std::string s("\xFF\xDB", 2);
    put16be(s, 2 + 65 * count);
    for (unsigned i = 0; i < count; ++i) {
        s += (char)(i % 4);
        s += std::string(64, '\x01');
    }
    return s;
}

// The JPEG with the segments before each of its scans.
inline std::string before_every_scan(const std::string &jpeg, const std::string &segments)
{
    std::string s;
    size_t at = 0;
    for (size_t scan; (scan = jpeg.find("\xFF\xDA", at)) != std::string::npos; at = scan + 2)
        s += jpeg.substr(at, scan - at) + segments + "\xFF\xDA";
    return s + jpeg.substr(at);
}

// The JPEG with `count` Huffman table segments after its start, each of one
// AC table of 256 codes (the largest a decoder builds).
inline std::string behind_huffman_tables(const std::string &jpeg, unsigned long count)
{
    std::string table("\xFF\xC4", 2);
    put16be(table, 2 + 17 + 256);
    table += '\x11';
    std::string counts(16, '\0');
    counts[7] = (char)255; // 255 codes of 8 bits and one of 9
    counts[8] = 1;
    table += counts;
    for (int i = 0; i < 256; ++i)
        table += (char)i;
    std::string s = jpeg.substr(0, 2);
    s.reserve(jpeg.size() + table.size() * count);
    for (unsigned long i = 0; i < count; ++i)
        s += table;
    return s + jpeg.substr(2);
}

// A w x h sequential JPEG of `components` components (mid grey), its frame
// marker baseline (C0) or extended (C1), with the scans given: each the
// components it codes, every block of each one a DC of 0 and an end of
// block.
inline std::string sequential_jpeg(unsigned w, unsigned h, unsigned components,
                                   const std::vector<std::vector<unsigned>> &scans, unsigned char frame = 0xC0)
{
    std::string s = jpeg_start(frame, w, h, components);
    const unsigned long blocks = jpeg_blocks(w, h);
    for (const std::vector<unsigned> &scan : scans) {
        jpeg_bits data;
        for (unsigned long i = 0; i < blocks * scan.size(); ++i)
            data.put(0, 5);
        jpeg_scan(s, scan, 0, 63, 0x00, data.done());
    }
    s += std::string("\xFF\xD9", 2);
    return s;
}

// Bits of a deflate stream, least significant first; a Huffman code goes in
// from its first bit.
struct deflate_bits {
    std::string out;
    uint32_t acc = 0;
    int count = 0;
    void put(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            acc |= (value >> i & 1) << count;
            if (++count == 8) {
                out += (char)acc;
                acc = 0;
                count = 0;
            }
        }
    }
    void code(uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            put(code >> i & 1, 1);
    }
    void zeros(uint64_t bits)
    {
        for (; bits > 0 && count != 0; --bits)
            put(0, 1);
        out.append((size_t)(bits / 8), '\0');
        put(0, (int)(bits % 8));
    }
    // The stream so far, its last byte filled with zeros (as a stored
    // block's header is).
    std::string &done()
    {
        if (count != 0) {
            out += (char)acc;
            acc = 0;
            count = 0;
        }
        return out;
    }
};

inline uint32_t adler32_of(const std::string &bytes)
{
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// A stored deflate block of the bytes (at most 65,535), from a byte's start.
inline void stored_block(std::string &z, const std::string &bytes, bool last)
{
    z += (char)(last ? 1 : 0);
    z += (char)(bytes.size() & 0xFF);
    z += (char)(bytes.size() >> 8);
    z += (char)(~bytes.size() & 0xFF);
    z += (char)(~bytes.size() >> 8 & 0xFF);
    z += bytes;
}

// The stored blocks of raw bytes, in a zlib stream.
inline std::string zlib_stored(const std::string &raw)
{
    std::string z("\x78\x01", 2);
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        stored_block(z, raw.substr(at, n), at + n == raw.size());
        at += n;
    } while (at < raw.size());
    put32be(z, adler32_of(raw));
    return z;
}

// A dynamic block of n (at least 1) zero bytes in about n / 1032 bytes: its
// codes are a literal zero and the end (2 bits each) and a length of 258
// with a distance of 1 (1 bit each), so after the first zero every 258
// bytes take 2 bits, all of them zeros.
inline void zeros_block(deflate_bits &d, uint64_t n, bool last)
{
    d.put(last ? 1 : 0, 1);
    d.put(2, 2); // dynamic codes
    d.put(286 - 257, 5);
    d.put(2 - 1, 5);
    d.put(18 - 4, 4);
    // The code-length code in its order: 18 (a run of zeros) of 1 bit, the
    // lengths 1 and 2 of 2 bits; so 18 is "0", 1 is "10" and 2 is "11".
    for (unsigned symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1})
        d.put(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
    auto no_codes = [&](unsigned count) {
        d.code(0, 1);
        d.put(count - 11, 7);
    };
    d.code(3, 2); // literal 0: 2 bits
    no_codes(138);
    no_codes(117);
    d.code(3, 2); // the end: 2 bits
    no_codes(28);
    d.code(2, 2); // length 258: 1 bit
    d.code(2, 2); // distances 1 and 2: 1 bit each
    d.code(2, 2);
    // So length 258 is "0", literal 0 "10", the end "11", distance 1 "0".
    d.code(2, 2);
    const uint64_t left = n - 1;
    d.zeros(left / 258 * 2);
    for (uint64_t i = 0; i < left % 258; ++i)
        d.code(2, 2);
    d.code(3, 2);
}

// `count` empty fixed-code blocks: 10 bits each, so four of them make 5
// bytes, which are repeated.
inline void empty_fixed_blocks(deflate_bits &d, unsigned long count)
{
    auto one = [](deflate_bits &b) {
        b.put(0, 1);
        b.put(1, 2); // fixed codes
        b.code(0, 7); // the end
    };
    for (; count > 0 && d.count != 0; --count)
        one(d);
    if (count >= 4) {
        deflate_bits four;
        for (int i = 0; i < 4; ++i)
            one(four);
        const std::string pattern = four.done();
        d.out.reserve(d.out.size() + count / 4 * pattern.size());
        for (unsigned long i = 0; i < count / 4; ++i)
            d.out += pattern;
        count %= 4;
    }
    for (; count > 0; --count)
        one(d);
}

// An empty dynamic block with full code tables: 286 literal and length
// codes (226 of 8 bits, 60 of 9) and 30 distance codes (2 of 4 bits, 28 of
// 5), the lengths mostly given by repeats; 30 bytes, which zlib takes about
// 2 us to build its tables from.
inline void empty_dynamic_block(deflate_bits &d)
{
    d.put(0, 1);
    d.put(2, 2);
    d.put(286 - 257, 5);
    d.put(30 - 1, 5);
    d.put(12 - 4, 4);
    // The code-length code: 16 (repeat the last) of 1 bit, 8 of 2, 9 of 3,
    // 4 and 5 of 4; the first 12 in the code-length order.
    auto length_of = [](unsigned symbol) -> unsigned {
        switch (symbol) {
        case 16:
            return 1;
        case 8:
            return 2;
        case 9:
            return 3;
        case 4:
        case 5:
            return 4;
        default:
            return 0;
        }
    };
    for (unsigned symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4})
        d.put(length_of(symbol), 3);
    auto symbol = [&](unsigned s) {
        if (s == 16)
            d.code(0, 1);
        else if (s == 8)
            d.code(2, 2);
        else if (s == 9)
            d.code(6, 3);
        else
            d.code(s == 4 ? 14 : 15, 4);
    };
    auto lengths = [&](unsigned length, unsigned count) {
        symbol(length);
        for (--count; count >= 3;) {
            const unsigned repeat = std::min(count, 6u);
            symbol(16);
            d.put(repeat - 3, 2);
            count -= repeat;
        }
        for (; count > 0; --count)
            symbol(length);
    };
    lengths(8, 226);
    lengths(9, 60);
    lengths(4, 2);
    lengths(5, 28);
    d.code(452 + (256 - 226), 9); // the end: the 31st code of 9 bits
}

// A zlib stream of n (at least 1) zero bytes in about n / 1032 bytes, after
// the empty blocks given.
inline std::string zlib_zeros(uint64_t n, unsigned long fixed_blocks = 0, unsigned long dynamic_blocks = 0)
{
    deflate_bits d;
    empty_fixed_blocks(d, fixed_blocks);
    for (unsigned long i = 0; i < dynamic_blocks; ++i)
        empty_dynamic_block(d);
    zeros_block(d, n, true);
    std::string z("\x78\x01", 2);
    z += d.done();
    put32be(z, (uint32_t)(n % 65521) << 16 | 1);
    return z;
}

// A zlib stream of `blocks` empty fixed-code blocks (10 bits each) and then
// the raw bytes in a stored block.
inline std::string zlib_empty_blocks(unsigned long blocks, const std::string &raw)
{
    deflate_bits d;
    empty_fixed_blocks(d, blocks);
    d.put(1, 1);
    d.put(0, 2); // stored, its lengths from the next byte
    std::string z("\x78\x01", 2);
    z += d.done();
    std::string block;
    stored_block(block, raw, true);
    z.append(block, 1); // past the header's byte, written above as bits
    put32be(z, adler32_of(raw));
    return z;
}

// The sizes of a PNG's passes that have pixels: the picture itself, or the
// seven of Adam7.
inline std::vector<std::pair<uint32_t, uint32_t>> png_passes(uint32_t w, uint32_t h, bool interlaced)
{
    if (!interlaced)
        return {{w, h}};
    static const unsigned x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const unsigned dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<std::pair<uint32_t, uint32_t>> passes;
    for (int p = 0; p < 7; ++p) {
        const uint32_t pw = (w + dx[p] - 1 - x0[p]) / dx[p], ph = (h + dy[p] - 1 - y0[p]) / dy[p];
        if (pw > 0 && ph > 0)
            passes.emplace_back(pw, ph);
    }
    return passes;
}

// The bytes of a row of that many pixels, without its filter byte.
inline uint64_t png_row_bytes(uint64_t pixels, int depth, int colour)
{
    const uint64_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    return (pixels * channels * depth + 7) / 8;
}

// The bytes a PNG's zlib stream inflates to: a filter byte and the row's
// bytes for each row of each pass.
inline uint64_t png_inflated_size(uint32_t w, uint32_t h, int depth, int colour, bool interlaced)
{
    uint64_t bytes = 0;
    for (const auto &[pw, ph] : png_passes(w, h, interlaced))
        bytes += ph * (1 + png_row_bytes(pw, depth, colour));
    return bytes;
}

inline void png_chunk(std::string &s, const char *type, const std::string &data)
{
    put32be(s, (uint32_t)data.size());
    s.append(type, 4);
    s += data;
    uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
    put32be(s, crc32_update(crc, data.data(), data.size()) ^ 0xFFFFFFFFu);
}

// A PNG of that header over the zlib stream, in IDAT chunks of at most
// `chunk` bytes; a colour-mapped one has a grey palette of 16 entries, and
// the chunks given come before the pixel data.
inline std::string png_file(uint32_t w, uint32_t h, int depth, int colour, bool interlaced, const std::string &zlib,
                            size_t chunk = 1 << 20, const std::string &chunks = "")
{
    std::string s("\x89PNG\r\n\x1A\n", 8);
    std::string ihdr;
    put32be(ihdr, w);
    put32be(ihdr, h);
    ihdr += (char)depth;
    ihdr += (char)colour;
    ihdr += std::string(2, '\0');
    ihdr += (char)(interlaced ? 1 : 0);
    png_chunk(s, "IHDR", ihdr);
    if (colour == 3) {
        std::string palette;
        for (int i = 0; i < 16; ++i)
            palette += std::string(3, (char)(i * 17));
        png_chunk(s, "PLTE", palette);
    }
    s += chunks;
    for (size_t at = 0; at < zlib.size(); at += chunk)
        png_chunk(s, "IDAT", zlib.substr(at, chunk));
    png_chunk(s, "IEND", "");
    return s;
}

} // namespace test_pictures
