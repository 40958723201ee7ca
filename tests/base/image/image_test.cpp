// The picture reader: which format a file is by its first bytes, how many
// scans a JPEG has, and what decodes: PNG, JPEG and TGA as their encoders
// write them (a PNG to the pixels stb_image gives), nothing else (a cut HDR
// file that loops stb_image 2.27 for ever, a PSD, a GIF), and no file that
// costs a decoder more than its picture: a JPEG with more scans than its
// frame codes, scans walking its blocks over and over, or more tables than
// a decoder holds; a PNG whose pixel data inflates past what its header
// implies, or whose deflate blocks cost more than those bytes. Decodes that
// could hang or take gigabytes run in a child with a deadline and a memory
// cap, so a fault fails the test instead of stopping it.
#include "base/image/image.h"
#include "tests/support/memory_cap.h"
#include "tests/support/outside_tools.h"
#include "tests/support/test_folders.h"
#include "tests/support/test_pictures.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
// The whole of Debian's stb_image, to compare the reader's PNGs with.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>
#include <zlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace test_pictures;

namespace {

struct decoded {
    bool ok = false;
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
};

decoded decode(const fs::path &path, int formats = IMAGE_FORMAT_PNG | IMAGE_FORMAT_JPEG | IMAGE_FORMAT_TGA)
{
    decoded d;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return d;
    unsigned char *pixels = image_decode_rgba(f, formats, 0, &d.w, &d.h);
    std::fclose(f);
    if (pixels) {
        d.ok = true;
        d.rgba.assign(pixels, pixels + (size_t)d.w * d.h * 4);
        image_pixels_free(pixels);
    }
    return d;
}

// What a decode in a child process came to within the deadline: 1 decoded,
// 0 refused, -1 still running when the deadline passed (the child is
// killed) or ended by a signal; the seconds it took and its peak resident
// memory. The child may map no more than 512 MiB beyond what it started
// with: a decode that would take gigabytes stops there, having shown its
// peak, instead of taking the machine's memory.
struct bounded {
    int result = -1;
    double seconds = 0;
    long peak_kib = 0;
};

bounded decode_within(const fs::path &path, int formats, int deadline_seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm((unsigned)deadline_seconds);
        memory_cap::address_space cap(512ull << 20);
        FILE *f = std::fopen(path.c_str(), "rb");
        int w = 0, h = 0;
        unsigned char *pixels = f ? image_decode_rgba(f, formats, 0, &w, &h) : nullptr;
        _exit(pixels ? 1 : 0);
    }
    bounded b;
    int status = 0;
    rusage use{};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid)
        return b;
    b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    b.peak_kib = use.ru_maxrss;
    if (WIFEXITED(status))
        b.result = WEXITSTATUS(status);
    return b;
}

// A hostile file is refused, in no more time than a plain picture (of about
// its file's size, or of the size its header claims) takes to decode, and
// no more memory than that took beyond 16 MiB (the plain one's pixels and
// the inflater's buffers).
void refused_like_a_plain_picture(const bounded &hostile, const bounded &plain)
{
    EXPECT_EQ(plain.result, 1);
    EXPECT_EQ(hostile.result, 0) << "-1: still decoding at the deadline, or out of memory";
    EXPECT_LT(hostile.seconds, plain.seconds * 2 + 0.25) << "the plain picture took " << plain.seconds << " s";
    EXPECT_LT(hostile.peak_kib, plain.peak_kib + 16 * 1024) << "the plain picture's peak: " << plain.peak_kib << " KiB";
}

// What the child of decode_within holds before it decodes anything: its
// peak for a 1 x 1 picture.
long baseline_kib(const fs::path &dir)
{
    const fs::path one = dir / "one.png";
    write_bytes(one, png_file(1, 1, 8, 6, false, zlib_stored(std::string(5, '\0'))));
    return decode_within(one, IMAGE_FORMAT_PNG, 20).peak_kib;
}

// The picture as stb_image decodes it to RGBA, empty when it does not.
std::vector<unsigned char> stb_rgba(const fs::path &path)
{
    int w = 0, h = 0, n = 0;
    unsigned char *p = stbi_load(path.c_str(), &w, &h, &n, 4);
    std::vector<unsigned char> v;
    if (p)
        v.assign(p, p + (size_t)w * h * 4);
    stbi_image_free(p);
    return v;
}

long scans_of(const fs::path &path, long limit)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_SET);
    long n = image_jpeg_scans(f, limit);
    const long at = std::ftell(f);
    std::fclose(f);
    return at == 0 ? n : -2; // the file put back
}

bool near(const decoded &d, int x, int y, int r, int g, int b, int tolerance)
{
    const unsigned char *p = &d.rgba[((size_t)y * d.w + x) * 4];
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance &&
           p[3] == 255;
}

std::string tga_header(int map_type, int type, int map_bits, int w, int h, int depth)
{
    std::string head(18, '\0');
    head[1] = (char)map_type;
    head[2] = (char)type;
    head[7] = (char)map_bits;
    head[12] = (char)(w & 0xFF);
    head[13] = (char)(w >> 8);
    head[14] = (char)(h & 0xFF);
    head[15] = (char)(h >> 8);
    head[16] = (char)depth;
    return head;
}

int format_of(const std::string &bytes)
{
    return image_format_of(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

TEST(ImageFormat, FromTheFirstBytes)
{
    const struct {
        const char *what;
        std::string head;
        int format;
    } rows[] = {
        {"PNG", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(10, '\0'), IMAGE_FORMAT_PNG},
        {"PNG signature cut", std::string("\x89PNG\r\n\x1A", 7), 0},
        {"JPEG", std::string("\xFF\xD8\xFF\xE0", 4), IMAGE_FORMAT_JPEG},
        {"JPEG start without a marker", std::string("\xFF\xD8\x00\x00", 4), 0},
        {"true-colour TGA", tga_header(0, 2, 0, 4, 2, 32), IMAGE_FORMAT_TGA},
        {"run-length TGA", tga_header(0, 10, 0, 4, 2, 24), IMAGE_FORMAT_TGA},
        {"16-bit TGA", tga_header(0, 2, 0, 4, 2, 16), IMAGE_FORMAT_TGA},
        {"grey TGA", tga_header(0, 3, 0, 65535, 65535, 8), IMAGE_FORMAT_TGA},
        {"grey run-length TGA with alpha", tga_header(0, 11, 0, 1, 1, 16), IMAGE_FORMAT_TGA},
        {"colour-mapped TGA", tga_header(1, 1, 24, 4, 2, 8), IMAGE_FORMAT_TGA},
        {"colour-mapped run-length TGA", tga_header(1, 9, 32, 4, 2, 16), IMAGE_FORMAT_TGA},
        {"TGA without width", tga_header(0, 2, 0, 0, 2, 32), 0},
        {"TGA without height", tga_header(0, 2, 0, 4, 0, 32), 0},
        {"TGA of an unknown type", tga_header(0, 32, 0, 4, 2, 32), 0},
        {"TGA with a colour map type 2", tga_header(2, 2, 0, 4, 2, 32), 0},
        {"true-colour TGA with a colour map", tga_header(1, 2, 24, 4, 2, 32), 0},
        {"colour-mapped TGA without its map", tga_header(0, 1, 0, 4, 2, 8), 0},
        {"colour-mapped TGA of 24-bit indexes", tga_header(1, 1, 24, 4, 2, 24), 0},
        {"colour-mapped TGA with 12-bit entries", tga_header(1, 1, 12, 4, 2, 8), 0},
        {"true-colour TGA of 8 bits", tga_header(0, 2, 0, 4, 2, 8), 0},
        {"grey TGA of 24 bits", tga_header(0, 3, 0, 4, 2, 24), 0},
        {"TGA header cut", tga_header(0, 2, 0, 4, 2, 32).substr(0, 17), 0},
        {"HDR", cut_hdr(), 0},
        {"PSD", solid_psd(2, 2, 1, 2, 3), 0},
        {"GIF", solid_gif(2, 2, 1, 2, 3), 0},
        {"BMP", std::string("BM") + std::string(52, '\0'), 0},
        {"PNM", std::string("P6\n2 2\n255\n") + std::string(12, '\0'), 0},
        {"PIC", std::string("\x53\x80\xF6\x34", 4) + std::string(100, '\0'), 0},
        {"empty", "", 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(format_of(r.head), r.format) << r.what;
    EXPECT_EQ(image_format_of(nullptr, 18), 0);
}

class ImageFiles : public ::testing::Test {
  protected:
    fs::path dir = test_folders::temp("image");
    fs::path at(const std::string &name) const { return dir / name; }
};

// What encoders write decodes, with its colours; the header gives the size
// alone and leaves the file where it was.
TEST_F(ImageFiles, PngJpegAndTgaAsTheirEncodersWriteThem)
{
    const std::vector<unsigned char> px = solid_pixels(40, 30, 200, 60, 30);
    ASSERT_TRUE(stbi_write_png(at("a.png").c_str(), 40, 30, 3, px.data(), 40 * 3));
    ASSERT_TRUE(stbi_write_tga(at("a.tga").c_str(), 40, 30, 3, px.data())); // run-length
    stbi_write_tga_with_rle = 0;
    ASSERT_TRUE(stbi_write_tga(at("plain.tga").c_str(), 40, 30, 3, px.data()));
    stbi_write_tga_with_rle = 1;
    ASSERT_TRUE(stbi_write_jpg(at("a.jpg").c_str(), 40, 30, 3, px.data(), 95));
    const struct {
        const char *name;
        int format;
    } rows[] = {{"a.png", IMAGE_FORMAT_PNG}, {"a.tga", IMAGE_FORMAT_TGA}, {"plain.tga", IMAGE_FORMAT_TGA},
                {"a.jpg", IMAGE_FORMAT_JPEG}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        FILE *f = std::fopen(at(r.name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int w = 0, h = 0;
        EXPECT_EQ(image_read_header(f, IMAGE_FORMAT_PNG | IMAGE_FORMAT_JPEG | IMAGE_FORMAT_TGA, &w, &h), r.format);
        EXPECT_EQ(std::ftell(f), 0);
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 30);
        // Only the formats asked for.
        EXPECT_EQ(image_read_header(f, ~r.format & 7, &w, &h), 0);
        std::fclose(f);
        decoded d = decode(at(r.name));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.w, 40);
        EXPECT_EQ(d.h, 30);
        EXPECT_TRUE(near(d, 20, 15, 200, 60, 30, 6));
        EXPECT_FALSE(decode(at(r.name), ~r.format & 7).ok) << "a format not asked for";
    }
    // The size rule holds in the decoder too.
    FILE *f = std::fopen(at("a.png").c_str(), "rb");
    int w = 0, h = 0;
    EXPECT_EQ(image_decode_rgba(f, IMAGE_FORMAT_PNG, 39, &w, &h), nullptr);
    std::fclose(f);
}

// The formats stb_image carries besides: a cut HDR file (which loops stb
// 2.27 for ever), a sound PSD and a sound GIF are refused at once, under
// any name, whichever formats are asked for.
TEST_F(ImageFiles, OtherFormatsAreRefusedAtOnce)
{
    write_bytes(at("cut.hdr"), cut_hdr());
    ASSERT_EQ(fs::file_size(at("cut.hdr")), 52u);
    write_bytes(at("solid.psd"), solid_psd(26, 26, 10, 200, 30));
    write_bytes(at("solid.gif"), solid_gif(26, 26, 10, 200, 30));
    for (const char *name : {"cut.hdr", "solid.psd", "solid.gif"}) {
        SCOPED_TRACE(name);
        const bounded b = decode_within(at(name), IMAGE_FORMAT_PNG | IMAGE_FORMAT_JPEG | IMAGE_FORMAT_TGA, 20);
        EXPECT_EQ(b.result, 0) << "-1: still decoding after 20 s";
        EXPECT_LT(b.seconds, 2.0);
        FILE *f = std::fopen(at(name).c_str(), "rb");
        int w = -1, h = -1;
        EXPECT_EQ(image_read_header(f, IMAGE_FORMAT_PNG | IMAGE_FORMAT_JPEG | IMAGE_FORMAT_TGA, &w, &h), 0);
        EXPECT_EQ(w, -1);
        std::fclose(f);
    }
}

TEST_F(ImageFiles, AJpegsScansAreCountedAsADecoderMeetsThem)
{
    for (unsigned long refinements : {0ul, 9ul, 99ul}) {
        write_bytes(at("p.jpg"), progressive_jpeg(64, 48, refinements));
        EXPECT_EQ(scans_of(at("p.jpg"), 1000), (long)refinements + 1);
    }
    // Counting stops one past the limit.
    write_bytes(at("p.jpg"), progressive_jpeg(64, 48, 500));
    EXPECT_EQ(scans_of(at("p.jpg"), 100), 101);
    EXPECT_EQ(scans_of(at("p.jpg"), 1000), 501);

    // Markers in segments and after the end are none, fill bytes and
    // restart markers are passed over, a cut file counts what it holds.
    const std::string one = progressive_jpeg(64, 48, 0);
    const std::string head = one.substr(0, 2), body = one.substr(2, one.size() - 4);
    std::string comment("\xFF\xFE", 2);
    put16be(comment, 2 + 4);
    comment += std::string("\xFF\xDA\xFF\xDA", 4);
    const struct {
        const char *what;
        std::string bytes;
        long scans;
    } rows[] = {
        {"a scan marker inside a comment", head + comment + body + "\xFF\xD9", 1},
        {"after the end of image", one + std::string("\xFF\xDA\x00\x08", 4), 1},
        {"fill bytes before markers", head + std::string("\xFF\xFF\xFF", 3) + body.substr(1) + "\xFF\xD9", 1},
        {"a restart marker in the scan data", head + body + std::string("\xFF\xD3\x00\xFF\xDA\x00\x02", 7) + "\xFF\xD9", 2},
        {"cut in the second scan's header", one.substr(0, one.size() - 2) + std::string("\xFF\xDA\x00", 3), 1},
        {"no JPEG", "GIF89a", 0},
    };
    for (const auto &r : rows) {
        write_bytes(at("m.jpg"), r.bytes);
        EXPECT_EQ(scans_of(at("m.jpg"), 1000), r.scans) << r.what;
    }
}

// 4096 x 4096 progressive JPEGs whose refinement scan repeats: 1,010, 4,010
// and 40,010 scans (up to about a megabyte) are refused within 2 s each, on
// one core; one of IMAGE_MAX_JPEG_SCANS scans, the most taken, decodes when
// they are cheap ones (a coefficient each), and one more is refused.
TEST_F(ImageFiles, JpegsWithMoreScansThanAnEncoderWritesAreRefused)
{
    for (unsigned long scans : {1010ul, 4010ul, 40010ul}) {
        SCOPED_TRACE(scans);
        write_bytes(at("many.jpg"), progressive_jpeg(4096, 4096, scans - 1));
        EXPECT_EQ(scans_of(at("many.jpg"), 100000), (long)scans);
        const bounded b = decode_within(at("many.jpg"), IMAGE_FORMAT_JPEG, 60);
        EXPECT_EQ(b.result, 0) << "-1: still decoding after 60 s";
        EXPECT_LT(b.seconds, 2.0);
    }
    write_bytes(at("most.jpg"), progressive_bands_jpeg(4096, 4096, IMAGE_MAX_JPEG_SCANS - 1));
    EXPECT_EQ(scans_of(at("most.jpg"), 1000), IMAGE_MAX_JPEG_SCANS);
    decoded d = decode(at("most.jpg"), IMAGE_FORMAT_JPEG);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.w, 4096);
    EXPECT_TRUE(near(d, 4095, 4095, 128, 128, 128, 2));
    write_bytes(at("more.jpg"), progressive_bands_jpeg(64, 64, IMAGE_MAX_JPEG_SCANS));
    EXPECT_FALSE(decode(at("more.jpg"), IMAGE_FORMAT_JPEG).ok) << "one scan over";
}

// Progressive JPEGs as libjpeg's own script writes them (through
// ImageMagick): 10 scans in colour, 6 in grey, 18 in CMYK; all decode.
TEST_F(ImageFiles, ProgressiveJpegsFromACommonEncoderLoad)
{
    const std::string missing = missing_tool({kConvert});
    ASSERT_EQ(missing, "") << missing;
    const struct {
        const char *name;
        const char *space;
        long scans;
    } rows[] = {{"colour.jpg", "sRGB", 10}, {"grey.jpg", "Gray", 6}, {"cmyk.jpg", "CMYK", 18}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string command = std::string(kConvert.path) + " -size 64x48 xc:'rgb(40,90,200)' -colorspace " +
                                    r.space + " -interlace JPEG -quality 92 '" + at(r.name).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(scans_of(at(r.name), 1000), r.scans);
        decoded d = decode(at(r.name), IMAGE_FORMAT_JPEG);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.w, 64);
        EXPECT_EQ(d.h, 48);
    }
    EXPECT_TRUE(near(decode(at("colour.jpg")), 32, 24, 40, 90, 200, 8));
}

// A PNG's zlib stream must inflate to the bytes its header implies: a
// filter byte and the row's bytes for each row, of each of the seven
// passes when interlaced (the sizes here worked out by hand). Exactly that
// decodes, with its stream in one chunk or in chunks of a byte; one byte
// more is refused, as is one byte less. The Adler-32 after the last block
// goes unchecked, as stb_image left it: a stream without it decodes, also
// one whose last match (of 258 zeros, ending 256 bytes past 65,535) comes
// out after the last of its bytes was read.
TEST_F(ImageFiles, APngsDataMustInflateToWhatItsHeaderImplies)
{
    const struct {
        const char *what;
        uint32_t w, h;
        int depth, colour;
        bool interlaced;
        size_t bytes;
    } rows[] = {
        {"1 x 1 RGBA", 1, 1, 8, 6, false, 5},
        {"3 x 5 grey of 1 bit", 3, 5, 1, 0, false, 5 * 2},
        {"4 x 3 grey and alpha of 16 bits", 4, 3, 16, 4, false, 3 * (1 + 16)},
        {"1 x 1 RGBA interlaced: the first pass alone", 1, 1, 8, 6, true, 5},
        // Passes of 2x1, 2x1, 4x1, 3x2, 7x2, 6x4 and 13x3 pixels of 6 bytes.
        {"13 x 7 RGB of 16 bits interlaced", 13, 7, 16, 2, true, 13 + 13 + 25 + 38 + 86 + 148 + 237},
        // Passes of 2x2, 1x2, 3x1, 2x3, 5x2, 4x5 and 9x4 pixels of 4 bits.
        {"9 x 9 colour-mapped of 4 bits interlaced", 9, 9, 4, 3, true, 4 + 4 + 3 + 6 + 8 + 15 + 24},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const struct {
            const char *how;
            size_t bytes, chunk;
            bool loads;
        } streams[] = {
            {"exactly", r.bytes, 1 << 20, true},
            {"exactly, in chunks of a byte", r.bytes, 1, true},
            {"one byte more", r.bytes + 1, 1 << 20, false},
            {"one byte less", r.bytes - 1, 1 << 20, false},
        };
        for (const auto &z : streams) {
            SCOPED_TRACE(z.how);
            write_bytes(at("d.png"),
                        png_file(r.w, r.h, r.depth, r.colour, r.interlaced, zlib_stored(std::string(z.bytes, '\0')),
                                 z.chunk));
            decoded d = decode(at("d.png"), IMAGE_FORMAT_PNG);
            EXPECT_EQ(d.ok, z.loads);
            if (d.ok) {
                EXPECT_EQ(d.w, (int)r.w);
                EXPECT_EQ(d.h, (int)r.h);
            }
        }
    }

    // 10 x 5981 grey: 65,791 bytes, a zero and then 255 matches of 258.
    ASSERT_EQ(png_inflated_size(10, 5981, 8, 0, false), 65791u);
    for (uint32_t h : {3u, 5981u}) {
        SCOPED_TRACE(std::to_string(h) + " rows, without the Adler-32");
        const std::string z = zlib_zeros(png_inflated_size(10, h, 8, 0, false));
        write_bytes(at("a.png"), png_file(10, h, 8, 0, false, z.substr(0, z.size() - 4)));
        EXPECT_TRUE(decode(at("a.png"), IMAGE_FORMAT_PNG).ok);
    }
}

// PNGs from a common encoder (libpng through ImageMagick) in every colour
// type and depth, plain and interlaced, all load with the pixels stb_image
// gives, and the interlaced one gives the plain one's pixels.
TEST_F(ImageFiles, PngsOfEveryKindFromACommonEncoderLoad)
{
    const std::string missing = missing_tool({kConvert});
    ASSERT_EQ(missing, "") << missing;
    const std::string grey = "pattern:checkerboard -threshold 50%";
    const std::string two_colours = grey + " +level-colors red,blue";
    const struct {
        int colour, depth;
        std::string picture, options, prefix;
    } rows[] = {
        {0, 1, grey, "-define png:color-type=0", ""},   {0, 2, grey, "-define png:color-type=0", ""},
        {0, 4, grey, "-define png:color-type=0", ""},   {0, 8, grey, "-define png:color-type=0", ""},
        {0, 16, grey, "-define png:color-type=0", ""},  {2, 8, two_colours, "-define png:color-type=2", ""},
        {2, 16, two_colours, "-define png:color-type=2", ""},
        {3, 1, two_colours, "-type Palette", "PNG8:"},  {3, 2, two_colours, "-type Palette", "PNG8:"},
        {3, 4, two_colours, "-type Palette", "PNG8:"},  {3, 8, two_colours, "-type Palette", "PNG8:"},
        {4, 8, grey + " -alpha set", "-define png:color-type=4", ""},
        {4, 16, grey + " -alpha set", "-define png:color-type=4", ""},
        {6, 8, two_colours + " -alpha set", "-define png:color-type=6", ""},
        {6, 16, two_colours + " -alpha set", "-define png:color-type=6", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE("colour type " + std::to_string(r.colour) + ", " + std::to_string(r.depth) + " bits");
        decoded both[2];
        for (int interlaced = 0; interlaced < 2; ++interlaced) {
            const fs::path path = at(interlaced ? "interlaced.png" : "plain.png");
            const std::string command = std::string(kConvert.path) + " -size 37x29 " + r.picture + " " + r.options +
                                        " -define png:bit-depth=" + std::to_string(r.depth) + " -interlace " +
                                        (interlaced ? "PNG" : "none") + " '" + r.prefix + path.string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const std::string bytes = read_bytes(path);
            ASSERT_GT(bytes.size(), 28u);
            ASSERT_EQ((int)(unsigned char)bytes[24], r.depth) << "the encoder wrote another depth";
            ASSERT_EQ((int)(unsigned char)bytes[25], r.colour) << "the encoder wrote another colour type";
            ASSERT_EQ((int)(unsigned char)bytes[28], interlaced);
            both[interlaced] = decode(path, IMAGE_FORMAT_PNG);
            ASSERT_TRUE(both[interlaced].ok);
            EXPECT_EQ(both[interlaced].w, 37);
            EXPECT_EQ(both[interlaced].h, 29);
            EXPECT_TRUE(both[interlaced].rgba == stb_rgba(path));
        }
        EXPECT_TRUE(both[0].rgba == both[1].rgba);
    }
}

// Streams that cost a decoder far more than their picture, each in a 1 x 1
// RGBA PNG within every cap: 2 GiB of zeros deflated into 2 MB (stb_image
// 2.27 inflated them all, seconds and gigabytes), and 2,000,000 empty
// blocks before the pixel in 2.4 MB (seconds of stb's time, minutes for a
// file at the caps). Both are refused at once, judged against a plain
// picture of about their size decoded the same way; the same pixel after
// as many blocks as an encoder that flushes every row writes still loads.
TEST_F(ImageFiles, PngStreamsCostingFarMoreThanTheirPictureAreRefusedAtOnce)
{
    ASSERT_TRUE(stbi_write_png(at("plain.png").c_str(), 1024, 512, 4, noise_pixels(1024, 512).data(), 1024 * 4));
    ASSERT_GT(fs::file_size(at("plain.png")), 2u << 20);
    const std::string pixel("\0\x10\x20\x30\xFF", 5);
    write_bytes(at("zeros.png"), png_file(1, 1, 8, 6, false, zlib_zeros(2ull << 30)));
    write_bytes(at("blocks.png"), png_file(1, 1, 8, 6, false, zlib_empty_blocks(2000000, pixel)));
    EXPECT_LT(fs::file_size(at("zeros.png")), 3u << 20);
    EXPECT_LT(fs::file_size(at("blocks.png")), 3u << 20);

    const bounded plain = decode_within(at("plain.png"), IMAGE_FORMAT_PNG, 60);
    for (const char *name : {"zeros.png", "blocks.png"}) {
        SCOPED_TRACE(name);
        refused_like_a_plain_picture(decode_within(at(name), IMAGE_FORMAT_PNG, 60), plain);
    }

    // A stream as an encoder that flushes every row writes it, each row in
    // a block and an empty block after it, loads: 1 x 300 pixels.
    std::string z("\x78\x01", 2), raw;
    for (int y = 0; y < 300; ++y) {
        stored_block(z, pixel, false);
        stored_block(z, "", false);
        raw += pixel;
    }
    stored_block(z, "", true);
    put32be(z, adler32_of(raw));
    write_bytes(at("flushed.png"), png_file(1, 300, 8, 6, false, z));
    decoded d = decode(at("flushed.png"), IMAGE_FORMAT_PNG);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.h, 300);
    EXPECT_TRUE(near(d, 0, 299, 0x10, 0x20, 0x30, 0));
}

// A sequential JPEG codes each component once, all in one scan or each in
// its own: those decode; one that names a component in a second scan is
// refused before decoding, baseline or extended.
TEST_F(ImageFiles, SequentialJpegsCodeEachComponentInOneScan)
{
    using scans = std::vector<std::vector<unsigned>>;
    const struct {
        const char *what;
        unsigned components;
        scans layout;
        unsigned char frame;
        bool loads;
    } rows[] = {
        {"grey, one scan", 1, {{1}}, 0xC0, true},
        {"colour, one scan", 3, {{1, 2, 3}}, 0xC0, true},
        {"colour, a scan each", 3, {{1}, {2}, {3}}, 0xC0, true},
        {"colour of the extended frame, a scan each", 3, {{1}, {2}, {3}}, 0xC1, true},
        {"grey, its scan twice", 1, {{1}, {1}}, 0xC0, false},
        {"grey of the extended frame, its scan twice", 1, {{1}, {1}}, 0xC1, false},
        {"colour, then its last component again", 3, {{1, 2, 3}, {3}}, 0xC0, false},
        {"colour, the second component in two scans", 3, {{1, 2}, {2, 3}}, 0xC0, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        write_bytes(at("s.jpg"), sequential_jpeg(40, 24, r.components, r.layout, r.frame));
        EXPECT_EQ(scans_of(at("s.jpg"), 1000), (long)r.layout.size()) << "every scan counted";
        decoded d = decode(at("s.jpg"), IMAGE_FORMAT_JPEG);
        EXPECT_EQ(d.ok, r.loads);
        if (d.ok) {
            EXPECT_TRUE(near(d, 20, 12, 128, 128, 128, 2));
        }
    }
}

// A 4096 x 4096 baseline JPEG whose one scan repeats to 64 scans (10 MB,
// within the cover cap; stb_image took seconds on it) is refused at once,
// judged against the same picture of one scan decoded the same way.
TEST_F(ImageFiles, ABaselineJpegOfRepeatedScansIsRefusedAtOnce)
{
    write_bytes(at("one.jpg"), sequential_jpeg(4096, 4096, 1, {{1}}));
    write_bytes(at("many.jpg"), sequential_jpeg(4096, 4096, 1, std::vector<std::vector<unsigned>>(64, {1})));
    EXPECT_EQ(scans_of(at("many.jpg"), 1000), 64);
    EXPECT_LE(fs::file_size(at("many.jpg")), 32u << 20);
    const bounded plain = decode_within(at("one.jpg"), IMAGE_FORMAT_JPEG, 60);
    refused_like_a_plain_picture(decode_within(at("many.jpg"), IMAGE_FORMAT_JPEG, 60), plain);
}

// A progressive JPEG's scans walk the blocks of their components again and
// again: a 4096 x 4096 one of 64 scans, 63 of them refinements of the whole
// band (35 kB; stb_image took 0.5 to 2 s on it), is refused at once, judged
// against the same picture of one sequential scan. What a scan costs goes
// by the blocks it visits and the coefficients of its band: a picture may
// have 7 such refinement scans after its DC scan, not 8, whatever its size.
TEST_F(ImageFiles, ProgressiveJpegsScansAreHeldToTheirBlocks)
{
    write_bytes(at("one.jpg"), sequential_jpeg(4096, 4096, 1, {{1}}));
    write_bytes(at("refined.jpg"), progressive_jpeg(4096, 4096, 63));
    EXPECT_EQ(scans_of(at("refined.jpg"), 1000), 64);
    const bounded plain = decode_within(at("one.jpg"), IMAGE_FORMAT_JPEG, 60);
    refused_like_a_plain_picture(decode_within(at("refined.jpg"), IMAGE_FORMAT_JPEG, 60), plain);
    for (unsigned refinements : {7u, 8u}) {
        SCOPED_TRACE(refinements);
        write_bytes(at("r.jpg"), progressive_jpeg(64, 48, refinements));
        decoded d = decode(at("r.jpg"), IMAGE_FORMAT_JPEG);
        EXPECT_EQ(d.ok, refinements == 7);
        if (d.ok) {
            EXPECT_TRUE(near(d, 63, 47, 128, 128, 128, 2));
        }
    }
}

// A decoder builds each table as its definition comes, in the header read
// as in the decode: an 8 x 8 JPEG behind 100,000 Huffman tables (27 MB,
// within the cover cap; 0.14 s of stb's header read, 0.4 s of its decode)
// is refused by both at once. Before each scan a file may define what a
// decoder holds, 8 Huffman and 4 quantisation tables (counting the ones
// before the frame): a progressive picture of 10 scans doing so loads, one
// with a ninth or a fifth before a scan does not. Nor does one with a
// Huffman table of 257 codes, one more than a decoder holds (stb_image
// wrote the last past the end of its arrays), also when the file ends in
// the table's counts, or one whose scan reads tables no segment defined
// (stb read them from whatever its memory held, and far out of them).
TEST_F(ImageFiles, JpegTablesBeyondWhatADecoderHoldsAreRefused)
{
    write_bytes(at("tables.jpg"), behind_huffman_tables(sequential_jpeg(8, 8, 1, {{1}}), 100000));
    ASSERT_GT(fs::file_size(at("tables.jpg")), 26u << 20);
    ASSERT_TRUE(stbi_write_jpg(at("plain.jpg").c_str(), 2048, 2048, 4, noise_pixels(2048, 2048).data(), 100));
    const bounded plain = decode_within(at("plain.jpg"), IMAGE_FORMAT_JPEG, 60);
    refused_like_a_plain_picture(decode_within(at("tables.jpg"), IMAGE_FORMAT_JPEG, 60), plain);
    FILE *f = std::fopen(at("tables.jpg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int w = -1, h = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(image_read_header(f, IMAGE_FORMAT_JPEG, &w, &h), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), plain.seconds * 2 + 0.25);
    EXPECT_EQ(std::ftell(f), 0);
    EXPECT_EQ(w, -1);
    std::fclose(f);

    std::string overfull("\xFF\xC4", 2);
    put16be(overfull, 2 + 17 + 257);
    overfull += '\x11'; // AC, in place 1, which the picture does not use
    std::string counts(16, '\0');
    counts[13] = 2; // codes of 14 bits
    counts[14] = (char)255; // and of 15
    overfull += counts + std::string(257, '\x01');
    const std::string plain_one = sequential_jpeg(8, 8, 1, {{1}});
    std::string undefined = jpeg_start(0xC0, 8, 8, 1);
    jpeg_bits block;
    block.put(0, 5); // a DC of 0 and the end of block, in the tables of place 0
    jpeg_scan(undefined, {1}, 0, 63, 0x00, block.done(), 0x11);
    undefined += std::string("\xFF\xD9", 2);
    const struct {
        const char *what;
        std::string bytes;
        bool header;
    } broken[] = {
        {"a table of 257 codes", plain_one.substr(0, 2) + overfull + plain_one.substr(2), false},
        {"a file ending in a table's counts", plain_one.substr(0, 2) + overfull.substr(0, 5) + std::string(10, '\xFF'),
         false},
        {"a scan reading tables none defined", undefined, true},
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(b.what);
        write_bytes(at("broken.jpg"), b.bytes);
        f = std::fopen(at("broken.jpg").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(image_read_header(f, IMAGE_FORMAT_JPEG, &w, &h), b.header ? IMAGE_FORMAT_JPEG : 0);
        std::fclose(f);
        EXPECT_FALSE(decode(at("broken.jpg"), IMAGE_FORMAT_JPEG).ok);
    }

    const std::string picture = progressive_bands_jpeg(64, 48, 9);
    const struct {
        unsigned huffman, quant;
        bool loads;
    } rows[] = {{6, 3, true}, {7, 3, false}, {6, 4, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.huffman) + " Huffman and " + std::to_string(r.quant) +
                     " quantisation tables before every scan");
        write_bytes(at("t.jpg"), before_every_scan(picture, jpeg_huffman_tables(r.huffman) + jpeg_quant_tables(r.quant)));
        EXPECT_EQ(scans_of(at("t.jpg"), 1000), 10);
        decoded d = decode(at("t.jpg"), IMAGE_FORMAT_JPEG);
        EXPECT_EQ(d.ok, r.loads);
        if (d.ok) {
            EXPECT_TRUE(near(d, 10, 10, 128, 128, 128, 2));
        }
    }
}

// Streams whose deflate blocks cost far more than their bytes, each within
// the caps: a 1 x 16,777,216 grey picture of 33.6 million empty fixed-code
// blocks (42 MB; stb_image took a minute), and a 1024 x 16384 16-bit RGBA
// interlaced one of 323,000 empty dynamic blocks with full code tables
// (10 MB; 3 s of stb's time and 330 MB). Both are refused in no more time
// than the same picture of a plain stream takes to decode.
TEST_F(ImageFiles, PngBlocksAreHeldToTheBytesTheyInflateTo)
{
    const struct {
        const char *what;
        uint32_t w, h;
        int depth, colour;
        bool interlaced;
        unsigned long fixed, dynamic;
    } rows[] = {
        {"thin, of empty fixed blocks", 1, 16777216, 8, 0, false, 33600000, 0},
        {"16-bit interlaced, of empty dynamic blocks", 1024, 16384, 16, 6, true, 0, 323000},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const uint64_t bytes = png_inflated_size(r.w, r.h, r.depth, r.colour, r.interlaced);
        write_bytes(at("plain.png"), png_file(r.w, r.h, r.depth, r.colour, r.interlaced, zlib_zeros(bytes)));
        write_bytes(at("blocks.png"),
                    png_file(r.w, r.h, r.depth, r.colour, r.interlaced, zlib_zeros(bytes, r.fixed, r.dynamic)));
        EXPECT_LT(fs::file_size(at("blocks.png")), 45u << 20);
        const bounded plain = decode_within(at("plain.png"), IMAGE_FORMAT_PNG, 60);
        refused_like_a_plain_picture(decode_within(at("blocks.png"), IMAGE_FORMAT_PNG, 30), plain);
    }
}

// The blocks zlib writes, in the ways encoders use it, all load: at its
// default level, at its smallest memory level that ends a block after
// 1,023 symbols (Huffman codes alone, so every block is a dynamic one of
// 1,023 bytes), and flushed at every row (a fixed block and an empty stored
// one a row) for a thin picture and a wide one.
TEST_F(ImageFiles, PngStreamsAsZlibWritesThemLoad)
{
    const struct {
        const char *what;
        uint32_t w, h;
        int level, memory, strategy;
        bool flush_rows;
    } rows[] = {
        {"default", 512, 512, Z_DEFAULT_COMPRESSION, 8, Z_DEFAULT_STRATEGY, false},
        {"memory level 4, Huffman codes alone", 1024, 1024, 9, 4, Z_HUFFMAN_ONLY, false},
        {"flushed at every row, thin", 1, 8000, Z_DEFAULT_COMPRESSION, 8, Z_DEFAULT_STRATEGY, true},
        {"flushed at every row, wide", 1024, 1024, Z_DEFAULT_COMPRESSION, 8, Z_DEFAULT_STRATEGY, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Pixels of values 0 to 15 in random order: no repeats to match,
        // but codes shorter than a byte.
        std::vector<unsigned char> px = noise_pixels((int)r.w, (int)r.h);
        std::string raw;
        for (uint32_t y = 0; y < r.h; ++y) {
            raw += '\0';
            for (uint32_t x = 0; x < r.w * 4; ++x)
                raw += (char)(px[(size_t)y * r.w * 4 + x] & 15);
        }
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, r.level, Z_DEFLATED, 15, r.memory, r.strategy), Z_OK);
        std::string out(deflateBound(&z, raw.size()) + 16 * r.h + 64, '\0'); // a flush adds up to 10 bytes
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = (uInt)out.size();
        const size_t row = 1 + (size_t)r.w * 4;
        for (size_t at = 0; at < raw.size(); at += row) {
            z.next_in = reinterpret_cast<Bytef *>(raw.data() + at);
            z.avail_in = (uInt)row;
            const bool last = at + row == raw.size();
            ASSERT_NE(deflate(&z, last ? Z_FINISH : r.flush_rows ? Z_SYNC_FLUSH : Z_NO_FLUSH), Z_STREAM_ERROR);
        }
        ASSERT_GT(z.avail_out, 0u);
        out.resize(z.total_out);
        deflateEnd(&z);
        write_bytes(at("z.png"), png_file(r.w, r.h, 8, 6, false, out));
        decoded d = decode(at("z.png"), IMAGE_FORMAT_PNG);
        ASSERT_TRUE(d.ok);
        for (size_t i = 0; i < d.rgba.size(); ++i)
            if (d.rgba[i] != (px[i] & 15)) {
                ADD_FAILURE() << "byte " << i << " is " << (int)d.rgba[i];
                break;
            }
    }
}

// Pictures at the pixel cap decode within 4 times their RGBA pixels and
// IMAGE_DECODER_SLACK (beyond what a decode of a 1 x 1 picture takes),
// whatever their depth and interlacing: stb_image held a 16-bit
// interlaced PNG's whole inflated stream beside a 16-bit copy of the
// picture (5 times its pixels), and a thin progressive JPEG of four
// components padded to its blocks (25 times). Such a JPEG is refused, and
// the largest picture of four components, progressive, loads.
TEST_F(ImageFiles, PicturesDecodeWithinFourTimesTheirPixels)
{
    const long base = baseline_kib(dir);
    const struct {
        const char *name;
        std::string bytes;
        int format;
        uint64_t pixels;
        bool loads;
    } rows[] = {
        {"rgba16_interlaced.png",
         png_file(1024, 16384, 16, 6, true, zlib_zeros(png_inflated_size(1024, 16384, 16, 6, true))),
         IMAGE_FORMAT_PNG, 1024ull * 16384, true},
        {"rgb16_interlaced.png",
         png_file(4096, 4096, 16, 2, true, zlib_zeros(png_inflated_size(4096, 4096, 16, 2, true))),
         IMAGE_FORMAT_PNG, 4096ull * 4096, true},
        {"rgba16_one_row.png",
         png_file(16777216, 1, 16, 6, false, zlib_zeros(png_inflated_size(16777216, 1, 16, 6, false))),
         IMAGE_FORMAT_PNG, 16777216, true},
        {"rgba16_one_row_interlaced.png",
         png_file(16777216, 1, 16, 6, true, zlib_zeros(png_inflated_size(16777216, 1, 16, 6, true))),
         IMAGE_FORMAT_PNG, 16777216, true},
        {"cmyk_progressive.jpg", progressive_bands_jpeg(4096, 4096, 0, 4), IMAGE_FORMAT_JPEG, 4096ull * 4096, true},
        {"cmyk_progressive_thin.jpg", progressive_bands_jpeg(1, 65535, 0, 4), IMAGE_FORMAT_JPEG, 65535, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        write_bytes(at(r.name), r.bytes);
        const bounded b = decode_within(at(r.name), r.format, 60);
        EXPECT_EQ(b.result, r.loads ? 1 : 0);
#ifndef MEMORY_CAP_UNDER_SANITIZER // whose shadow and quarantine are memory of their own
        EXPECT_LE(b.peak_kib - base, (long)((r.pixels * 4 * 4 + IMAGE_DECODER_SLACK) / 1024))
            << "the baseline: " << base << " KiB";
#else
        (void)base;
#endif
    }
}

// Random rows for a PNG, each row of each pass of the next filter type
// (none alone when `filters` is false); a row of no filter takes its bytes
// from `plain`, so its samples meet a transparent colour now and then.
std::string random_rows(uint32_t w, uint32_t h, int depth, int colour, bool interlaced, const std::string &plain,
                        bool filters, uint32_t &seed)
{
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    std::string raw;
    unsigned filter = 0;
    for (const auto &[pw, ph] : png_passes(w, h, interlaced))
        for (uint32_t y = 0; y < ph; ++y) {
            const unsigned type = filters ? filter++ % 5 : 0;
            raw += (char)type;
            for (uint64_t i = 0; i < png_row_bytes(pw, depth, colour); ++i)
                raw += type == 0 && !plain.empty() ? plain[next() % plain.size()] : (char)next();
        }
    return raw;
}

// Rows of every filter, in every colour type and depth, plain and
// interlaced (in pictures of one row or column too), with and without a
// transparent colour or palette alphas, give the pixels stb_image gives; so do those stb refuses (a palette
// picture without its palette, a row of filter 5, a tRNS chunk after the
// pixel data or in a picture with alpha of its own).
TEST_F(ImageFiles, PngPixelsAreStbImagesPixels)
{
    auto chunk = [](const char *type, const std::string &data) {
        std::string c;
        png_chunk(c, type, data);
        return c;
    };
    auto key = [&](std::initializer_list<unsigned> samples) {
        std::string data;
        for (unsigned v : samples)
            put16be(data, v);
        return chunk("tRNS", data);
    };
    std::string alphas;
    for (int i = 0; i < 10; ++i)
        alphas += (char)(i * 25);
    const std::string palette_alphas = chunk("tRNS", alphas);
    // Palette indexes within the 16 entries the palette has: a row of
    // another filter could make any index of 8 bits, whose colour stb
    // leaves undefined.
    const std::string small_indexes("\x00\x03\x07\x0A\x0F", 5);
    const struct {
        int colour, depth;
        std::string chunks, plain;
        bool filters;
    } kinds[] = {
        {0, 1, "", "", true}, {0, 2, "", "", true}, {0, 4, "", "", true}, {0, 8, "", "", true},
        {0, 16, "", "", true}, {2, 8, "", "", true}, {2, 16, "", "", true}, {3, 1, "", "", true},
        {3, 2, "", "", true}, {3, 4, "", "", true}, {3, 8, "", small_indexes, false}, {4, 8, "", "", true},
        {4, 16, "", "", true}, {6, 8, "", "", true}, {6, 16, "", "", true},
        {0, 1, key({1}), "", true}, {0, 2, key({2}), "", true}, {0, 4, key({9}), "", true},
        {0, 8, key({77}), std::string("\x4D\x00\xFF", 3), true},
        {0, 16, key({0x1234}), std::string("\x12\x34", 2), true},
        {2, 8, key({1, 2, 3}), std::string("\x01\x02\x03", 3), true},
        {2, 16, key({0x0102, 0x0304, 0x0506}), std::string("\x01\x02\x03\x04\x05\x06", 6), true},
        {3, 4, palette_alphas, "", true}, {3, 8, palette_alphas, small_indexes, false},
    };
    // Interlaced, a picture of one row, one column, and of two rows, whose
    // passes come to the picture in other ways.
    const std::tuple<uint32_t, uint32_t, bool> shapes[] = {
        {37, 29, false}, {37, 29, true}, {37, 1, true}, {1, 29, true}, {3, 2, true},
    };
    uint32_t seed = 12345;
    for (const auto &k : kinds) {
        for (const auto &[w, h, interlaced] : shapes) {
            SCOPED_TRACE("colour type " + std::to_string(k.colour) + ", " + std::to_string(k.depth) + " bits" +
                         (k.chunks.empty() ? "" : ", with tRNS") + ", " + std::to_string(w) + " x " +
                         std::to_string(h) + (interlaced ? ", interlaced" : ""));
            const std::string raw = random_rows(w, h, k.depth, k.colour, interlaced, k.plain, k.filters, seed);
            write_bytes(at("k.png"), png_file(w, h, k.depth, k.colour, interlaced, zlib_stored(raw), 1 << 20, k.chunks));
            const std::vector<unsigned char> expected = stb_rgba(at("k.png"));
            ASSERT_FALSE(expected.empty()) << stbi_failure_reason();
            decoded d = decode(at("k.png"), IMAGE_FORMAT_PNG);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.w, (int)w);
            EXPECT_TRUE(d.rgba == expected);
        }
    }

    const std::string rows = random_rows(8, 8, 8, 0, false, "", true, seed);
    std::string bad_filter = rows;
    bad_filter[9 * 3] = 5;
    const std::string rgba = random_rows(8, 8, 8, 6, false, "", true, seed);
    std::string no_palette = png_file(8, 8, 8, 3, false, zlib_stored(rows));
    const size_t plte = no_palette.find("PLTE") - 4;
    no_palette.erase(plte, 12 + 48);
    std::string late_key = png_file(8, 8, 8, 0, false, zlib_stored(rows));
    late_key.insert(late_key.size() - 12, key({3}));
    const struct {
        const char *what;
        std::string bytes;
    } refused[] = {
        {"a palette picture without its palette", no_palette},
        {"a row of filter 5", png_file(8, 8, 8, 0, false, zlib_stored(bad_filter))},
        {"tRNS after the pixel data", late_key},
        {"tRNS in a picture with alpha", png_file(8, 8, 8, 6, false, zlib_stored(rgba), 1 << 20, key({1, 2, 3}))},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        write_bytes(at("r.png"), r.bytes);
        EXPECT_TRUE(stb_rgba(at("r.png")).empty());
        EXPECT_FALSE(decode(at("r.png"), IMAGE_FORMAT_PNG).ok);
    }
}

} // namespace
