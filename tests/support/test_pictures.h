// Pictures for tests, written byte by byte: the pixels of one colour, and
// files in formats the program must not decode and JPEGs that cost a
// decoder time out of all proportion to their size:
// - a Radiance HDR file whose one run-length scanline is cut (52 bytes);
//   stb_image 2.27 reads the missing bytes as zero-length runs for ever;
// - a plain RGB Photoshop file and a GIF, both sound and of one colour;
// - a grey progressive JPEG whose one refinement scan is repeated, as many
//   times as asked (each repeat walks every block of the picture again).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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

// A w x h grey progressive JPEG (mid grey): the DC scan, then the same AC
// refinement scan `refinements` times, each one end-of-band run over every
// block. So the file has refinements + 1 scans and grows by a few dozen
// bytes a scan.
inline std::string progressive_jpeg(unsigned w, unsigned h, unsigned long refinements)
{
    std::string s("\xFF\xD8", 2);
    // Quantisation: all ones.
    s += std::string("\xFF\xDB", 2);
    put16be(s, 67);
    s += '\0';
    s += std::string(64, '\x01');
    // Frame: progressive, 8-bit, one component.
    s += std::string("\xFF\xC2", 2);
    put16be(s, 11);
    s += '\x08';
    put16be(s, h);
    put16be(s, w);
    s += std::string("\x01\x01\x11\x00", 4);
    // DC table 0: category 0 only, code "0". AC table 0: the end-of-band
    // runs EOB0 to EOB14, 4-bit codes 0000 to 1110.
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

    const unsigned long blocks = (unsigned long)((w + 7) / 8) * ((h + 7) / 8);
    auto scan = [&](unsigned char ss, unsigned char se, unsigned char ahal, const std::string &data) {
        s += std::string("\xFF\xDA", 2);
        put16be(s, 8);
        s += std::string("\x01\x01\x00", 3);
        s += (char)ss;
        s += (char)se;
        s += (char)ahal;
        s += data;
    };
    // Bits packed from the top; the last byte padded with ones.
    struct bit_writer {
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
    bit_writer dc;
    for (unsigned long i = 0; i < blocks; ++i)
        dc.put(0, 1);
    scan(0, 0, 0x00, dc.done());
    bit_writer ac;
    for (unsigned long left = blocks; left > 0;) {
        unsigned r = 14;
        while ((1ul << r) > left)
            --r;
        const unsigned long run = std::min<unsigned long>(left, (2ul << r) - 1);
        ac.put(r, 4);
        ac.put((uint32_t)(run - (1ul << r)), (int)r);
        left -= run;
    }
    const std::string refinement = ac.done();
    for (unsigned long i = 0; i < refinements; ++i)
        scan(1, 63, 0x10, refinement);
    s += std::string("\xFF\xD9", 2);
    return s;
}

} // namespace test_pictures
