// The filmstrip: its distance text, its picture (written as a PNG and
// checked by key pixels), the pad's press and auto-repeat rules, the keys,
// and the modal loop on scripted pumps.
#include "tests/rewind/rewind_support.h"
#include "tests/support/test_folders.h"

#include "host/osd/osd.h"

#include <cstring>
#include <filesystem>
#include <functional>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// Tests the rewind filmstrip from its parts up to the whole modal loop. The fixture fills the
// snapshot ring with thumbnails whose colour tells how far back each one is, so a pixel of the
// drawn strip identifies its snapshot. The pad and key tests then move the cursor with explicit
// times and check what a commit or a cancel leaves in the ring. The loop tests run
// rewind_filmstrip_loop on callbacks that read and record through g_script, which run_loop sets
// for the length of one run.
constexpr uint32_t kB = 1u << 0, kSelect = 1u << 2, kLeft = 1u << 6, kRight = 1u << 7, kA = 1u << 8;

class FilmstripTest : public RewindTest {
protected:
    // A ring of n snapshots whose thumbnails are solid colours: snapshot k
    // back (k = 0 newest) gets colour_of(k); every third has none.
    static void fill_with_colours(int depth, int interval, int n)
    {
        // The reset comes first, so that each call starts from an empty ring with its own depth
        // and interval; the window test calls this once per row.
        rewind_reset(depth, interval);
        rewind_init_quietly();
        testing::internal::CaptureStderr();
        std::vector<uint32_t> pic(256 * 224);
        for (int made = 0; made < n; ++made) {
            // One round plays interval frames and makes interval capture calls, of which the last
            // one takes the snapshot. With interval 6 that is five calls without a thumbnail and a
            // sixth with one.
            floor_game_run((uint32_t)interval, 0);
            std::fill(pic.begin(), pic.end(), colour_of(n - 1 - made));
            for (int i = 0; i < interval - 1; ++i)
                snes_rewind_capture();
            // As the game loop does: the picture of the frame that captures.
            snes_rewind_capture_thumbnail(pic.data(), 256, 224);
            snes_rewind_capture();
            // The capture has already moved write_index on, so the newest slot is the one before
            // it. Adding depth before the modulo keeps the index from going negative when
            // write_index is 0.
            if ((n - 1 - made) % 3 == 2)
                g_rewind.ring[(g_rewind.write_index + g_rewind.depth - 1) % g_rewind.depth].has_thumbnail = 0;
        }
        testing::internal::GetCapturedStderr();
        // Once n passes depth the ring overwrites its oldest snapshots, so the count stops at
        // depth.
        ASSERT_EQ(g_rewind.count, std::min(n, depth));
    }
    // Red grows by 9 per snapshot: 0x10 for the newest, 16 + 7 * 9 = 79 for seven back. It fits
    // its byte up to 26 back (250); the tests that compare colours go no further back than 9.
    static uint32_t colour_of(int back) { return 0xFF000000u | (uint32_t)(0x10 + back * 9) << 16 | 0x4080u; }

    static int cursor() { return g_rewind.cursor; }
};

TEST(FilmstripText, DistanceBackInTenthsCarried)
{
    // The distance is interval x cursor frames at 60 a second, rounded to the nearest tenth with
    // halves up: 3 frames are 0.05 s and give 0.1, 2 frames give 0.0. Rounding must carry into the
    // seconds: 58 frames are 0.97 s and read 1.0, not 0.10.
    struct row {
        int interval, cursor;
        const char *text;
    } rows[] = {
        {6, 0, "-0.0S"}, {6, 7, "-0.7S"}, {6, 10, "-1.0S"}, {1, 58, "-1.0S"}, {1, 5, "-0.1S"},
        {1, 3, "-0.1S"}, {1, 2, "-0.0S"}, {6, 59, "-5.9S"}, {60, 239, "-239.0S"}, {1, 119, "-2.0S"},
    };
    for (const row &r : rows) {
        char out[48];
        const int n = rewind_distance_text(out, sizeof out, r.interval, r.cursor);
        EXPECT_STREQ(out, r.text) << r.interval << " x " << r.cursor;
        EXPECT_EQ(n, (int)std::strlen(r.text));
    }
}

TEST_F(FilmstripTest, NothingIsDrawnWhileClosed)
{
    // The outputs start with values that are neither null nor 0, so the test sees that a closed
    // filmstrip clears them. The pointer is compared but not followed.
    const uint32_t *px = reinterpret_cast<const uint32_t *>(1);
    int w = 5, h = 5;
    EXPECT_EQ(snes_rewind_draw_filmstrip(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(FilmstripTest, GoldenPicture)
{
    // Ten snapshots six frames apart, cursor at 7: 42 frames, hence the "-0.7S" looked for below.
    fill_with_colours(12, 6, 10);
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    for (int i = 0; i < 7; ++i)
        snes_rewind_scrub(-1);
    ASSERT_EQ(cursor(), 7);
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(snes_rewind_draw_filmstrip(&px, &w, &h), 1);
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 176);

    // Written as a PNG and read back: the key pixels are checked in the file.
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    // The picture holds ARGB words while the PNG writer wants the bytes R, G, B, A in that order.
    // The at helper below packs them back into ARGB, so the expected values read like the
    // drawing's own.
    for (int i = 0; i < w * h; ++i) {
        rgba[4 * i + 0] = (uint8_t)(px[i] >> 16);
        rgba[4 * i + 1] = (uint8_t)(px[i] >> 8);
        rgba[4 * i + 2] = (uint8_t)px[i];
        rgba[4 * i + 3] = (uint8_t)(px[i] >> 24);
    }
    const std::filesystem::path dir = test_folders::in_build(std::filesystem::path("rewind") / test_folders::test_name());
    const std::string path = (dir / "filmstrip.png").string();
    ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4));
    int pw = 0, ph = 0, n = 0;
    unsigned char *png = stbi_load(path.c_str(), &pw, &ph, &n, 4);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(pw, 512);
    ASSERT_EQ(ph, 176);
    auto at = [&](int x, int y) {
        const unsigned char *p = png + ((size_t)y * pw + x) * 4;
        return (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    };

    EXPECT_EQ(at(0, 0), 0xE0101014u) << "background";
    EXPECT_EQ(at(511, 131), 0xE0101014u);
    // "REWIND" at (12, 10), scale 2: the R's upright is lit.
    uint32_t lit = 0;
    for (int y = 10; y < 26; ++y)
        for (int x = 12; x < 12 + 6 * 16; ++x)
            lit += at(x, y) == 0xFFFFD24Du;
    EXPECT_GT(lit, 200u);
    // "-0.7S" (5 characters) ends at 500: nothing of it before 420 or after 499.
    uint32_t first_x = 512, last_x = 0;
    for (int y = 10; y < 26; ++y)
        for (int x = 300; x < 512; ++x)
            if (at(x, y) == 0xFFE2E5EBu) {
                first_x = std::min<uint32_t>(first_x, x);
                last_x = std::max<uint32_t>(last_x, x);
            }
    // Five characters of 16 pixels take 80, so the text covers 420 to 499. The first lit pixel has
    // to fall in the first character's cell, 420 to 435, which leaves room for blank columns in
    // the glyph.
    EXPECT_GE(first_x, 420u);
    EXPECT_LT(first_x, 436u);
    EXPECT_LE(last_x, 499u);
    // Timeline: 10 snapshots, cursor 7: 488 - 7 * 488 / 9 = 109 lit columns.
    for (int y : {30, 33}) {
        EXPECT_EQ(at(12, y), 0xFFE0E0E0u);
        // 109 lit columns from 12 on end at column 120; column 121 is the first dark one.
        EXPECT_EQ(at(12 + 108, y), 0xFFE0E0E0u);
        EXPECT_EQ(at(12 + 109, y), 0xFF303030u);
        EXPECT_EQ(at(499, y), 0xFF303030u);
    }
    EXPECT_EQ(at(12, 29), 0xE0101014u);
    EXPECT_EQ(at(12, 34), 0xE0101014u);
    EXPECT_EQ(at(500, 31), 0xE0101014u);
    // Thumbnails: first = 7 - 3 = 4; position j shows snapshot 9 - j back.
    for (int j = 0; j < 6; ++j) {
        const int back = 9 - j;
        const int x = 78 * j + 12;
        // Snapshots 8 and 5 lost their thumbnail in the fill (8 % 3 and 5 % 3 are 2), so their
        // places show the plain placeholder colour.
        const uint32_t want = back % 3 == 2 ? 0xFF202028u : colour_of(back);
        // Both sample points lie one pixel inside the thumbnail, clear of the selected one's
        // border, which covers the thumbnail's outermost pixels.
        EXPECT_EQ(at(x + 1, 43), want) << "position " << j;
        EXPECT_EQ(at(x + 70, 103), want) << "position " << j;
        if (back == 7) {
            // Two pixels thick: the outer ring and the thumbnail's own edge.
            for (auto [ox, oy] : {std::pair{x - 1, 41}, {x, 42}, {x + 72, 105}, {x + 71, 104}})
                EXPECT_EQ(at(ox, oy), 0xFFFFFFFFu) << ox << "," << oy;
        } else {
            EXPECT_EQ(at(x - 1, 41), 0xFF404048u) << "position " << j;
            EXPECT_EQ(at(x + 72, 105), 0xFF404048u) << "position " << j;
            EXPECT_EQ(at(x, 42), want) << "one pixel thick";
            EXPECT_EQ(at(x + 71, 104), want) << "one pixel thick";
        }
    }
    // Hint bar with its badges and words.
    EXPECT_EQ(at(0, 132), 0xFF171B25u);
    EXPECT_EQ(at(511, 175), 0xFF171B25u);
    EXPECT_EQ(at(12 + 9, 145), 0xFF6BE06Bu) << "A badge's ring";
    EXPECT_EQ(at(120 + 9, 145), 0xFFFF6B6Bu) << "B badge's ring";
    // Only the number of text pixels is checked, so the words may change their shape but not
    // vanish.
    uint32_t words = 0;
    for (int y = 150; y < 158; ++y)
        for (int x = 36; x < 180; ++x)
            words += at(x, y) == 0xFFE2E5EBu;
    EXPECT_GT(words, 60u);
    stbi_image_free(png);
}

TEST_F(FilmstripTest, TheThumbnailWindowFollowsTheCursor)
{
    // The first snapshot shown is cursor - 3, held between 0 and count - 6. With 10 snapshots,
    // cursor 4 starts at 1, while cursor 9 would start at 6 and is held at 4. With fewer than six,
    // the pictures fill from the left and the remaining places stay background.
    struct row {
        int count, cursor;
        std::vector<int> shown; // snapshot back per position, -1 empty
    } rows[] = {
        {10, 0, {5, 4, 3, 2, 1, 0}},   {10, 3, {5, 4, 3, 2, 1, 0}}, {10, 4, {6, 5, 4, 3, 2, 1}},
        {10, 9, {9, 8, 7, 6, 5, 4}},   {6, 5, {5, 4, 3, 2, 1, 0}},  {4, 0, {3, 2, 1, 0, -1, -1}},
        {2, 1, {1, 0, -1, -1, -1, -1}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.count) + " snapshots, cursor " + std::to_string(r.cursor));
        fill_with_colours(12, 1, r.count);
        ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
        for (int i = 0; i < r.cursor; ++i)
            snes_rewind_scrub(-1);
        const uint32_t *px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(snes_rewind_draw_filmstrip(&px, &w, &h), 1);
        for (int j = 0; j < 6; ++j) {
            // Row 50, five pixels into the thumbnail, is inside any border. An empty place must
            // show the background there.
            const uint32_t got = px[50 * 512 + 78 * j + 17];
            const int back = r.shown[(size_t)j];
            const uint32_t want = back < 0 ? 0xE0101014u : back % 3 == 2 ? 0xFF202028u : colour_of(back);
            EXPECT_EQ(got, want) << "position " << j;
            if (back >= 0) {
                EXPECT_EQ(px[41 * 512 + 78 * j + 11], back == r.cursor ? 0xFFFFFFFFu : 0xFF404048u);
            }
        }
        // The bar: full at the newest snapshot, two pixels at the oldest.
        const int lit = std::max(2, 488 - r.cursor * 488 / (r.count - 1));
        EXPECT_EQ(px[31 * 512 + 12 + lit - 1], 0xFFE0E0E0u);
        // A full bar has no dark part: the column after it is already background.
        if (lit < 488) {
            EXPECT_EQ(px[31 * 512 + 12 + lit], 0xFF303030u);
        }
        // Cancelling closes the strip, so the next row fills the ring and opens it again from
        // cursor 0.
        snes_rewind_cancel();
    }
}

TEST_F(FilmstripTest, PadPressesAndAutoRepeat)
{
    // Thirty snapshots keep the cursor well away from the oldest one, so no step below is lost at
    // the end of the ring.
    fill_with_colours(40, 1, 30);
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    rewind_pad_state pad;
    // Buttons passed to begin count as already down. Without that, the Select and Left that were
    // held while opening would scrub on the first step.
    rewind_pad_begin(&pad, kSelect | kLeft); // held when it opened: no act
    rewind_pad_step(&pad, kSelect | kLeft, 0);
    EXPECT_EQ(cursor(), 0);
    // Held since the opening, Left repeats like a fresh hold.
    rewind_pad_step(&pad, kLeft, 349);
    EXPECT_EQ(cursor(), 0);
    rewind_pad_step(&pad, kLeft, 350);
    EXPECT_EQ(cursor(), 1);
    // Releasing Left ends this hold, so that the press at 1000 is a new one.
    rewind_pad_step(&pad, 0, 360);

    // A fresh Left scrubs at once, then at 350 ms and every 90 ms after.
    const struct {
        uint32_t buttons;
        uint64_t ms;
        int cursor;
    } steps[] = {
        {kLeft, 1000, 2},         {kLeft, 1100, 2},         {kLeft, 1349, 2}, {kLeft, 1350, 3},
        {kLeft, 1400, 3},         {kLeft, 1439, 3},         {kLeft, 1440, 4}, {kLeft, 1530, 5},
        {kLeft, 1700, 6},         {kLeft | kRight, 1800, 5}, // Right is new: one step forward
        {kLeft | kRight, 2500, 5}, // both held: no repeat
        {kLeft, 2510, 5},         {kLeft, 2859, 5},         {kLeft, 2860, 6}, // Left alone again: a new hold
        {kRight, 2870, 5},        {kRight, 3220, 4},        {kRight, 3310, 3}, {0, 3400, 3},
    };
    for (const auto &s : steps) {
        rewind_pad_step(&pad, s.buttons, s.ms);
        EXPECT_EQ(cursor(), s.cursor) << "at " << s.ms;
    }
    // B cancels; A commits.
    rewind_pad_step(&pad, kB, 3500);
    EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
    EXPECT_EQ(cursor(), 0);
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    // The pad state still has B down and the times of the old hold, so it starts afresh for the
    // reopened strip.
    rewind_pad_begin(&pad, 0);
    rewind_pad_step(&pad, kLeft, 0);
    rewind_pad_step(&pad, 0, 10);
    // The slot is noted before the commit, because the commit renumbers the snapshots: what was
    // one back becomes the newest.
    const int slot = snes_rewind_slot_of(1);
    const uint64_t epoch = snes_state_epoch();
    // Both buttons arrive in the same step. An epoch that rises by exactly one shows that a single
    // state was loaded.
    rewind_pad_step(&pad, kA | kB, 20);
    EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
    EXPECT_EQ(snes_state_epoch(), epoch + 1) << "A took the snapshot, B found nothing to cancel";
    EXPECT_EQ(snes_rewind_slot_of(0), slot);
}

TEST_F(FilmstripTest, Keys)
{
    fill_with_colours(8, 1, 6);
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    snes_rewind_filmstrip_key(REWIND_KEY_LEFT, 0);
    // A nonzero second argument scrubs just as 0 does, so two calls give cursor 2.
    snes_rewind_filmstrip_key(REWIND_KEY_LEFT, 1);
    EXPECT_EQ(cursor(), 2);
    snes_rewind_filmstrip_key(REWIND_KEY_RIGHT, 0);
    // A key the filmstrip has no use for leaves the cursor where it was.
    snes_rewind_filmstrip_key('a', 0);
    EXPECT_EQ(cursor(), 1);
    snes_rewind_filmstrip_key(REWIND_KEY_ESCAPE, 0);
    EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
    for (uint32_t key : {REWIND_KEY_RETURN, REWIND_KEY_SPACE}) {
        ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
        snes_rewind_filmstrip_key(REWIND_KEY_LEFT, 0);
        const int slot = snes_rewind_slot_of(1);
        // The count is read anew for each key, since each commit drops the snapshot newer than the
        // chosen one: 6 becomes 5, then 4.
        const int count = g_rewind.count;
        snes_rewind_filmstrip_key(key, 0);
        EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
        EXPECT_EQ(g_rewind.count, count - 1);
        EXPECT_EQ(snes_rewind_slot_of(0), slot);
    }
}

// ---- The modal loop on scripted pumps -------------------------------------------

using key_handler = void (*)(uint32_t, int);

// One run's input and its record. The callbacks are plain function pointers without a context
// argument, so they reach this through g_script. held_at_leave starts with all bits set, a value
// the scripts never pass, so a leave that was not called is noticed.
struct script {
    std::vector<uint32_t> pads; // pad 1 per read, the last one repeated
    std::function<void(int *, uint32_t, key_handler)> event;
    std::vector<std::string> calls;
    size_t reads = 0;
    uint64_t ms = 0;
    uint32_t pumps = 0;
    uint32_t held_at_leave = 0xFFFFFFFFu;
};
script *g_script;

// The script's event runs with the number of waits so far, which is the index of the current pump:
// 0 in the first one.
void ev_pump(int *running, key_handler keys)
{
    g_script->calls.push_back("events");
    if (g_script->event)
        g_script->event(running, g_script->pumps, keys);
}
void selftest(uint32_t pump) { g_script->calls.push_back("selftest " + std::to_string(pump)); }
uint32_t pad1()
{
    script &s = *g_script;
    // Past the end the last entry repeats, as a button that stays held. The test for an empty list
    // also keeps size() - 1 from wrapping around.
    const uint32_t v = s.pads.empty() ? 0 : s.pads[std::min(s.reads, s.pads.size() - 1)];
    s.reads++;
    return v;
}
uint64_t now() { return g_script->ms; }
// Whether the strip is open is recorded at the moment of the call, so the list shows in which pump
// it closed.
void frame() { g_script->calls.push_back(snes_rewind_filmstrip_open() ? "frame open" : "frame closed"); }
// Time passes only here, so the auto-repeat sees the same times on each run, however fast the
// machine is.
void wait(uint32_t ms)
{
    g_script->ms += ms;
    g_script->pumps++;
}
void enter() { g_script->calls.push_back("enter"); }
void leave(uint32_t held)
{
    g_script->calls.push_back("leave");
    g_script->held_at_leave = held;
}
void after_load() { g_script->calls.push_back("after load"); }

// The entries are matched by position, so their order has to follow the fields of rewind_loop_ops.
const rewind_loop_ops kOps = {ev_pump, selftest, pad1, now, frame, wait, enter, leave, after_load};

std::string run_loop(script &s, int *running, uint32_t *pumps)
{
    g_script = &s;
    testing::internal::CaptureStderr();
    *pumps = rewind_filmstrip_loop(&kOps, running);
    // The script belongs to the caller and may be gone after this call, so the pointer does not
    // outlive the run.
    g_script = nullptr;
    return testing::internal::GetCapturedStderr();
}

TEST_F(FilmstripTest, TheLoopScrubsAndCommitsFromThePad)
{
    fill_with_colours(20, 1, 12);
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    const int slot = snes_rewind_slot_of(2);
    script s;
    // Select+R3 opened it: Select is still held. Two Left presses, then A.
    s.pads = {kSelect, kSelect, kSelect | kLeft, kSelect, kLeft, 0, kA, kA};
    int running = 1;
    uint32_t pumps = 0;
    const std::string err = run_loop(s, &running, &pumps);
    EXPECT_EQ(pumps, 6u);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
    EXPECT_EQ(snes_rewind_slot_of(0), slot) << "two back was loaded and is the newest";
    // Loading the snapshot two back drops the two newer ones: 12 - 2.
    EXPECT_EQ(g_rewind.count, 10);
    EXPECT_EQ(s.held_at_leave, kA) << "A still held is masked from the game";
    std::vector<std::string> want = {"enter"};
    // The pump that commits still runs to its frame call, which by then finds the strip closed.
    for (int pump = 0; pump < 6; ++pump)
        for (const std::string &call : {std::string("events"), "selftest " + std::to_string(pump),
                                        std::string(pump < 5 ? "frame open" : "frame closed")})
            want.push_back(call);
    want.push_back("leave");
    want.push_back("after load");
    EXPECT_EQ(s.calls, want);
    // The search starts at the bracket, so whatever is printed in front of it is not compared.
    const size_t open = err.find("] rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; "
                                 "Left/Right scrub, A or Enter commits)\n");
    const size_t closed = err.find("] rewind filmstrip CLOSED after 6 pumps - guest resuming\n");
    EXPECT_NE(open, std::string::npos) << err;
    EXPECT_NE(closed, std::string::npos) << err;
    EXPECT_LT(open, closed);
}

TEST_F(FilmstripTest, TheLoopAnswersKeysAndAQuit)
{
    fill_with_colours(20, 1, 12);
    // Escape: cancelled, nothing loaded.
    {
        ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
        script s;
        s.event = [](int *, uint32_t pump, key_handler keys) {
            // The cursor is moved first, so that the Escape in pump 3 has something to undo: the
            // cursor must return to 0 and all 12 snapshots must remain.
            if (pump == 0)
                keys(REWIND_KEY_LEFT, 0);
            if (pump == 3)
                keys(REWIND_KEY_ESCAPE, 0);
        };
        const uint64_t epoch = snes_state_epoch();
        int running = 1;
        uint32_t pumps = 0;
        const std::string err = run_loop(s, &running, &pumps);
        EXPECT_EQ(pumps, 4u);
        EXPECT_EQ(snes_state_epoch(), epoch);
        EXPECT_EQ(g_rewind.count, 12);
        EXPECT_EQ(cursor(), 0);
        EXPECT_EQ(s.calls.back(), "after load") << "done whether or not a snapshot was loaded";
        EXPECT_NE(err.find("] rewind filmstrip CLOSED after 4 pumps - guest resuming\n"), std::string::npos) << err;
    }
    // A quit while open cancels and ends the loop before the pump's work.
    {
        ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
        script s;
        s.pads = {0, kLeft};
        s.event = [](int *running, uint32_t pump, key_handler) {
            // The quit arrives in the events of pump 2. Only pumps 0 and 1 are complete, hence the
            // count of 2.
            if (pump == 2)
                *running = 0;
        };
        int running = 1;
        uint32_t pumps = 0;
        const uint64_t epoch = snes_state_epoch();
        run_loop(s, &running, &pumps);
        EXPECT_EQ(pumps, 2u);
        EXPECT_EQ(running, 0);
        EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
        EXPECT_EQ(snes_state_epoch(), epoch);
        // The last three calls show that the self-test and the frame of the interrupted pump were
        // skipped, while leave and after_load still ran.
        const std::vector<std::string> tail(s.calls.end() - 3, s.calls.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"events", "leave", "after load"}));
    }
    // Enter commits the key-scrubbed snapshot.
    {
        ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
        const int slot = snes_rewind_slot_of(3);
        script s;
        s.event = [](int *, uint32_t pump, key_handler keys) {
            // Pumps 0 to 2 each step one back, the later two with the second argument set; Return
            // in pump 3 then commits the snapshot three back.
            if (pump < 3)
                keys(REWIND_KEY_LEFT, pump > 0);
            else
                keys(REWIND_KEY_RETURN, 0);
        };
        int running = 1;
        uint32_t pumps = 0;
        run_loop(s, &running, &pumps);
        EXPECT_EQ(pumps, 4u);
        EXPECT_EQ(snes_rewind_slot_of(0), slot);
        // The two blocks above cancelled and dropped nothing, so 12 snapshots were left and the
        // commit removes three.
        EXPECT_EQ(g_rewind.count, 9);
    }
}

} // namespace
