// The flag sheet from sheets the test makes: the cell grid, which cells hold
// flags, the box-filtered render and the refusals.
#include "launcher/emoji/emoji.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// RGBA pixels, four bytes each, rows packed top first with no padding. at() checks no bounds, and
// its pointer holds only while the vector is not resized.
struct sheet {
    int w, h;
    std::vector<uint8_t> rgba;
    uint8_t *at(int x, int y) { return &rgba[((size_t)y * w + x) * 4]; }
};

// Creates the folder but not the file, so a name nobody has written gives a path to a missing
// file.
fs::path scratch(const std::string &name)
{
    fs::path dir = test_folders::temp_for_run("flags");
    fs::create_directories(dir);
    return dir / name;
}

// The check is an EXPECT because gtest's ASSERT macros need a function returning void. The path is
// returned by value, so callers may use c_str() on it only within the same full expression.
std::string write_png(const std::string &name, const sheet &s)
{
    fs::path p = scratch(name);
    EXPECT_TRUE(stbi_write_png(p.string().c_str(), s.w, s.h, 4, s.rgba.data(), s.w * 4));
    return p.string();
}

// 520 x 390: cells of 20 x 15. The JP cell holds a pattern with every alpha
// kind (opaque, partial, transparent), the US cell one opaque pixel.
sheet test_sheet()
{
    // 520 / 26 = 20 and 390 / 26 = 15. The zero fill leaves every cell fully transparent until it
    // is drawn on.
    sheet s{520, 390, std::vector<uint8_t>(520u * 390u * 4u, 0)};
    // The second letter picks the column and the first the row: JP starts at x = 15 * 20 = 300, y
    // = 9 * 15 = 135.
    int jx = ('P' - 'A') * 20, jy = ('J' - 'A') * 15;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
            uint8_t *p = s.at(jx + x, jy + y);
            p[0] = (uint8_t)(x * 12);
            p[1] = (uint8_t)(y * 17);
            // The product reaches 19 * 14 = 266, which wraps to 10.
            p[2] = (uint8_t)((x * y) % 256);
            // Columns 0 to 3 are transparent yet keep their colour bytes, so a filter that ignored
            // alpha would let that colour show. Columns 4 to 9 run from 40 in the top row to 180
            // in the bottom one.
            p[3] = x < 4 ? 0 : x < 10 ? (uint8_t)(40 + y * 10) : 255;
        }
    s.at(('S' - 'A') * 20 + 7, ('U' - 'A') * 15 + 3)[3] = 255;
    return s;
}

// The filter as written down: each output pixel covers rows
// [floor(y*ch/h), max(floor((y+1)*ch/h), start+1)) capped at ch, columns
// likewise; alpha = round(S/n*255), colour = round(sum(c*a)/S).
std::vector<uint8_t> reference_filter(sheet &s, int cx, int cy, int cw, int ch, int w, int h)
{
    std::vector<uint8_t> out((size_t)w * h * 4);
    for (int y = 0; y < h; ++y) {
        int r0 = (int)std::floor((double)y * ch / h);
        // Shrinking 15 rows to 7, output row 0 covers source rows 0 and 1, and row 6 covers 12 to
        // 14. Enlarging to 32, both bounds of row 0 floor to 0, and the start + 1 term keeps one
        // row in the span, so n is never zero.
        int r1 = std::min(ch, std::max((int)std::floor((double)(y + 1) * ch / h), r0 + 1));
        for (int x = 0; x < w; ++x) {
            int c0 = (int)std::floor((double)x * cw / w);
            int c1 = std::min(cw, std::max((int)std::floor((double)(x + 1) * cw / w), c0 + 1));
            double S = 0, n = 0, col[3] = {0, 0, 0};
            for (int sy = r0; sy < r1; ++sy)
                for (int sx = c0; sx < c1; ++sx) {
                    const uint8_t *p = s.at(cx + sx, cy + sy);
                    double a = p[3] / 255.0;
                    S += a;
                    n += 1;
                    for (int c = 0; c < 3; ++c)
                        col[c] += p[c] * a;
                }
            uint8_t *o = &out[((size_t)y * w + x) * 4];
            // With no alpha in the box, the colour division below would be by zero; the pixel
            // becomes all zeros instead.
            if (S == 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c)
                o[c] = (uint8_t)std::floor(col[c] / S + 0.5);
            o[3] = (uint8_t)std::floor(S / n * 255 + 0.5);
        }
    }
    return out;
}

class FlagSheet : public ::testing::Test {
  protected:
    // The loaded sheet is shared state that the calls reach without a handle, so it is dropped
    // after each test, including one that an ASSERT ended early.
    void TearDown() override { flag_sheet_free(); }
};

TEST_F(FlagSheet, CellsTableAndTheBoxFilteredFlag)
{
    sheet s = test_sheet();
    ASSERT_TRUE(flag_sheet_load(write_png("flags.png", s).c_str()));
    EXPECT_TRUE(flag_sheet_loaded());
    int cw = 0, ch = 0;
    flag_sheet_cell_size(&cw, &ch);
    EXPECT_EQ(cw, 20);
    EXPECT_EQ(ch, 15);
    EXPECT_TRUE(flag_sheet_has('J', 'P'));
    EXPECT_TRUE(flag_sheet_has('j', 'p'));
    EXPECT_TRUE(flag_sheet_has('U', 'S')); // one pixel is enough
    EXPECT_FALSE(flag_sheet_has('F', 'R'));
    EXPECT_FALSE(flag_sheet_has('J', '1'));
    // '[' directly follows 'Z' in ASCII, so it catches a letter range that is one too long.
    EXPECT_FALSE(flag_sheet_has('[', 'P'));

    // 15 high: 20 wide, one source pixel each; then a true reduction and an
    // enlargement. Colour can differ by one where partial alphas meet the
    // rounding; alpha and the transparent pixels are exact.
    for (int h : {15, 7, 32}) {
        emoji_image img{};
        ASSERT_TRUE(flag_sheet_render('J', 'P', h, &img)) << h;
        // Widths keep the 20:15 shape, rounded to nearest: 20 for height 15, 9 for 7 (9.33) and 43
        // for 32 (42.67).
        int want_w = (int)std::floor(h * 20.0 / 15.0 + 0.5);
        EXPECT_EQ(img.width, want_w) << h;
        EXPECT_EQ(img.height, h);
        std::vector<uint8_t> want = reference_filter(s, ('P' - 'A') * 20, ('J' - 'A') * 15, 20, 15, want_w, h);
        int transparent = 0;
        for (size_t i = 0; i < want.size(); i += 4) {
            EXPECT_EQ(img.pixels[i + 3], want[i + 3]) << "h " << h << " byte " << i;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(img.pixels[i + c], want[i + c], h == 15 ? 0 : 1) << "h " << h << " byte " << i;
            if (want[i + 3] == 0) {
                ++transparent;
                EXPECT_EQ(img.pixels[i] | img.pixels[i + 1] | img.pixels[i + 2], 0);
            }
        }
        // Proves the zero-colour check above really ran: at height 15 the four clear columns give
        // 60 such pixels.
        EXPECT_GT(transparent, 0) << h;
        emoji_image_free(&img);
        EXPECT_EQ(img.pixels, nullptr);
        EXPECT_EQ(img.width, 0);
    }
}

TEST_F(FlagSheet, RendersOnlyWhatItHas)
{
    sheet s = test_sheet();
    ASSERT_TRUE(flag_sheet_load(write_png("flags.png", s).c_str()));
    emoji_image img{};
    EXPECT_FALSE(flag_sheet_render('F', 'R', 15, &img));
    EXPECT_FALSE(flag_sheet_render('J', 'P', 0, &img));
    EXPECT_FALSE(flag_sheet_render('J', 'P', -3, &img));
    EXPECT_FALSE(flag_sheet_render('J', 'P', 1025, &img));
    EXPECT_FALSE(flag_sheet_render('J', 'P', 15, nullptr));
    EXPECT_EQ(img.pixels, nullptr);

    // emoji_render takes the sheet for a pair it has.
    const char jp[] = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
    // Eight bytes are two four-byte regional indicators, J and P. At the cell's own height of 15
    // the sheet's flag is 20 wide.
    ASSERT_TRUE(emoji_render(jp, 8, 15, &img));
    EXPECT_EQ(img.width, 20);
    emoji_image_free(&img);
    EXPECT_FALSE(emoji_render(jp, 8, 0, &img));
    EXPECT_FALSE(emoji_render("", 0, 15, &img));
}

TEST_F(FlagSheet, BadSizesAreRefusedAndTheEarlierSheetKept)
{
    sheet good = test_sheet();
    ASSERT_TRUE(flag_sheet_load(write_png("good.png", good).c_str()));
    // In turn: a height one over 2 * 26, a width one under 26, a height one under 15 * 26, and
    // both sides below 26.
    struct row {
        int w, h;
    } bad[] = {{26, 26 * 2 + 1}, {25, 26}, {520, 389}, {13, 13}};
    for (const row &r : bad) {
        // Fully opaque, so if one of these replaced the good sheet, FR would count as a flag and
        // the check below would fail.
        sheet s{r.w, r.h, std::vector<uint8_t>((size_t)r.w * r.h * 4, 255)};
        EXPECT_FALSE(flag_sheet_load(write_png("bad.png", s).c_str())) << r.w << "x" << r.h;
    }
    EXPECT_FALSE(flag_sheet_load(scratch("missing.png").string().c_str()));
    fs::path junk = scratch("junk.png");
    {
        FILE *f = std::fopen(junk.string().c_str(), "wb");
        std::fputs("not an image", f);
        std::fclose(f);
    }
    EXPECT_FALSE(flag_sheet_load(junk.string().c_str()));
    int cw = 0, ch = 0;
    flag_sheet_cell_size(&cw, &ch);
    EXPECT_EQ(cw, 20);
    EXPECT_EQ(ch, 15);
    EXPECT_TRUE(flag_sheet_has('J', 'P'));
    EXPECT_FALSE(flag_sheet_has('F', 'R'));

    // The smallest accepted sheet: 26 x 26, one pixel per cell.
    sheet tiny{26, 26, std::vector<uint8_t>(26u * 26u * 4u, 0)};
    // Column 5 is F and row 17 is R. Only one pixel is set, so swapping row and column would
    // report FR instead of RF.
    tiny.at(5, 17)[3] = 255;
    ASSERT_TRUE(flag_sheet_load(write_png("tiny.png", tiny).c_str()));
    EXPECT_TRUE(flag_sheet_has('R', 'F'));
    // A successful load replaces the whole table, so nothing of the earlier sheet's JP remains.
    EXPECT_FALSE(flag_sheet_has('J', 'P'));
}

} // namespace
