// The browser's 512 x 448 picture, checked by its key pixels and by its
// texts drawn again in place: the rows around the selection, the range
// text, thumbnails, "SAVED" and "NEW" boxes, file dates in local time (here
// UTC), the footer and the status line.
#include "tests/statemenu/statemenu_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr int W = STATEMENU_WIDTH, H = STATEMENU_HEIGHT;
constexpr uint32_t kGold = 0xFFFFD24Du;

// The checks are EXPECT because an ASSERT macro needs a function returning void. Call this only
// while the browser is open: a closed one hands back a null pointer, which at() would then read
// through.
const uint32_t *picture()
{
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(statemenu_picture(&px, &w, &h), 1);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    return px;
}

uint32_t at(const uint32_t *px, int x, int y) { return px[(size_t)y * W + x]; }

// The text's 8 x 8 cells as the canvas draws them over a known background.
::testing::AssertionResult text_at(const uint32_t *px, int x, int y, const char *text, uint32_t colour,
                                   uint32_t background, int scale = 1)
{
    // The expected text goes onto a canvas of the full size at the same x and y, so both pictures
    // are compared with the same coordinates.
    std::vector<uint32_t> expect((size_t)W * H, background);
    canvas_draw_text(expect.data(), W, H, x, y, text, colour, scale);
    // Each character is a square cell of 8 * scale: "SAVE STATES" at scale 2 covers 11 * 16 = 176
    // by 16 pixels.
    const int w = 8 * scale * (int)std::strlen(text), h = 8 * scale;
    // Background pixels inside the cells count too, so a wrong fill or the remains of an older
    // text fail as well. Columns past the right edge are skipped, but rows are not, so y + h must
    // stay within H.
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w && i < W; ++i)
            if (at(px, i, j) != expect[(size_t)j * W + i])
                return ::testing::AssertionFailure()
                       << "\"" << text << "\" differs at (" << i << ", " << j << "): " << std::hex << at(px, i, j)
                       << " instead of " << expect[(size_t)j * W + i];
    return ::testing::AssertionSuccess();
}

void set_mtime(const char *path, time_t when)
{
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    // A failing ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0) << path;
}

class PictureTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        const char *tz = std::getenv("TZ");
        // An unset TZ and an empty one mean different things, so TearDown needs to know which it
        // was.
        had_tz_ = tz != nullptr;
        if (tz)
            old_tz_ = tz;
        // The old value was copied into a string first, since setenv may invalidate the pointer
        // getenv returned.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        if (had_tz_)
            setenv("TZ", old_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        // Without this call the C library could keep using UTC for later tests in the same
        // process.
        tzset();
        BrowserTest::TearDown();
    }

private:
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(PictureTest, NothingWhileClosed)
{
    // Starts as a non-null pointer, and the sizes as 7, so the null and the zeros below can only
    // come from the call.
    const uint32_t *px = reinterpret_cast<const uint32_t *>(&px);
    int w = 7, h = 7;
    EXPECT_EQ(statemenu_picture(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(PictureTest, ThreeRowsFollowTheSelection)
{
    // The selection sits in the middle row except at the ends: the first row is selection - 1 held
    // to 0..10, so selection 5 shows entries 4 to 6 as "05-07".
    const struct {
        int selection;
        const char *range;
        int first;
    } cases[] = {{0, "01-03 / 13", 0}, {1, "01-03 / 13", 0}, {5, "05-07 / 13", 4}, {11, "11-13 / 13", 10},
                 {12, "11-13 / 13", 10}};
    open_browser();
    for (const auto &c : cases) {
        // The cases are in ascending order, so single steps forward lead from one to the next.
        while (statemenu_selection() != c.selection)
            statemenu_move(1);
        const uint32_t *px = picture();
        EXPECT_TRUE(text_at(px, 20, 42, c.range, 0xFF7F8796u, 0xFF0F1118u)) << "selection " << c.selection;
        for (int r = 0; r < 3; ++r) {
            const int entry = c.first + r, y0 = 112 * r;
            const bool selected = entry == c.selection;
            char label[16];
            // Labels count from one, so entry 4 reads "SLOT 05". For "QUICK" the extra argument is
            // ignored by snprintf.
            std::snprintf(label, sizeof label, entry == 12 ? "QUICK" : "SLOT %02d", entry + 1);
            const uint32_t fill = selected ? 0xFF2B2830u : 0xFF191D27u;
            EXPECT_TRUE(text_at(px, 32, y0 + 66, label, selected ? kGold : 0xFFE2E5EBu, fill)) << label;
            EXPECT_EQ(at(px, 20, y0 + 52), selected ? kGold : 0xFF303746u) << label;
            EXPECT_EQ(at(px, 60, y0 + 150), fill) << label;
        }
    }
}

TEST_F(PictureTest, GoldenPicture)
{
    // Entry 11 saved with a thumbnail, entry 10 with a damaged one (height
    // 111), the quick slot empty and selected, a failed load's status.
    struct tm when = {};
    // struct tm counts years from 1900 and months from 0, so month 2 is March.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 14;
    when.tm_hour = 15;
    when.tm_min = 9;
    when.tm_sec = 26;
    // timegm takes the fields as UTC, the zone set in SetUp, so the browser must show 15:09 again.
    const time_t stamp = timegm(&when);

    g_source_picture = test_picture();
    for (uint32_t &p : g_source_picture)
        p = 0x00800000u | (p & 0xFFFFu); // red 0x80, green x, blue y
    statemenu_set_frame_source(source);
    open_browser();
    statemenu_key('-', 0);
    statemenu_input(kX, 0);
    statemenu_key('=', 0);
    // The buttons are let go between the two kX calls, making the second a new press.
    statemenu_input(0, 1);
    statemenu_input(kX, 2);
    {
        // Opened for reading and writing, the file is not truncated: one byte ahead of the pixels
        // changes and the size stays valid.
        std::fstream f("saves/save10.sav.thumb", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.put((char)111);
    }
    // The times are set after both saves, because saving would stamp the files anew.
    set_mtime("saves/save10.sav", stamp);
    // A day and an hour later than the other file, so the two rows show different dates and hours:
    // 2026-03-15 16:09.
    set_mtime("saves/save11.sav", stamp + 86400 + 3600);
    statemenu_key('q', 0);
    statemenu_activate(0);
    statemenu_close();
    open_browser(); // the cache is read again on opening
    // The selection outlives closing and opening again.
    ASSERT_EQ(statemenu_selection(), 12);
    statemenu_activate(0);
    const uint32_t *px = picture();
    EXPECT_EQ(statemenu_thumb_present(10), 0);
    EXPECT_EQ(statemenu_thumb_present(11), 1);

    // Header.
    EXPECT_EQ(at(px, 0, 0), 0xFF171B25u);
    EXPECT_EQ(at(px, 511, 39), 0xFF171B25u);
    // The bar fills rows 0 to 39; row 40 is the first of the page background.
    EXPECT_EQ(at(px, 511, 40), 0xFF0F1118u);
    EXPECT_TRUE(text_at(px, 20, 12, "SAVE STATES", kGold, 0xFF171B25u, 2));
    EXPECT_TRUE(text_at(px, 384, 16, "SELECT+R MENU", 0xFFB8BDC8u, 0xFF171B25u));
    EXPECT_TRUE(text_at(px, 20, 42, "11-13 / 13", 0xFF7F8796u, 0xFF0F1118u));

    // Row 0, entry 10: a state without a usable thumbnail.
    EXPECT_EQ(at(px, 110, 57), 0xFF242A35u);
    EXPECT_EQ(at(px, 108, 55), 0xFF3A4352u);
    // The frame's last pixel: 108 + 116 - 1 = 223 and 55 + 100 - 1 = 154.
    EXPECT_EQ(at(px, 223, 154), 0xFF3A4352u);
    EXPECT_TRUE(text_at(px, 142, 98, "SAVED", 0xFF9AA3B2u, 0xFF242A35u));
    EXPECT_TRUE(text_at(px, 242, 94, "2026-03-14 15:09", 0xFFB2B8C2u, 0xFF191D27u));

    // Row 1, entry 11: its thumbnail at 116 x 100, the picture's pixels.
    for (int k : {1, 37, 98})
        for (int i : {1, 58, 114}) {
            // Two reductions are undone here: the thumbnail keeps every second picture pixel, and
            // drawing maps its 128 x 112 onto 116 x 100, rounding down. For i = 58 and k = 37, tx
            // is 64 and ty 41, so green is 128, blue 82 and the pixel 0xFF808052.
            const int tx = 128 * i / 116, ty = 112 * k / 100;
            const uint32_t expect = 0xFF800000u | (uint32_t)(2 * tx) << 8 | (uint32_t)(2 * ty);
            EXPECT_EQ(at(px, 108 + i, 112 + 55 + k), expect) << i << "," << k;
        }
    EXPECT_EQ(at(px, 108, 167), 0xFF3A4352u);
    EXPECT_TRUE(text_at(px, 242, 112 + 94, "2026-03-15 16:09", 0xFFB2B8C2u, 0xFF191D27u));
    EXPECT_TRUE(text_at(px, 32, 112 + 66, "SLOT 12", 0xFFE2E5EBu, 0xFF191D27u));

    // Row 2, the quick slot: selected, empty.
    EXPECT_EQ(at(px, 20, 276), kGold);
    EXPECT_EQ(at(px, 491, 381), kGold);
    // One row above the bottom edge is already fill, so the gold frame is one pixel thick there.
    EXPECT_EQ(at(px, 25, 380), 0xFF2B2830u);
    EXPECT_TRUE(text_at(px, 32, 224 + 66, "QUICK", kGold, 0xFF2B2830u));
    EXPECT_TRUE(text_at(px, 142, 224 + 98, "NEW", 0xFF707887u, 0xFF242A35u));
    EXPECT_TRUE(text_at(px, 242, 224 + 94, "NEW SLOT", 0xFFFFFFFFu, 0xFF2B2830u));
    EXPECT_TRUE(text_at(px, 420, 224 + 136, "SELECT", kGold, 0xFF2B2830u));

    // Footer.
    EXPECT_EQ(at(px, 0, 388), 0xFF171B25u);
    EXPECT_EQ(at(px, 511, 447), 0xFF171B25u);
    // The three button marks start 96 pixels apart, at 20, 116 and 212, and each label starts 24
    // pixels after its mark.
    EXPECT_EQ(at(px, 20 + 9, 398), 0xFF6BE06Bu);
    EXPECT_EQ(at(px, 116 + 9, 398), 0xFF5FA8FFu);
    EXPECT_EQ(at(px, 212 + 9, 398), 0xFFFF6B6Bu);
    EXPECT_TRUE(text_at(px, 44, 402, "LOAD", 0xFFE2E5EBu, 0xFF171B25u));
    EXPECT_TRUE(text_at(px, 140, 402, "SAVE", 0xFFE2E5EBu, 0xFF171B25u));
    EXPECT_TRUE(text_at(px, 236, 402, "BACK", 0xFFE2E5EBu, 0xFF171B25u));
    EXPECT_TRUE(text_at(px, 316, 402, "UP DOWN SLOT", 0xFF7F8796u, 0xFF171B25u));
    EXPECT_TRUE(text_at(px, 20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", 0xFFB8BDC8u,
                        0xFF171B25u));
    EXPECT_TRUE(text_at(px, 20, 436, "QUICK SLOT IS EMPTY", kGold, 0xFF171B25u));

    // A move by zero leaves the selection alone but still has to clear the message.
    statemenu_move(0);
    EXPECT_TRUE(text_at(picture(), 20, 436, "                   ", kGold, 0xFF171B25u)) << "a move clears the status";
}

} // namespace
