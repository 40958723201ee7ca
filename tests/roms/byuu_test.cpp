// byuu's self-checking snestest ROMs: they end with STP and backdrop colour
// (CGRAM 0) $7C00 on a pass, $001F on a failure; the failing sub-test number
// is left at SRAM $70:0000.
//
// Only test_vram passes on the interpreter floor. The other four stop where
// the machine's timing rules differ from the console's on purpose; each case
// below records where and why, with the values the ROM reads, so that a change
// of those rules shows up here.
#include "tests/roms/rom_support.h"

#include <cstring>
#include <vector>

#include "core/bridge/bridge.h"
#include "core/dma/dma.h"
#include "core/machine/machine.h"

namespace {

uint16_t backdrop()
{
    const uint8_t *cgram = floor_game_cgram();
    return (uint16_t)(cgram[0] | cgram[1] << 8);
}

const uint8_t *sram_or_fail()
{
    size_t size = 0;
    const uint8_t *sram = floor_game_sram(&size);
    EXPECT_GE(size, 2u);
    return size >= 2 ? sram : nullptr;
}

// Watches one guest address through the bridge's pre-step hook and keeps the
// beam position and accumulator of every visit.
struct visit {
    uint16_t line, dot;
    uint16_t a;
};
uint32_t g_watch_pc;
std::vector<visit> g_visits;

void watch_step(uint32_t addr, uint8_t, uint8_t)
{
    if ((addr & 0xFFFFFFu) == g_watch_pc && g_visits.size() < 256)
        g_visits.push_back({g_snes->v, g_snes->h, g_cpu->A});
}

struct watched_run {
    explicit watched_run(uint32_t pc)
    {
        g_watch_pc = pc;
        g_visits.clear();
        g_interp_pre_step_hook = watch_step;
    }
    ~watched_run() { g_interp_pre_step_hook = nullptr; }
};

TEST(ByuuSnesTest, VramPasses)
{
    RUN_ROM_OR_SKIP("byuu/snestest_082506/test_vram.smc", 60);
    EXPECT_EQ(backdrop(), 0x7C00);
    EXPECT_EQ(g_interp_bridge.stopped, 1u); // ended with STP
}

// Sub-test 0 enables HDMA on channel 0 in the vertical blank, then starts a
// general DMA of $80 bytes on the same channel early on line 0, so that line
// 0's HDMA point falls inside it. On the console that HDMA cuts the general
// DMA short: the ROM wants at least $20 bytes left in $4305 and the A-bus
// address below $60. Here the general DMA charges its time and then moves all
// its units at once, and HDMA never touches a general DMA's channel (nor does
// it run during the frame at all: the floor runs HDMA when the frame is
// drawn). The whole transfer happens: count 0, address $C080.
TEST(ByuuSnesTest, DmaSubtest0SeesTheWholeTransfer)
{
    RUN_ROM_OR_SKIP("byuu/snestest_082506/test_dma.smc", 30);
    const uint8_t *sram = sram_or_fail();
    ASSERT_NE(sram, nullptr);
    EXPECT_EQ(backdrop(), 0x001F);
    EXPECT_EQ(sram[0], 0u);
    EXPECT_EQ(dma_read_reg(g_dma, 0x4305), 0x00);
    EXPECT_EQ(dma_read_reg(g_dma, 0x4306), 0x00);
    EXPECT_EQ(dma_read_reg(g_dma, 0x4302), 0x80);
    EXPECT_EQ(dma_read_reg(g_dma, 0x4303), 0xC0);
}

// test_hdma never reaches its first HDMA check. Its start-up loop syncs to the
// beam (two H-counter latches in the vertical blank, then a delay of about 35
// lines computed from them), runs a 1-byte general DMA and latches H again:
// only H = $65 lets it go on; otherwise it counts an attempt at $70:0000 and
// tries again next frame. Here the latch reads $5A (one early attempt $50),
// 44 master clocks early. Since the CPU's clock passes a general DMA's time too (it
// read $49-$53 while the beam alone did), what is left comes mostly from DRAM
// refresh: interpreted code pays 40 clocks per 1,364 clocks of its own time
// (the refresh clocks themselves do not count), i.e. once per 1,404 beam
// clocks, where the console refreshes once per 1,364-clock line: over the
// 35-line delay one refresh (40 clocks) goes missing.
// Past the loop the first check would also fail: it reads the HDMA registers
// on line 0 after the frame's HDMA set-up (the floor sets HDMA up only when
// drawing, and an indirect channel whose first count byte is 0 loads no
// indirect address here, where the console loads $AA00 and moves the table
// address to 2).
TEST(ByuuSnesTest, HdmaNeverLeavesItsBeamSyncLoop)
{
    std::vector<visit> latches;
    {
        watched_run watch(0x0083CB); // CMP #$65 after LDA $213C
        RUN_ROM_OR_SKIP("byuu/snestest_082506/test_hdma.smc", 30);
        latches = g_visits;
    }
    const uint8_t *sram = sram_or_fail();
    ASSERT_NE(sram, nullptr);
    EXPECT_EQ(backdrop(), 0x0000); // no verdict yet
    EXPECT_EQ(g_interp_bridge.stopped, 0u);
    ASSERT_GE(latches.size(), 10u);
    EXPECT_EQ(sram[0], latches.size() + 1); // one more attempt under way
    for (const visit &v : latches) {
        EXPECT_EQ(v.line, 0u);
        EXPECT_GE(v.a & 0xFF, 0x50);
        EXPECT_LE(v.a & 0xFF, 0x5A) << "the console reads $65";
    }
    // Settled: every later attempt latches $5A.
    EXPECT_EQ(latches.back().a & 0xFF, 0x5Au);
}

// test_nmi and test_irq: sub-test 1 syncs to the beam like test_hdma, enables
// NMI (or the V-IRQ at line 225, dot 0), waits about 260 lines in delay loops
// and then runs SEC, NOP, CLC; the handler stores the interrupted opcode at
// $00, which must be CLC ($18). The refresh rule above loses 40 clocks every
// 35 lines, so the SEC runs on line 224, some 300 master clocks before the
// interrupt is due, and the check finds $00 untouched (the ROM stores it at
// $70:0001). With the refresh counted once per line instead, the interrupt
// would land one instruction early, after SEC: the floor takes it at the first
// instruction boundary at or past the interrupt point, where the console
// samples the line before an instruction's last cycle.
struct interrupt_case {
    const char *rom;
    uint32_t sec_pc; // the timed SEC of sub-test 1
};

// What the test's listing (and so ctest) shows for a case: its ROM.
void PrintTo(const interrupt_case &c, std::ostream *os) { *os << "byuu/snestest_082506/" << c.rom; }

class ByuuInterruptTiming : public ::testing::TestWithParam<interrupt_case> {};

TEST_P(ByuuInterruptTiming, Subtest1RunsItsTimedCodeBeforeLine225)
{
    const interrupt_case &c = GetParam();
    std::vector<visit> secs;
    {
        watched_run watch(c.sec_pc);
        RUN_ROM_OR_SKIP(std::string("byuu/snestest_082506/") + c.rom, 8);
        secs = g_visits;
    }
    const uint8_t *sram = sram_or_fail();
    ASSERT_NE(sram, nullptr);
    EXPECT_EQ(backdrop(), 0x001F);
    EXPECT_EQ(sram[0], 1u);
    EXPECT_EQ(sram[1], 0x00); // the handler never ran inside the window
    ASSERT_EQ(secs.size(), 1u);
    EXPECT_EQ(secs[0].line, 224u);
    EXPECT_LE(secs[0].dot, 1364u - 200u);
}

INSTANTIATE_TEST_SUITE_P(Roms, ByuuInterruptTiming,
                         ::testing::Values(interrupt_case{"test_nmi.smc", 0x008100},
                                           interrupt_case{"test_irq.smc", 0x0080DE}),
                         [](const auto &info) {
                             std::string name = info.param.rom;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
