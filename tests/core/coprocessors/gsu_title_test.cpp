// What a title may set up around the GSU: PC hooks with redirects, the GO
// log of jobs, the shadow run of a job on a copy and the widescreen replay
// into a wider pixel buffer; and what a reset keeps of them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/coprocessors/gsu/gsu.h"
#include "tests/core/coprocessors/support/gsu_encoder.h"

namespace {

constexpr uint32_t kRomSize = 1u << 20;
constexpr uint32_t kRamSize = 1u << 16;

class GsuTitleTest : public ::testing::Test {
protected:
    std::vector<uint8_t> rom = std::vector<uint8_t>(kRomSize);
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);
    gsu_state g{};

    void SetUp() override { gsu_init(&g, rom.data(), kRomSize, ram.data(), kRamSize); }
    void TearDown() override { std::free(g.hooks); }

    void load(const gsu_encoder &a) { std::memcpy(&rom[a.origin() & 0x7FFF], a.bytes.data(), a.bytes.size()); }
    void go(uint16_t pc)
    {
        gsu_write_reg(&g, 0x301E, (uint8_t)pc);
        gsu_write_reg(&g, 0x301F, (uint8_t)(pc >> 8));
    }
    void run_for(uint64_t clocks) { gsu_run_to(&g, g.anchor + clocks); }
};

TEST_F(GsuTitleTest, GoLogEntries)
{
    gsu_encoder a;
    a.inc(1).inc(1).stop().nop();
    load(a);
    gsu_run_to(&g, 1000);
    const uint32_t before = gsu_go_log_count();
    go(0x8000);
    EXPECT_EQ(gsu_go_log_count(), before + 1);
    gsu_go_log_entry e[2];
    ASSERT_EQ(gsu_copy_go_log(e, 1), 1u);
    EXPECT_EQ(e[0].start, 1000u);
    EXPECT_EQ(e[0].stop, 0u);
    EXPECT_EQ(e[0].pc, 0x008000u);
    run_for(10000);
    ASSERT_EQ(gsu_copy_go_log(e, 1), 1u);
    EXPECT_GT(e[0].stop, 1000u);
    EXPECT_LT(e[0].stop, 1000u + 200);

    // Stopped by the CPU clearing GO: the stop time stays 0.
    g.pbr = 0;
    a.bytes = {0x05, 0xFE, 0x01}; // BRA to itself
    load(a);
    go(0x8000);
    run_for(500);
    gsu_write_reg(&g, 0x3030, 0x00);
    run_for(500);
    ASSERT_EQ(gsu_copy_go_log(e, 1), 1u);
    EXPECT_EQ(e[0].stop, 0u);

    EXPECT_EQ(gsu_copy_go_log(e, -3), 0u);
    EXPECT_EQ(gsu_copy_go_log(e, 0), 0u);
}

TEST_F(GsuTitleTest, GoLogKeepsTheNewestInStartOrder)
{
    for (uint32_t i = 0; i < 5000; ++i) {
        g.anchor = 100000 + i;
        g.sfr = 0;
        gsu_write_reg(&g, 0x301E, (uint8_t)i);
        gsu_write_reg(&g, 0x301F, (uint8_t)(0x80 | (i >> 8 & 0x7F)));
    }
    gsu_go_log_entry e[10];
    ASSERT_EQ(gsu_copy_go_log(e, 10), 10u);
    for (uint32_t j = 0; j < 10; ++j) {
        EXPECT_EQ(e[j].start, 100000u + 4990 + j);
        EXPECT_EQ(e[j].pc, (uint32_t)(((4990 + j) & 0xFF) | (0x80 | ((4990 + j) >> 8 & 0x7F)) << 8));
    }
    std::vector<gsu_go_log_entry> all(5000);
    EXPECT_EQ(gsu_copy_go_log(all.data(), 5000), (size_t)GSU_GO_LOG_SIZE);
}

struct hook_log {
    int plain = 0, redirecting = 0, after = 0;
};

TEST_F(GsuTitleTest, HooksAndRedirects)
{
    gsu_encoder a;
    a.inc(1).inc(2).stop().nop();                        // $8000-$8003
    while (a.here() < 0x8010)
        a.nop();
    a.inc(3).stop().nop(); // $8010
    load(a);
    hook_log log;
    ASSERT_TRUE(gsu_add_pc_hook(&g, 0x008000, [](gsu_state *, uint32_t, void *u) { ++static_cast<hook_log *>(u)->plain; }, &log));
    ASSERT_TRUE(gsu_add_pc_hook(&g, 0x008001,
                                [](gsu_state *s, uint32_t pc, void *u) {
                                    EXPECT_EQ(pc, 0x008001u);
                                    ++static_cast<hook_log *>(u)->redirecting;
                                    s->redirect = 1;
                                    s->redirect_pc = 0x8010;
                                },
                                &log));
    ASSERT_TRUE(gsu_add_pc_hook(&g, 0x008010, [](gsu_state *, uint32_t, void *u) { ++static_cast<hook_log *>(u)->after; }, &log));
    go(0x8000);
    run_for(10000);
    EXPECT_EQ(g.sfr & GSU_SFR_GO, 0);
    EXPECT_EQ(log.plain, 1);
    EXPECT_EQ(g.r[1].value, 1); // the plain hook let its instruction run
    EXPECT_EQ(log.redirecting, 1);
    EXPECT_EQ(g.r[2].value, 0); // replaced
    EXPECT_EQ(log.after, 1);    // reached through the redirect: fires the step after
    EXPECT_EQ(g.r[3].value, 1);
    EXPECT_EQ(g.redirect, 0);
}

struct shadow_seen {
    int done_calls = 0;
    gsu_state *stopped = nullptr;
    uint16_t r1 = 0;
    uint8_t answer = 1;
};

// A job that adds 1 to RAM word $10 into word $20: the start callback gives
// the copy other input, so its result differs from the live job's.
TEST_F(GsuTitleTest, ShadowRunCopiesTheJobAndReportsIt)
{
    gsu_encoder a;
    a.lm(1, 0x0010).inc(1).sm(1, 0x0020).stop().nop();
    load(a);
    std::vector<uint8_t> shadow_ram(kRamSize);
    auto *sh = new gsu_shadow{};
    shadow_seen seen;
    sh->ram = shadow_ram.data();
    sh->entry_bank = 0;
    sh->entry_pc = 0x8000;
    sh->user = &seen;
    sh->start = [](void *u, gsu_state *live, uint8_t *copy) -> uint8_t {
        EXPECT_EQ(live->r[15].value, 0x8000);
        copy[0x10] = 7;
        return static_cast<shadow_seen *>(u)->answer;
    };
    sh->done = [](void *u, gsu_state *stopped) {
        auto *s = static_cast<shadow_seen *>(u);
        ++s->done_calls;
        s->stopped = stopped;
        s->r1 = stopped ? stopped->r[1].value : 0;
    };
    g.shadow = sh;
    g.job_mode = 2;
    ram[0x10] = 3;
    go(0x8000);
    run_for(10000);
    EXPECT_EQ(ram[0x20], 4);
    EXPECT_EQ(ram[0x10], 3);
    EXPECT_EQ(seen.done_calls, 1);
    EXPECT_EQ(seen.stopped, &sh->state);
    EXPECT_EQ(seen.r1, 8);
    EXPECT_EQ(shadow_ram[0x20], 8);
    EXPECT_EQ(sh->state.shadow, nullptr);

    // A start callback answering 0: no shadow run.
    seen.answer = 0;
    go(0x8000);
    run_for(10000);
    EXPECT_EQ(seen.done_calls, 1);
    // Another entry point: no copy at all.
    seen.answer = 1;
    a.bytes = {0x01, 0x00, 0x01};
    std::memcpy(&rom[0x100], a.bytes.data(), a.bytes.size());
    go(0x8100);
    run_for(10000);
    EXPECT_EQ(seen.done_calls, 1);
    // Reset keeps the shadow record but clears its watch byte.
    sh->watch = 1;
    gsu_reset(&g);
    EXPECT_EQ(g.shadow, sh);
    EXPECT_EQ(g.job_mode, 2u);
    EXPECT_EQ(sh->watch, 0);
    delete sh;
}

// Jobs that never stop are given up after 20,000,000 steps: the shadow's
// completion callback gets null, the replay prints its message.
TEST_F(GsuTitleTest, RunsThatNeverStopAreAbandoned)
{
    rom[0x100] = 0x05; // $8100: BRA to itself, then a NOP in the delay slot
    rom[0x101] = 0xFE;
    rom[0x102] = 0x01;
    rom[0x000] = 0x00; // $8000: STOP (the live job's)
    rom[0x001] = 0x01;

    auto *sh = new gsu_shadow{};
    std::vector<uint8_t> shadow_ram(kRamSize);
    shadow_seen seen;
    sh->ram = shadow_ram.data();
    sh->entry_pc = 0x8000;
    sh->user = &seen;
    sh->start = [](void *, gsu_state *, uint8_t *) -> uint8_t { return 1; };
    sh->done = [](void *u, gsu_state *stopped) {
        ++static_cast<shadow_seen *>(u)->done_calls;
        static_cast<shadow_seen *>(u)->stopped = stopped;
    };
    g.shadow = sh;
    g.job_mode = 2;
    go(0x8000);
    sh->state.r[15].value = 0x8100; // the copy loops forever
    run_for(1000);
    EXPECT_EQ(seen.done_calls, 1);
    EXPECT_EQ(seen.stopped, nullptr);
    g.shadow = nullptr;
    delete sh;

    // The replay's copy of the job loops forever as well.
    std::vector<uint8_t> wide(GSU_WIDE_BYTES), save_ram(kRamSize);
    gsu_state *saved = new gsu_state();
    g.job_mode = 1;
    g.margin = 16;
    g.rows = 4;
    g.entry_pc = 0x8000;
    g.left_offset = 0x10;
    g.right_offset = 0x12;
    ram[0x12] = 100;
    g.wide_pixels = wide.data();
    g.save_state = saved;
    g.save_ram = save_ram.data();
    go(0x8000);
    ASSERT_EQ(g.replay_armed, 1);
    saved->r[15].value = 0x8100;
    testing::internal::CaptureStderr();
    run_for(1000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[superfx] widescreen replay exceeded guard\n");
    EXPECT_EQ(g.replay_result, 0);
    delete saved;
}

// The job: plot colour 5 along line 2 from the left-limit word to the
// right-limit word.
class GsuReplayTest : public GsuTitleTest {
protected:
    std::vector<uint8_t> wide = std::vector<uint8_t>(GSU_WIDE_BYTES, 0xEE);
    std::vector<uint8_t> coverage = std::vector<uint8_t>(GSU_WIDE_BYTES, 0xEE);
    std::vector<uint8_t> save_ram = std::vector<uint8_t>(kRamSize);
    gsu_state *saved = new gsu_state();

    void SetUp() override
    {
        GsuTitleTest::SetUp();
        gsu_encoder a;
        a.lm(1, 0x0100).lm(3, 0x0102).ibt(2, 2).ibt(0, 5).color().label("top");
        a.plot().from(3).cmp(1).branch(8, "top").nop(); // BCS: while right >= R1
        a.stop().nop();
        load(a);
        gsu_write_reg(&g, 0x303A, 0x01); // 4 bpp
    }
    void TearDown() override
    {
        delete saved;
        GsuTitleTest::TearDown();
    }

    void configure(uint16_t margin, uint16_t left, uint16_t right, uint8_t rows)
    {
        g.job_mode = 1;
        g.margin = margin;
        g.rows = rows;
        g.entry_bank = 0;
        g.entry_pc = 0x8000;
        g.left_offset = 0x100;
        g.right_offset = 0x102;
        g.wide_pixels = wide.data();
        g.wide_coverage = coverage.data();
        g.save_state = saved;
        g.save_ram = save_ram.data();
        ram[0x100] = (uint8_t)left;
        ram[0x101] = (uint8_t)(left >> 8);
        ram[0x102] = (uint8_t)right;
        ram[0x103] = (uint8_t)(right >> 8);
    }
};

TEST_F(GsuReplayTest, ReplaysTheJobIntoTheWideBuffer)
{
    // A pixel of the picture before the job: (10, 5) in colour 9, 4 bpp
    // character 0 (x / 8 = 1 column of 16 rows: character 16).
    const uint32_t ch = 5 / 8 + (10 / 8) * 16;
    const uint32_t row = ch * 32 + (5 % 8) * 2;
    ram[row + 0] |= 0x20; // plane 0 (bit 7 - 10 % 8)
    ram[row + 17] |= 0x20; // plane 3
    configure(32, 0, 255, 8);
    go(0x8000);
    EXPECT_EQ(g.replay_armed, 1);
    EXPECT_EQ(g.wide_stride, 320);
    run_for(400000);
    EXPECT_EQ(g.sfr & GSU_SFR_GO, 0);
    EXPECT_EQ(g.replay_result, 1);
    EXPECT_EQ(g.replay_pending, 0);

    const uint32_t stride = 320;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < stride; ++x) {
            uint8_t want = 0, cover = 0;
            if (y == 2 && x >= 32) {
                want = 5;
                cover = 1;
            } else if (y == 5 && x == 10 + 32) {
                want = 9;
            }
            ASSERT_EQ(wide[y * stride + x], want) << x << "," << y;
            ASSERT_EQ(coverage[y * stride + x], cover) << x << "," << y;
        }
    EXPECT_EQ(wide[8 * stride], 0); // cleared beyond the rows
    // The live job drew into its own RAM; the limits there are unchanged.
    EXPECT_EQ(ram[0x100] | ram[0x101] << 8, 0);
    EXPECT_EQ(ram[0x102] | ram[0x103] << 8, 255);
    EXPECT_EQ(g.r[1].value, 256);
}

TEST_F(GsuReplayTest, NotArmedWhenTheWideFrameCannotHoldIt)
{
    struct row {
        const char *what;
        uint16_t margin, left, right;
        uint8_t rows;
        bool armed;
    } rows[] = {
        {"stride 825", 32, 0, 760, 8, false},
        {"reversed limits", 32, 100, 50, 8, false},
        {"stride 800, 193 rows", 20, 0, 759, 193, false},
        {"stride 800, 192 rows", 20, 0, 759, 192, true},
        {"no margin", 0, 0, 255, 8, false},
    };
    for (const row &r : rows) {
        gsu_reset(&g);
        gsu_write_reg(&g, 0x303A, 0x01);
        configure(r.margin, r.left, r.right, r.rows);
        go(0x8000);
        EXPECT_EQ(g.replay_armed, r.armed ? 1 : 0) << r.what;
        gsu_write_reg(&g, 0x3030, 0x00); // the host ends the job
    }
}

TEST_F(GsuReplayTest, ResetKeepsTheTitleSetUp)
{
    configure(32, 0, 255, 8);
    g.clear_count = 1;
    g.clear_list[0] = 0x40;
    gsu_reset(&g);
    EXPECT_EQ(g.job_mode, 1u);
    EXPECT_EQ(g.margin, 32);
    EXPECT_EQ(g.wide_pixels, wide.data());
    EXPECT_EQ(g.save_state, saved);
    EXPECT_EQ(g.rows, 0);
    EXPECT_EQ(g.entry_pc, 0);
    EXPECT_EQ(g.left_offset, 0);
    EXPECT_EQ(g.clear_count, 0);
}

} // namespace
