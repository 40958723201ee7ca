// The raster log: attribution of writes to lines, OAM snapshots, replay and
// the live restore after a draw.
#include <gtest/gtest.h>

#include <vector>

#include "tests/ppu/ppu_fixture.h"

namespace {

// Records register writes at chosen beam positions, then draws the field and looks at the
// registers or OAM each line would have been rendered with. A test places the beam with at(),
// writes through the ports, and usually closes the field with field_end() before draw() replays
// it. Drawing overwrites the live PPU state while it runs, and ppu_raster_draw_end puts it back,
// so values checked after draw() are live ones. The log is global; the base fixture clears the PPU
// first and the constructor then restarts the log from that state.
struct raster_ppu : test_ppu {
    raster_ppu()
    {
        ppu_raster_reset();
        ppu_raster_begin(get());
    }
    void at(int line, int h)
    {
        ppu_machine.line = static_cast<uint16_t>(line);
        ppu_machine.hclock = static_cast<uint16_t>(h);
    }
    void field_end() { ppu_raster_field_end(); }
    // The frame renderer's calling order; calls per_line(i) where line i
    // would be rendered.
    template <typename F> void draw(F per_line)
    {
        ppu_raster_draw_begin(get());
        ppu_raster_replay_to(get(), 261);
        for (int i = 1; i <= 224; i++) {
            ppu_raster_replay_to(get(), i - 1);
            per_line(i);
        }
        ppu_raster_draw_end(get());
    }
    std::vector<uint16_t> hofs_per_line()
    {
        std::vector<uint16_t> v(225);
        draw([&](int i) { v[i] = p->r.hofs[0]; });
        return v;
    }
};

} // namespace

TEST(PpuRaster, WritesBeforeH600CountForTheLineBefore)
{
    for (int h : {700, 100}) {
        raster_ppu p;
        p.at(100, h);
        p.w(0x210D, 5);
        p.w(0x210D, 0);
        p.at(225, 0);
        p.field_end();
        auto hofs = p.hofs_per_line();
        int first = h >= 600 ? 101 : 100;
        EXPECT_EQ(hofs[first - 1], 0) << h;
        EXPECT_EQ(hofs[first], 5) << h;
        EXPECT_EQ(hofs[224], 5);
        EXPECT_EQ(p->r.hofs[0], 5); // live value after the draw
    }
}

TEST(PpuRaster, LineKeysAndVblankLines)
{
    EXPECT_EQ(ppu_raster_line_key(0), 37);
    EXPECT_EQ(ppu_raster_line_key(224), 261);
    EXPECT_EQ(ppu_raster_line_key(225), 0);
    EXPECT_EQ(ppu_raster_line_key(261), 36);
    raster_ppu p;
    p.at(225, 10); // early in 225: still 225
    p.w(0x2100, 0x0F);
    p.at(0, 10); // early in 0: counts for 261
    p.w(0x2105, 0x01);
    const ppu_raster_field *f = ppu_raster_field_get(ppu_raster_recording_index());
    ASSERT_EQ(f->write_count, 2);
    EXPECT_EQ(f->writes[0].key, 0);
    EXPECT_EQ(f->writes[0].address, 0x2100);
    EXPECT_EQ(f->writes[1].key, 36);
    // Data ports and unlisted registers are not logged.
    p.w(0x2118, 1);
    p.w(0x2122, 1);
    p.w(0x2116, 1);
    EXPECT_EQ(f->write_count, 2);
}

TEST(PpuRaster, FirstFrameDrawsTheRecordingFieldItself)
{
    raster_ppu p;
    p.at(50, 800);
    p.w(0x2105, 0x03);
    // No field end yet: the drawn field is the one still recording.
    std::vector<uint8_t> mode(225);
    p.draw([&](int i) { mode[i] = p->r.bgmode; });
    EXPECT_EQ(mode[50], 0);
    EXPECT_EQ(mode[51], 3);
}

TEST(PpuRaster, HdmaenIsHeldAndHandedOutOnce)
{
    raster_ppu p;
    ppu_raster_log_write(0x420C, 230, 0x01);
    ppu_raster_log_write(0x420C, 240, 0x03);
    ppu_raster_log_write(0x420C, 10, 0x07);
    p.at(225, 0);
    p.field_end();
    ppu_raster_draw_begin(p.get());
    uint8_t v = 0;
    EXPECT_EQ(ppu_raster_take_hdmaen(&v), 0);
    // Passes both blank writes, 0x01 at 230 and 0x03 at 240; only the later value is held, and
    // taking it empties the slot.
    ppu_raster_replay_to(p.get(), 261);
    EXPECT_EQ(ppu_raster_take_hdmaen(&v), 1);
    EXPECT_EQ(v, 0x03);
    EXPECT_EQ(ppu_raster_take_hdmaen(&v), 0);
    ppu_raster_replay_to(p.get(), 9);
    EXPECT_EQ(ppu_raster_take_hdmaen(&v), 0);
    ppu_raster_replay_to(p.get(), 10);
    EXPECT_EQ(ppu_raster_take_hdmaen(&v), 1);
    EXPECT_EQ(v, 0x07);
    ppu_raster_draw_end(p.get());
    // $420C never reached the register file.
    EXPECT_EQ(p->r.inidisp, 0);
}

TEST(PpuRaster, ReplayReproducesTheRegisterState)
{
    raster_ppu p;
    const struct {
        int line, h;
        unsigned addr;
        uint8_t v;
    } writes[] = {
        {230, 700, 0x2100, 0x8F}, {240, 700, 0x2105, 0x09}, {250, 50, 0x2107, 0x7C},
        {0, 900, 0x2100, 0x0F},   {20, 900, 0x210D, 0x34},  {20, 900, 0x210D, 0x01},
        {60, 100, 0x211B, 0x00},  {60, 100, 0x211B, 0x01},  {90, 900, 0x2132, 0xE4},
        {120, 700, 0x212C, 0x13}, {200, 700, 0x2131, 0x41}, {224, 1300, 0x2126, 0x40},
    };
    for (auto &w : writes) {
        p.at(w.line, w.h);
        p.w(w.addr, w.v);
    }
    ppu_regs at_end = p->r;
    p.at(225, 0);
    p.field_end();
    // The next field starts: its writes are the live state's future.
    p.at(230, 700);
    p.w(0x2106, 0x11);
    ppu_regs live = p->r;
    ppu_regs last_line{};
    p.draw([&](int i) {
        if (i == 224) {
            ppu_raster_replay_to(p.get(), 224); // what the field ended with
            last_line = p->r;
        }
    });
    EXPECT_EQ(std::memcmp(&last_line, &at_end, sizeof at_end), 0);
    // The $2106 write belongs to the next field, so it must be absent during the draw and present
    // again afterwards.
    EXPECT_EQ(std::memcmp(&p->r, &live, sizeof live), 0);
}

TEST(PpuRaster, UnloggedChangeKeepsItsLiveValue)
{
    raster_ppu p;
    p.at(10, 700);
    p.w(0x212C, 0x01);
    p.at(225, 0);
    p.field_end();
    // A change nothing logged: write made while logging is suppressed.
    ppu_log_suppress = 1;
    // This reaches the live register but leaves no log entry, so replay cannot rebuild it; only
    // the restore after the draw can bring 0x3F back.
    p.w(0x2131, 0x3F);
    ppu_log_suppress = 0;
    std::vector<uint8_t> cgadsub(225);
    p.draw([&](int i) { cgadsub[i] = p->r.cgadsub; });
    EXPECT_EQ(cgadsub[100], 0); // the drawn field's baseline
    EXPECT_EQ(p->r.cgadsub, 0x3F);
    EXPECT_EQ(p->r.tm, 0x01);
}

TEST(PpuRaster, OamSnapshotsFollowTheLinesThatRewroteOam)
{
    raster_ppu p;
    auto set_sprite0_x = [&](uint8_t x) {
        p.w(0x2102, 0);
        p.w(0x2103, 0);
        p.w(0x2104, x);
        p.w(0x2104, 0);
    };
    p.at(230, 700);
    set_sprite0_x(1); // vertical blank: part of the baseline
    p.at(225, 0);
    p.field_end();
    p.at(10, 700);
    set_sprite0_x(2);
    p.at(50, 700);
    set_sprite0_x(3);
    p.at(225, 0);
    p.field_end();
    // Two fields alternate, so flipping the index of the recording one gives the field just
    // finished.
    const ppu_raster_field *f = ppu_raster_field_get(ppu_raster_recording_index() ^ 1);
    // Each call wrote $2104 twice, yet a line gets one snapshot.
    ASSERT_EQ(f->snapshot_count, 2);
    std::vector<int> x(225);
    p.draw([&](int i) { x[i] = p->oam[0] & 0xFF; });
    for (int i = 1; i <= 10; i++)
        EXPECT_EQ(x[i], 1) << i;
    for (int i = 11; i <= 50; i++)
        EXPECT_EQ(x[i], 2) << i;
    for (int i = 51; i <= 224; i++)
        EXPECT_EQ(x[i], 3) << i;
    EXPECT_EQ(p->oam[0] & 0xFF, 3);
}

TEST(PpuRaster, OverflowKeepsTheFirstWritesAndLastSnapshotFollows)
{
    raster_ppu p;
    p.at(100, 700);
    for (int i = 0; i < PPU_RASTER_MAX_WRITES + 10; i++)
        p.w(0x2100, static_cast<uint8_t>(i));
    // Points at the field still recording, so the snapshot checks below see the later $2104 writes
    // through it.
    const ppu_raster_field *f = ppu_raster_field_get(ppu_raster_recording_index());
    EXPECT_EQ(f->write_count, PPU_RASTER_MAX_WRITES);
    EXPECT_EQ(f->overflow_count, 10);
    for (int line = 1; line <= 10; line++) {
        p.at(line, 700);
        p.w(0x2104, 0);
    }
    EXPECT_EQ(f->snapshot_count, 8);
    EXPECT_EQ(f->snapshot_overflow, 2);
    EXPECT_EQ(f->snapshots[7].key, ppu_raster_line_key(10));
}
