// The canvas primitives and the on-screen display, drawn into plain pixel
// arrays: key pixels by value, and stored pictures for the panel and bar.
#include "host/osd/osd.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Draws with the canvas functions and the on-screen display into memory, then checks single
// pixels, texts and stored pictures. The Osd fixture replaces the display's clocks with functions
// that read g_now_ms and g_counter, so time moves only when a test changes them: milliseconds end
// toasts and the volume bar, the counter feeds the frame rate. The display's state is global and
// is reset around each fixture test. Pixels it hands out are taken over with copy_of where a test
// needs them later, and expect_golden compares such copies with the files.
uint64_t g_now_ms;
uint64_t g_counter;
uint64_t test_ms() { return g_now_ms; }
uint64_t test_counter() { return g_counter; }
// A thousand ticks per second make one tick a millisecond, so a step of 20 ticks means 1000 / 20 =
// 50 frames per second.
uint64_t test_frequency() { return 1000; }

struct Osd : ::testing::Test {
    void SetUp() override
    {
        osd_reset();
        g_now_ms = 10000;
        g_counter = 0;
        osd_set_clocks(test_ms, test_counter, test_frequency);
    }
    // Runs even after a failed ASSERT, which leaves just the test body, so neither the fake clocks
    // nor a visible toast reaches the next test.
    void TearDown() override
    {
        osd_set_clocks(nullptr, nullptr, nullptr);
        osd_reset();
    }
};

// A tightly packed picture, row after row, one 0xAARRGGBB word per pixel.
struct canvas {
    int w, h;
    std::vector<uint32_t> px;
    canvas(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
    // Not bounds-checked: x equal to w silently reads the first pixel of the next row, and past
    // the last row the access is undefined.
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
    uint32_t *data() { return px.data(); }
    // In bytes, not pixels. The blit and compose calls take this pitch; the fill and text calls
    // take the width and height alone.
    size_t pitch() const { return (size_t)w * 4; }
};

// Expects w * h pixels without gaps between rows. The copy stays valid when a later call makes the
// display redraw its own buffer.
canvas copy_of(const uint32_t *p, int w, int h)
{
    canvas c(w, h);
    c.px.assign(p, p + (size_t)w * h);
    return c;
}

// Stored pictures: VENDREL_UPDATE_GOLDEN=1 writes them anew.
void expect_golden(const canvas &c, const std::string &name)
{
    std::string path = std::string(VENDREL_SOURCE_DIR) + "/tests/host/osd/golden/" + name;
    std::vector<uint8_t> rgba((size_t)c.w * c.h * 4);
    for (size_t i = 0; i < c.px.size(); ++i) {
        uint32_t p = c.px[i];
        // The image library wants the bytes in the order R, G, B, A. Shifting gives that on any
        // byte order: 0x80FF0000 becomes FF 00 00 80.
        rgba[i * 4 + 0] = (uint8_t)(p >> 16);
        rgba[i * 4 + 1] = (uint8_t)(p >> 8);
        rgba[i * 4 + 2] = (uint8_t)p;
        rgba[i * 4 + 3] = (uint8_t)(p >> 24);
    }
    const char *update = std::getenv("VENDREL_UPDATE_GOLDEN");
    // An update run does not stop after writing; it goes on to load and compare, so a picture that
    // cannot be read back fails at once.
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(stbi_write_png(path.c_str(), c.w, c.h, 4, rgba.data(), c.w * 4));
    }
    int w = 0, h = 0, n = 0;
    // The last argument forces four channels, so the buffer has w * h * 4 bytes whatever the file
    // holds; n receives the file's own count.
    uint8_t *stored = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(stored, nullptr) << path;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // memcmp reads rgba.size() bytes from both sides and would run past the end of a smaller
    // stored picture.
    if (w == c.w && h == c.h) {
        EXPECT_EQ(0, std::memcmp(stored, rgba.data(), rgba.size())) << name << " differs from the stored picture";
    }
    stbi_image_free(stored);
}

// Compares the pixel lists but not the widths: a 2 x 8 and a 4 x 4 canvas with the same values
// would count as equal.
bool same_pixels(const canvas &a, const canvas &b) { return a.px == b.px; }

} // namespace

TEST(Canvas, PrimitivesClipAtEveryEdge)
{
    canvas c(16, 8);
    // Six pixels from -4 end before 2, so a 2 x 2 corner remains.
    canvas_fill_rect(c.data(), c.w, c.h, -4, -4, 6, 6, 1);         // top-left corner
    canvas_fill_rect(c.data(), c.w, c.h, 14, 6, INT_MAX, INT_MAX, 2); // no wrap past the far edge
    canvas_fill_rect(c.data(), c.w, c.h, INT_MIN, 3, INT_MAX, 1, 3);  // ends left of the canvas
    // The centre is the top-right pixel, so one quarter of the disc is visible. A pixel belongs to
    // it when dx * dx + dy * dy is at most 9.
    canvas_fill_disc(c.data(), c.w, c.h, 15, 0, 3, 4);
    EXPECT_EQ(c.at(0, 0), 1u);
    EXPECT_EQ(c.at(1, 1), 1u);
    EXPECT_EQ(c.at(2, 2), 0u);
    EXPECT_EQ(c.at(15, 7), 2u);
    EXPECT_EQ(c.at(14, 6), 2u);
    EXPECT_EQ(c.at(0, 3), 0u);
    EXPECT_EQ(c.at(15, 3), 4u) << "dx 0, dy 3 lies on the disc";
    EXPECT_EQ(c.at(12, 0), 4u);
    EXPECT_EQ(c.at(12, 1), 0u) << "3^2 + 1 > 3^2";

    canvas f(10, 10);
    // Colour 7, thickness 2: the frame grows inwards from its 8 x 8 box, covering columns and rows
    // 1-2 and 7-8 and leaving 3-6 clear.
    canvas_draw_frame(f.data(), f.w, f.h, 1, 1, 8, 8, 7, 2);
    EXPECT_EQ(f.at(1, 1), 7u);
    EXPECT_EQ(f.at(2, 5), 7u);
    EXPECT_EQ(f.at(3, 5), 0u);
    EXPECT_EQ(f.at(7, 5), 7u);
    EXPECT_EQ(f.at(5, 8), 7u);
    EXPECT_EQ(f.at(5, 6), 0u);
    canvas o(10, 10);
    // The edges fall on -1 and 10, just outside a canvas that runs from 0 to 9, so clipping must
    // drop the whole outline.
    canvas_draw_outline(o.data(), o.w, o.h, -1, -1, 12, 12, 5);
    EXPECT_EQ(o.at(0, 0), 0u) << "the outline lies outside";
}

TEST(Canvas, TextFoldsLowerCaseAndReplacesWhatItDoesNotKnow)
{
    canvas lower(8, 8), upper(8, 8), tilde(8, 8), question(8, 8);
    canvas_draw_text(lower.data(), 8, 8, 0, 0, "a", 9, 1);
    canvas_draw_text(upper.data(), 8, 8, 0, 0, "A", 9, 1);
    canvas_draw_text(tilde.data(), 8, 8, 0, 0, "~", 9, 1);
    canvas_draw_text(question.data(), 8, 8, 0, 0, "?", 9, 1);
    EXPECT_TRUE(same_pixels(lower, upper));
    EXPECT_TRUE(same_pixels(tilde, question));
    // No pixel check follows; the call just has to return when the text is null.
    canvas_draw_text(lower.data(), 8, 8, 0, 0, nullptr, 9, 1);

    // A scaled glyph: each set bit is a scale x scale block ("I" top row 0x1E).
    canvas big(32, 32);
    // The lowest bit is the leftmost column. 0x1E sets bits 1 to 4, and at scale 4 that covers x
    // from 4 to 19.
    canvas_draw_glyph(big.data(), 32, 32, 0, 0, 'I', 3, 4);
    EXPECT_EQ(big.at(0, 0), 0u);
    EXPECT_EQ(big.at(4, 0), 3u);
    EXPECT_EQ(big.at(19, 3), 3u);
    EXPECT_EQ(big.at(20, 0), 0u);
}

TEST(Canvas, BadgeIsARingAroundItsLetter)
{
    canvas c(24, 24);
    // The position is the badge's top-left corner: with radius 9 the centre is (11, 11), so the
    // ring touches row 2 at the top and column 2 at the left.
    canvas_draw_badge(c.data(), c.w, c.h, 2, 2, 'A', 0xFF00FF00u);
    EXPECT_EQ(c.at(11, 2), 0xFF00FF00u) << "radius 9, top";
    EXPECT_EQ(c.at(11, 3), 0xFF171B25u) << "inside the ring";
    EXPECT_EQ(c.at(2, 11), 0xFF00FF00u);
    EXPECT_EQ(c.at(9, 7), 0xFF00FF00u) << "'A' row 0 (0x0C) at x + 5 + 2";
    EXPECT_EQ(c.at(7, 7), 0xFF171B25u);
}

TEST(Canvas, BlitsScaleByNearestAndBlendByAlpha)
{
    const uint32_t src[4] = {0x00FFFFFFu, 0xFF112233u, 0x80FF0000u, 0xFF445566u};
    canvas c(4, 4, 0xFF0000FFu);
    // Doubling the size turns each source pixel into a 2 x 2 block, so every check below reads a
    // different one of the four.
    canvas_blit_scaled(c.data(), c.pitch(), c.w, c.h, src, 2, 2, 0, 0, 4, 4);
    EXPECT_EQ(c.at(0, 0), 0xFF0000FFu) << "alpha 0 is skipped";
    EXPECT_EQ(c.at(3, 1), 0xFF112233u) << "alpha 255 is copied";
    // (255*128 + 0*127)/255 = 128 red; (0*128 + 255*127)/255 = 127 blue.
    EXPECT_EQ(c.at(1, 3), 0xFF80007Fu);
    EXPECT_EQ(c.at(2, 2), 0xFF445566u);

    int x, y, w, h;
    // The height is the limit here: the picture keeps its size and is centred, (640 - 512) / 2 =
    // 64.
    ASSERT_TRUE(canvas_fit_rect(640, 448, 512, 448, &x, &y, &w, &h));
    EXPECT_EQ(x, 64);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 448);
    // Now the width is the limit: 224 * 300 / 256 = 262.5, cut to 262.
    ASSERT_TRUE(canvas_fit_rect(300, 600, 256, 224, &x, &y, &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 262);
    EXPECT_EQ(y, (600 - 262) / 2);
    // An area or picture with a zero side has no fitting rectangle, and the result says so.
    EXPECT_FALSE(canvas_fit_rect(0, 448, 512, 448, &x, &y, &w, &h));
    EXPECT_FALSE(canvas_fit_rect(640, 448, 512, 0, &x, &y, &w, &h));

    std::vector<uint32_t> picture(512 * 448, 0xFFABCDEFu);
    canvas wide(640, 448);
    // The bars beside the picture, columns 0-63 and 576-639, are not painted; they keep the zeros
    // the canvas began with.
    canvas_blit_fit(wide.data(), wide.pitch(), wide.w, wide.h, picture.data(), 512, 448);
    EXPECT_EQ(wide.at(63, 10), 0u);
    EXPECT_EQ(wide.at(64, 10), 0xFFABCDEFu);
    EXPECT_EQ(wide.at(575, 447), 0xFFABCDEFu);
    EXPECT_EQ(wide.at(576, 447), 0u);

    // A copy into a frame with a wider row pitch: nearest rows and columns.
    const uint32_t rows[2 * 2] = {1, 2, 3, 4};
    std::vector<uint32_t> frame(8 * 4, 9);
    // Pitches are in bytes: a frame row is 8 pixels long, of which 4 are canvas. Row 2, column 1
    // therefore comes from source row 1, column 0, the value 3.
    canvas_scale_copy(frame.data(), 8 * 4, 4, 4, rows, 2, 2, 2 * 4);
    EXPECT_EQ(frame[0], 1u);
    EXPECT_EQ(frame[2], 2u);
    EXPECT_EQ(frame[8 * 2 + 1], 3u);
    EXPECT_EQ(frame[8 * 3 + 3], 4u);
    EXPECT_EQ(frame[4], 9u) << "past the canvas width, the frame is untouched";
}

TEST_F(Osd, ToastsLastTheirTimeAndTwoSecondsByDefault)
{
    const uint32_t *p;
    int w, h;
    // With nothing to show, the call also sets the pointer to null and the size to 0, so a caller
    // never keeps stale values.
    EXPECT_EQ(osd_panel_get(&p, &w, &h), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(w, 0);
    osd_toast("", 100);
    osd_toast(nullptr, 100);
    EXPECT_EQ(osd_panel_get(&p, &w, &h), 0);

    osd_toast("Saved", 0);
    // A duration of 0 stands for 2000 ms, and the end is exclusive: visible at 1999, gone at 2000.
    g_now_ms += 1999;
    ASSERT_EQ(osd_panel_get(&p, &w, &h), 1);
    // Letters are 8 pixels at scale 2, with a margin of 4 on each side: 5 * 16 + 8 = 88 wide and
    // 16 + 8 = 24 high.
    EXPECT_EQ(w, 5 * 16 + 8);
    EXPECT_EQ(h, 24);
    g_now_ms += 1;
    EXPECT_EQ(osd_panel_get(&p, &w, &h), 0);
    EXPECT_STREQ(osd_toast_text(), "");

    std::string long_text(100, 'x');
    osd_toast(long_text.c_str(), 500);
    ASSERT_EQ(osd_panel_get(&p, &w, &h), 1);
    // Longer text is cut to 63 characters, which limits the panel to 63 * 16 + 8 = 1016 pixels.
    EXPECT_EQ(std::string(osd_toast_text()), std::string(63, 'x'));
    EXPECT_EQ(w, 1016);

    // A new toast replaces the current one at once. Nothing is queued, as the clock does not move
    // between these calls.
    osd_toast_slot_saved(4);
    EXPECT_STREQ(osd_toast_text(), "Slot 4 saved");
    osd_toast_slot_empty(2);
    EXPECT_STREQ(osd_toast_text(), "Slot 2 empty");
    osd_toast_slot_loaded(9);
    EXPECT_STREQ(osd_toast_text(), "Slot 9 loaded");
}

TEST_F(Osd, PanelGrowsWithTheToastAndShrinksBack)
{
    osd_set_fps_visible(1);
    osd_fps_tick();
    EXPECT_STREQ(osd_counter_text(), "0 FPS");
    const uint32_t *p;
    int w, h;
    ASSERT_EQ(osd_panel_get(&p, &w, &h), 1);
    EXPECT_EQ(h, 24);
    expect_golden(copy_of(p, w, h), "counter.png");
    EXPECT_EQ(p[0], 0xFF202020u);

    osd_toast("Audio: ~cubic~", 1000);
    ASSERT_EQ(osd_panel_get(&p, &w, &h), 1);
    // The second line adds 18 rows to the 24, and the width follows the longer of the two texts.
    EXPECT_EQ(h, 42);
    EXPECT_EQ(w, 14 * 16 + 8);
    canvas both = copy_of(p, w, h);
    expect_golden(both, "counter_toast.png");
    // The display draws "~" as itself: its top row (0x6E) at the toast's
    // seventh character, scale 2.
    int tilde_x = 4 + 7 * 16;
    // Row 22 is the top of the second line, 4 + 18. 0x6E has bit 1 set and bit 0 clear, so the
    // first two pixels stay background.
    EXPECT_EQ(both.at(tilde_x + 2, 22), 0xFFFFFFFFu);
    EXPECT_EQ(both.at(tilde_x + 0, 22), 0xFF202020u);

    g_now_ms += 1000;
    ASSERT_EQ(osd_panel_get(&p, &w, &h), 1);
    EXPECT_EQ(h, 24);
}

TEST_F(Osd, CounterTextFollowsFpsAndTurbo)
{
    EXPECT_STREQ(osd_counter_text(), "");
    osd_set_turbo(1);
    EXPECT_STREQ(osd_counter_text(), "TURBO");
    osd_toggle_fps();
    // Both parts are built from independent switches and joined with two spaces. When both are off
    // the text is empty, and the panel disappears with it.
    EXPECT_STREQ(osd_counter_text(), "0 FPS  TURBO");
    osd_set_turbo(0);
    EXPECT_STREQ(osd_counter_text(), "0 FPS");
    osd_toggle_fps();
    EXPECT_STREQ(osd_counter_text(), "");
    const uint32_t *p;
    int w, h;
    EXPECT_EQ(osd_panel_get(&p, &w, &h), 0);
}

TEST_F(Osd, FrameRateStartsAtZeroThenAveragesThenRunsAMean)
{
    osd_set_fps_visible(1);
    g_counter = 5000;
    // The first tick has no earlier reading to measure from. Taking the 5000 itself as a frame
    // time would give a false rate.
    osd_fps_tick();
    EXPECT_EQ(osd_fps_rate(), 0.0) << "no sample on the first frame";
    g_counter += 20; // 50 frames/s at 1 kHz
    osd_fps_tick();
    EXPECT_NEAR(osd_fps_rate(), 50.0, 1e-4);
    g_counter += 10; // 100 frames/s
    osd_fps_tick();
    // The mean is taken over rates, (50 + 100) / 2 = 75, not over time, where 2 frames in 30 ms
    // would give about 67.
    EXPECT_NEAR(osd_fps_rate(), 75.0, 1e-4) << "the average so far";
    EXPECT_STREQ(osd_counter_text(), "75 FPS");
    // Two ticks at the same counter value would mean a division by zero, so such a frame is left
    // out of the mean.
    osd_fps_tick(); // the counter did not move: no sample
    EXPECT_NEAR(osd_fps_rate(), 75.0, 1e-4);
    // 64 samples of 1000 / 25 = 40 fill the whole window and push out the 50 and the 100.
    for (int i = 0; i < 64; ++i) {
        g_counter += 25; // 40 frames/s
        osd_fps_tick();
    }
    EXPECT_NEAR(osd_fps_rate(), 40.0, 1e-3) << "once filled, the running mean of the last 64";

    // Switching it off and on again starts over.
    osd_set_fps_visible(0);
    // Old samples must be dropped, not just hidden, or the time spent switched off would count as
    // one very long frame.
    osd_set_fps_visible(1);
    osd_fps_tick();
    EXPECT_EQ(osd_fps_rate(), 0.0);
}

TEST_F(Osd, VolumeBarLevelsClampsAndClipsItsText)
{
    const uint32_t *p;
    int w, h;
    EXPECT_EQ(osd_volume_get(&p, &w, &h), 0);

    // The track has 128 rows for 100 percent, so 50 gives 64. Values outside 0 to 100 are clamped.
    struct row {
        int asked, shown_rows;
    } rows[] = {{0, 0}, {-5, 0}, {50, 64}, {100, 128}, {130, 128}};
    for (const row &r : rows) {
        osd_show_volume(r.asked);
        ASSERT_EQ(osd_volume_get(&p, &w, &h), 1);
        ASSERT_EQ(w, 60);
        ASSERT_EQ(h, 160);
        canvas c = copy_of(p, w, h);
        int white = 0;
        // Rows 4 to 131 are the track, and column 30 runs down its middle, clear of the marks at
        // its sides.
        for (int y = 4; y < 132; ++y)
            white += c.at(30, y) == 0xFFFFFFFFu;
        EXPECT_EQ(white, r.shown_rows) << r.asked;
        EXPECT_EQ(c.at(0, 0), 0xC0202020u);
        EXPECT_EQ(c.at(20, 36), 0xFFC0C0C0u);
        EXPECT_EQ(c.at(39, 101), 0xFFC0C0C0u);
        EXPECT_EQ(c.at(21, 50), 0xC0202020u);
    }
    // "100%" is 64 pixels wide from x = -2: its "1" (row 0 0x0C, columns 2-3)
    // lands at 2..5, and the "%" is cut two pixels before its end.
    canvas hundred = copy_of(p, w, h);
    expect_golden(hundred, "volume_100.png");
    EXPECT_EQ(hundred.at(2, 138), 0xFFFFFFFFu);
    EXPECT_EQ(hundred.at(1, 138), 0xC0202020u);

    osd_show_volume(0);
    osd_volume_get(&p, &w, &h);
    canvas zero = copy_of(p, w, h);
    expect_golden(zero, "volume_0.png");
    EXPECT_EQ(zero.at(30, 131), 0xFF505050u) << "an empty track";

    // The bar stays for 1500 ms after the last osd_show_volume, again with an exclusive end.
    g_now_ms += 1499;
    EXPECT_EQ(osd_volume_get(&p, &w, &h), 1);
    g_now_ms += 1;
    EXPECT_EQ(osd_volume_get(&p, &w, &h), 0);
}

TEST_F(Osd, ComposesScaledOntoThePictureAndTheSeparateLayer)
{
    osd_set_fps_visible(1);
    osd_show_volume(100);
    canvas pic(256, 224, 0xFF000000u);
    // The 2 divides the display's sizes and margins to suit a half-size picture. The final 0
    // selects an opaque picture: results keep alpha 0xFF.
    osd_compose(pic.data(), pic.pitch(), pic.w, pic.h, 2, 0);
    EXPECT_EQ(pic.at(2, 2), 0xFF202020u) << "the panel at (4/2, 4/2)";
    EXPECT_EQ(pic.at(1, 1), 0xFF000000u);
    // The bar: x = 256 - 30 - 2 = 224, y = (224 - 80) / 2 = 72, 30 x 80.
    EXPECT_EQ(pic.at(223, 100), 0xFF000000u);
    // 0xC0 translucent grey over black: (0x20 * 192) / 255 = 24.
    EXPECT_EQ(pic.at(224, 72), 0xFF181818u);
    // The last pixel of the bar: 224 + 30 - 1 = 253 and 72 + 80 - 1 = 151. One further in either
    // direction is still black.
    EXPECT_EQ(pic.at(253, 151), 0xFF181818u);
    EXPECT_EQ(pic.at(254, 151), 0xFF000000u);
    EXPECT_EQ(pic.at(253, 152), 0xFF000000u);

    canvas layer(256, 224, 0);
    // With the final 1 the target is a layer that is laid over the picture later, so the alpha has
    // to be combined too and not set to 0xFF.
    osd_compose(layer.data(), layer.pitch(), layer.w, layer.h, 2, 1);
    EXPECT_EQ(layer.at(2, 2), 0xFF202020u);
    // Alpha 0xC0 over a clear layer: 192 + 0; colour (0x20 * 192 + 0) / 255.
    EXPECT_EQ(layer.at(224, 72), 0xC0181818u);
    canvas half(256, 224, 0x80000000u);
    osd_compose(half.data(), half.pitch(), half.w, half.h, 2, 1);
    // The old alpha counts for the part the bar lets through: 128 * 63 / 255 is 31 in whole
    // numbers, so the result is 223.
    EXPECT_EQ(half.at(224, 72) >> 24, 192u + 128u * 63u / 255u);
}
