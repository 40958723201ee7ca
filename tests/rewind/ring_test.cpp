// The rewind ring: its settings and environment clamps, capture every few
// frames on a real machine, thumbnails, the filmstrip's opening, scrubbing,
// the commit that drops newer snapshots, and states that outgrow a slot.
#include "tests/rewind/rewind_support.h"

#include <cstring>

namespace {

// Drives a demo machine through captures, scrubs and commits, and compares the ring's reported
// status and slot contents with values worked out by hand. Tests that need a known ring free and
// configure it first, then run init, because the settings are read only at that point. Frames then
// go through loop_frame, which offers the picture before the capture so that a snapshot can take
// its thumbnail along. The ring is one global object, so several tests read or alter its slots and
// pending picture directly to set up cases the public calls cannot reach.
class RingTest : public RewindTest {
protected:
    static rewind_status status()
    {
        rewind_status s;
        snes_rewind_status(&s);
        return s;
    }

    // Runs frames until the ring holds n snapshots; each snapshot's WRAM
    // CRC, oldest first.
    static std::vector<uint32_t> fill(int n)
    {
        std::vector<uint32_t> crcs;
        testing::internal::CaptureStderr();
        while ((int)crcs.size() < n) {
            // A capture is noticed by a change in count plus write index. While the ring fills,
            // both rise; once it is full the count stands still but the index moves on or wraps,
            // as 7 to 0 at depth 8. A depth of two would hide one capture, with count going 1 to 2
            // as the index goes 1 to 0. The loop does not end if captures stop, so it suits only a
            // ring that is able to take them.
            const int before = status().count + status().write_index;
            loop_frame();
            if (status().count + status().write_index != before)
                crcs.push_back(wram_crc());
        }
        testing::internal::GetCapturedStderr();
        return crcs;
    }
};

TEST_F(RingTest, SettingsAndTheEnvironmentClamps)
{
    struct row {
        const char *what;
        // Environment values are applied after configure and win over it for depth and interval:
        // 500 over a configured 30 gives 240. An empty string leaves the configured value in
        // place. The on switch differs: the last row shows that "1" does not turn on a ring
        // configured off.
        std::vector<std::pair<const char *, const char *>> env;
        int configured_on, depth, interval;
        int enabled, want_depth, want_interval;
    } rows[] = {
        {"defaults", {}, 1, 0, 0, 1, 60, 6},
        {"configured", {}, 1, 30, 3, 1, 30, 3},
        {"depth 1", {{"VENDREL_REWIND_DEPTH", "1"}}, 1, 0, 0, 1, 4, 6},
        {"depth 500", {{"VENDREL_REWIND_DEPTH", "500"}}, 1, 30, 0, 1, 240, 6},
        {"empty depth", {{"VENDREL_REWIND_DEPTH", ""}}, 1, 30, 0, 1, 30, 6},
        {"interval 0", {{"VENDREL_REWIND_INTERVAL", "0"}}, 1, 0, 0, 1, 60, 1},
        {"interval 99", {{"VENDREL_REWIND_INTERVAL", "99"}}, 1, 0, 3, 1, 60, 60},
        {"rewind 0", {{"VENDREL_REWIND", "0"}}, 1, 0, 0, 0, 0, 0},
        {"rewind 00", {{"VENDREL_REWIND", "00"}}, 1, 0, 0, 0, 0, 0},
        {"rewind 1", {{"VENDREL_REWIND", "1"}}, 1, 0, 0, 1, 60, 6},
        {"rewind empty", {{"VENDREL_REWIND", ""}}, 1, 0, 0, 1, 60, 6},
        {"configured off", {{"VENDREL_REWIND", "1"}}, 0, 0, 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        rewind_clear_env();
        // Freeing lets init run again for this row, and the reset stores 60 and 6. A zero in the
        // row's configured columns keeps those, which is why the defaults row expects 60 every 6.
        rewind_reset();
        snes_rewind_configure(r.configured_on, r.depth, r.interval);
        for (const auto &kv : r.env)
            setenv(kv.first, kv.second, 1);
        const std::string printed = rewind_init_quietly();
        const rewind_status s = status();
        EXPECT_EQ(s.enabled, r.enabled) << r.what;
        EXPECT_EQ(s.initialised, 1) << r.what;
        // A disabled ring still counts as initialised but prints nothing. The zeros in its row's
        // depth and interval columns are fillers and are not compared.
        if (!r.enabled) {
            EXPECT_EQ(printed, "") << r.what;
            continue;
        }
        EXPECT_EQ(s.depth, r.want_depth) << r.what;
        EXPECT_EQ(s.interval, r.want_interval) << r.what;
        char line[128];
        // The history length assumes 60 frames a second: 30 snapshots every 3 frames span 90
        // frames, printed as 1.5s.
        std::snprintf(line, sizeof line, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n",
                      r.want_depth, r.want_interval, r.want_interval * r.want_depth / 60.0);
        EXPECT_EQ(printed, line) << r.what;
    }
    // Init runs once until the next free; configure takes effect then.
    rewind_clear_env();
    rewind_reset(60, 6);
    rewind_init_quietly();
    // The new settings are only stored here. The live ring keeps its depth of 60 until the free
    // below lets init pick up 8 and 2.
    snes_rewind_configure(1, 8, 2);
    EXPECT_EQ(rewind_init_quietly(), "");
    EXPECT_EQ(status().depth, 60);
    snes_rewind_free();
    EXPECT_EQ(rewind_init_quietly(), "[snes_rewind] 8 snapshots every 2 frames (0.3s of history)\n");
    // Zero and below keep what was stored; the switch is stored as 0 or 1.
    snes_rewind_configure(7, 0, -1);
    snes_rewind_free();
    rewind_init_quietly();
    EXPECT_EQ(status().depth, 8);
    EXPECT_EQ(status().interval, 2);
    EXPECT_EQ(status().enabled, 1);
}

TEST_F(RingTest, CapturesEveryIntervalWithAMeasuredSizeAndThumbnails)
{
    rewind_reset(8, 3);
    rewind_init_quietly();
    testing::internal::CaptureStderr();
    loop_frame();
    loop_frame();
    EXPECT_EQ(status().count, 0);
    EXPECT_EQ(status().state_size, 0u) << "nothing is measured before the first capture";
    loop_frame();
    const std::string printed = testing::internal::GetCapturedStderr();
    const rewind_status s = status();
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(s.write_index, 1);
    EXPECT_EQ(s.frame_counter, 0);
    // With no buffer the call only returns the size needed. No frame has run since the capture, so
    // the size and the bytes compared below belong to the same moment as the snapshot.
    const uint64_t size = savestate_serialize(nullptr, 0);
    EXPECT_EQ(s.state_size, size);
    // The slot gets an eighth plus 4096 bytes of headroom, so a measured 80000 bytes gives a
    // capacity of 94096. The printed megabytes are reckoned from the measured size without that
    // headroom.
    EXPECT_EQ(s.slot_capacity, size + size / 8 + 4096);
    char line[128];
    std::snprintf(line, sizeof line, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", (size_t)size,
                  8.0 * (double)size / 1048576.0);
    EXPECT_EQ(printed, line);

    // The slot holds exactly the state of that moment, and its thumbnail the
    // picture's nearest-neighbour sample with alpha forced on.
    const rewind_slot &slot = g_rewind.ring[0];
    ASSERT_TRUE(slot.valid);
    std::vector<uint8_t> now(size);
    ASSERT_EQ(savestate_serialize(now.data(), now.size()), size);
    ASSERT_EQ(slot.length, size);
    EXPECT_EQ(std::memcmp(slot.image, now.data(), size), 0);
    EXPECT_EQ(slot.capacity, size + size / 8 + 4096);
    ASSERT_TRUE(slot.has_thumbnail);
    // The 256x224 picture shrinks to 128x112, so thumbnail pixel (77, 55) comes from picture pixel
    // (154, 110).
    const uint32_t *pic = floor_game_pixels();
    for (int y : {0, 1, 55, 111})
        for (int x : {0, 1, 77, 127})
            EXPECT_EQ(slot.thumbnail[y * 128 + x], pic[(224 * y / 112) * 256 + (256 * x / 128)] | 0xFF000000u)
                << x << "," << y;

    // The ring wraps and the count stops at the depth.
    fill(10);
    EXPECT_EQ(status().count, 8);
    // One capture above and ten from fill make eleven, which leaves the write index at 11 % 8 = 3.
    EXPECT_EQ(status().write_index, (1 + 10) % 8);
}

TEST_F(RingTest, ThumbnailsOfWiderPicturesAndBadInputs)
{
    // An interval of 1 makes each frame a capturing one; on other frames the picture is not scaled
    // and the pending thumbnail would stay untouched.
    rewind_reset(4, 1);
    rewind_init_quietly();
    // Each pixel holds its own index with alpha clear, so a wrong sample position or a missing
    // alpha shows up in the value.
    std::vector<uint32_t> wide(400 * 239);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = (uint32_t)i & 0x00FFFFFFu;
    snes_rewind_capture_thumbnail(wide.data(), 400, 239);
    // The last thumbnail pixel samples row 239 * 111 / 112 = 236 and column 400 * 127 / 128 = 396,
    // both rounded down.
    EXPECT_EQ(g_rewind.pending[111 * 128 + 127], wide[(239 * 111 / 112) * 400 + 400 * 127 / 128] | 0xFF000000u);
    // Cleared by hand, so that a set flag after the next three calls could only come from one of
    // them.
    g_rewind.pending_filled = 0;
    snes_rewind_capture_thumbnail(nullptr, 256, 224);
    snes_rewind_capture_thumbnail(wide.data(), 0, 224);
    snes_rewind_capture_thumbnail(wide.data(), 256, -1);
    EXPECT_EQ(g_rewind.pending_filled, 0);
    // A capture without a picture leaves the slot without a thumbnail.
    testing::internal::CaptureStderr();
    floor_game_run(1, 0);
    snes_rewind_capture();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(status().count, 1);
    EXPECT_EQ(g_rewind.ring[0].has_thumbnail, 0);
}

// Only the frame whose capture takes a snapshot has its picture scaled: the
// others would be overwritten before any slot keeps them.
TEST_F(RingTest, ThumbnailIsScaledOnlyOnTheCapturingFrame)
{
    rewind_reset(8, 3);
    rewind_init_quietly();
    testing::internal::CaptureStderr();
    std::vector<uint32_t> pic(256 * 224);
    for (int frame = 0; frame < 6; ++frame) {
        std::fill(pic.begin(), pic.end(), 0x100u * (uint32_t)(frame + 1));
        // Zeroed before each call, so a value left by an earlier frame cannot pass for a fresh
        // scaling. The picture's colour changes each frame and is not zero.
        g_rewind.pending[0] = 0;
        snes_rewind_capture_thumbnail(pic.data(), 256, 224);
        const bool capturing = frame % 3 == 2;
        EXPECT_EQ(g_rewind.pending[0], capturing ? (pic[0] | 0xFF000000u) : 0u) << "frame " << frame;
        // The capture call is what advances the interval count; no machine frame is run here. With
        // an interval of 3, snapshots fall on frames 2 and 5.
        snes_rewind_capture();
        if (capturing) {
            // Adding 7 modulo 8 steps back one slot from the write index, to the snapshot just
            // taken.
            EXPECT_EQ(g_rewind.ring[(g_rewind.write_index + 7) % 8].thumbnail[0], pic[0] | 0xFF000000u);
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status().count, 2);
}

TEST_F(RingTest, OpensWithTwoSnapshotsAndScrubsWithinTheRing)
{
    rewind_reset(8, 2);
    rewind_init_quietly();
    EXPECT_EQ(snes_rewind_open_filmstrip(), 0) << "empty ring";
    fill(1);
    EXPECT_EQ(snes_rewind_open_filmstrip(), 0) << "one snapshot does not open";
    EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
    snes_rewind_scrub(-1);
    EXPECT_EQ(status().cursor, 0) << "scrubbing needs the filmstrip open";
    fill(3);
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    EXPECT_EQ(snes_rewind_filmstrip_open(), 1);
    // Negative steps go to older snapshots and stop at 3, the oldest of four. A step of 0 moves
    // towards the newest just as 1 does, taking the cursor from 2 to 1.
    const int pattern[] = {-1, -1, -1, -1, -1, 1, 0, 1, 1, 1};
    const int cursors[] = {1, 2, 3, 3, 3, 2, 1, 0, 0, 0};
    for (size_t i = 0; i < sizeof pattern / sizeof pattern[0]; ++i) {
        snes_rewind_scrub(pattern[i]);
        EXPECT_EQ(status().cursor, cursors[i]) << "step " << i;
    }
    // Positions count back from the newest snapshot. Four captures filled slots 0 to 3, so
    // position 0 is slot 3, and positions outside the held four give -1.
    EXPECT_EQ(snes_rewind_slot_of(0), 3);
    EXPECT_EQ(snes_rewind_slot_of(3), 0);
    EXPECT_EQ(snes_rewind_slot_of(4), -1);
    EXPECT_EQ(snes_rewind_slot_of(-1), -1);

    // While open, frames leave the ring and its picture alone.
    snes_rewind_scrub(-1);
    const rewind_status before = status();
    const uint32_t pending = g_rewind.pending[0];
    // Five frames at an interval of 2 would bring at least two captures if the open filmstrip did
    // not hold the ring still.
    for (int i = 0; i < 5; ++i) {
        floor_game_run(1, 1);
        std::vector<uint32_t> other(256 * 224, 0x123456);
        snes_rewind_capture_thumbnail(other.data(), 256, 224);
        snes_rewind_capture();
    }
    const rewind_status after = status();
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.write_index, before.write_index);
    EXPECT_EQ(after.frame_counter, before.frame_counter);
    EXPECT_EQ(g_rewind.pending[0], pending);

    snes_rewind_cancel();
    EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
    EXPECT_EQ(status().cursor, 0);
    EXPECT_EQ(status().count, 4);

    // Off or freed: nothing opens.
    snes_rewind_free();
    EXPECT_EQ(snes_rewind_open_filmstrip(), 0);
}

TEST_F(RingTest, CommitLoadsTheCursorAndDropsTheNewerSnapshots)
{
    // The cursors cover the newest snapshot, the one before it, one reached across the wrap, and
    // the oldest. The newest sits in slot 2, so cursor 3 lands in slot 5 and cursor 5 in slot 3.
    for (int c : {0, 1, 3, 5}) {
        SCOPED_TRACE("cursor " + std::to_string(c));
        rewind_reset(6, 2);
        rewind_init_quietly();
        const std::vector<uint32_t> crcs = fill(9); // wraps: write index 3, six held
        ASSERT_EQ(status().count, 6);
        ASSERT_EQ(status().write_index, 3);
        const uint32_t live = wram_crc();
        ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
        for (int i = 0; i < c; ++i)
            snes_rewind_scrub(-1);
        const int slot = snes_rewind_slot_of(c);
        const uint64_t epoch = snes_state_epoch();
        snes_rewind_step_back();
        EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
        EXPECT_EQ(wram_crc(), crcs[crcs.size() - 1 - (size_t)c]);
        // Fill stops on the frame that captured, so cursor 0 reloads the live state and is only
        // checked against zero. Older snapshots must differ from it.
        EXPECT_NE(wram_crc(), c ? live : 0u);
        EXPECT_EQ(snes_state_epoch(), epoch + 1) << "a load from the ring is a state load";
        const rewind_status s = status();
        EXPECT_EQ(s.count, 6 - c);
        EXPECT_EQ(s.cursor, 0);
        EXPECT_EQ(s.frame_counter, 0);
        EXPECT_EQ(snes_rewind_slot_of(0), slot) << "the loaded snapshot is the newest";

        // The next capture lands in the slot after it, two frames on.
        testing::internal::CaptureStderr();
        // The commit cleared the frame counter, so the first frame takes nothing and the second
        // captures. For cursor 3 that fills slot 0 after slot 5, and the count goes from 3 to 4.
        loop_frame();
        EXPECT_EQ(status().count, 6 - c);
        loop_frame();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status().count, c ? 7 - c : 6);
        EXPECT_EQ(snes_rewind_slot_of(0), (slot + 1) % 6);
        EXPECT_EQ(status().write_index, (slot + 2) % 6);
    }
}

TEST_F(RingTest, CommitWhenClosedOrRefusedChangesNothing)
{
    rewind_reset(8, 1);
    rewind_init_quietly();
    fill(4);
    const uint32_t live = wram_crc();
    const rewind_status before = status();
    snes_rewind_step_back(); // closed
    EXPECT_EQ(wram_crc(), live);

    // A damaged image is refused: the machine and the ring stay as they were.
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    snes_rewind_scrub(-1);
    snes_rewind_scrub(-1);
    rewind_slot &slot = g_rewind.ring[snes_rewind_slot_of(2)];
    // One flipped byte at the start of the image is enough for the load to be refused.
    slot.image[0] ^= 0xFF;
    // The whole machine state is kept before the commit, so the comparison afterwards would catch
    // a load that changed something and then gave up.
    const uint64_t n = savestate_serialize(nullptr, 0);
    std::vector<uint8_t> image(n);
    savestate_serialize(image.data(), n);
    testing::internal::CaptureStderr();
    snes_rewind_step_back();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[snes_rewind] snapshot 2 refused; staying put\n");
    std::vector<uint8_t> after(n);
    savestate_serialize(after.data(), n);
    EXPECT_TRUE(after == image);
    EXPECT_EQ(snes_rewind_filmstrip_open(), 0);
    EXPECT_EQ(status().count, before.count);
    EXPECT_EQ(status().write_index, before.write_index);

    // An invalid slot is skipped without a load.
    ASSERT_EQ(snes_rewind_open_filmstrip(), 1);
    snes_rewind_scrub(-1);
    // This is a different slot from the damaged one, and its image is intact: only the flag can
    // stop the load, which the unchanged epoch confirms.
    g_rewind.ring[snes_rewind_slot_of(1)].valid = 0;
    const uint64_t epoch = snes_state_epoch();
    snes_rewind_step_back();
    EXPECT_EQ(snes_state_epoch(), epoch);
    EXPECT_EQ(status().count, before.count);
}

// The title's extra state, padded by a size the test chooses.
size_t g_padding = 0;
game_info g_padded;

// Writes the game's own extra state, then g_padding zero bytes in pieces of at most 1 MiB. The
// total must agree with padded_size, so both work from the same g_padding.
void padded_save(state_stream *s)
{
    floor_game_info.save_state_extra(s);
    static uint8_t zeros[1 << 20];
    size_t left = g_padding;
    while (left > 0) {
        const size_t n = left < sizeof zeros ? left : sizeof zeros;
        s->transfer(s, zeros, n);
        left -= n;
    }
}

size_t padded_size() { return (floor_game_info.state_extra_size ? floor_game_info.state_extra_size() : 0) + g_padding; }

TEST_F(RingTest, AStateThatOutgrowsItsSlotStopsTheRingUntilOneFitsAgain)
{
    g_padded = floor_game_info;
    g_padded.save_state_extra = padded_save;
    g_padded.state_extra_size = padded_size;
    // Padding has to be zero at the first capture, since that is when the slot size is measured.
    g_padding = 0;
    snes_attach_game_info(&g_padded);
    rewind_reset(8, 1);
    rewind_init_quietly();
    fill(3);
    const rewind_status before = status();
    const int slot = before.write_index;

    // One eighth plus 4 KiB of headroom over the measured size: a state 4 KiB
    // bigger still fits, one a quarter bigger does not.
    g_padding = 4096;
    fill(1);
    EXPECT_EQ(status().count, before.count + 1);
    // A quarter more overflows the slot only if it exceeds the eighth plus 4096, which holds for
    // states above 32768 bytes. At 400000 bytes the headroom is 54096 and the padding 100000.
    g_padding = before.state_size / 4;
    // Plain frames are run here because fill would wait forever for a capture that cannot happen.
    for (int i = 0; i < 3; ++i)
        loop_frame();
    EXPECT_EQ(status().count, before.count + 1);
    EXPECT_EQ(status().write_index, slot + 1);
    EXPECT_EQ(snes_rewind_slot_valid(slot + 1), 0) << "the slot tried is marked invalid";
    EXPECT_EQ(snes_rewind_slot_valid(slot), 1);

    // The failed attempts left the write index in place, so the first state that fits goes into
    // the same slot and makes it valid.
    g_padding = 0;
    loop_frame();
    EXPECT_EQ(status().count, before.count + 2);
    EXPECT_EQ(status().write_index, slot + 2);
    EXPECT_EQ(snes_rewind_slot_valid(slot + 1), 1);
    snes_attach_game_info(&floor_game_info);
}

} // namespace
