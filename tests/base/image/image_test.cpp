// The picture reader: which format a file is by its first bytes, how many
// scans a JPEG has, and what decodes: PNG, JPEG and TGA as their encoders
// write them, nothing else (a cut HDR file that loops stb_image 2.27 for
// ever, a PSD, a GIF), and no JPEG with more scans than an encoder writes.
// Decodes that could hang run in a child with a deadline, so a fault fails
// the test instead of stopping it.
#include "base/image/image.h"
#include "tests/support/test_pictures.h"
#include "tests/support/outside_tools.h"
#include "tests/support/test_folders.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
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
// killed), and the seconds it took.
struct bounded {
    int result = -1;
    double seconds = 0;
};

bounded decode_within(const fs::path &path, int formats, int deadline_seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm((unsigned)deadline_seconds);
        FILE *f = std::fopen(path.c_str(), "rb");
        int w = 0, h = 0;
        unsigned char *pixels = f ? image_decode_rgba(f, formats, 0, &w, &h) : nullptr;
        _exit(pixels ? 1 : 0);
    }
    bounded b;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return b;
    b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status))
        b.result = WEXITSTATUS(status);
    return b;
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
// one core; one of IMAGE_MAX_JPEG_SCANS scans, the most taken, decodes.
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
    write_bytes(at("most.jpg"), progressive_jpeg(4096, 4096, IMAGE_MAX_JPEG_SCANS - 1));
    decoded d = decode(at("most.jpg"), IMAGE_FORMAT_JPEG);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.w, 4096);
    EXPECT_TRUE(near(d, 4095, 4095, 128, 128, 128, 2));
    write_bytes(at("more.jpg"), progressive_jpeg(64, 64, IMAGE_MAX_JPEG_SCANS));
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

} // namespace
