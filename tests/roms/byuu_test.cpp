// byuu's self-checking snestest ROMs: they end with STP and backdrop colour
// (CGRAM 0) $7C00 on a pass, $001F on a failure.
#include "tests/roms/rom_support.h"

#include <cstring>

#include "core/bridge/bridge.h"

namespace {

uint16_t backdrop()
{
    const uint8_t *cgram = floor_game_cgram();
    return (uint16_t)(cgram[0] | cgram[1] << 8);
}

TEST(ByuuSnesTest, VramPasses)
{
    RUN_ROM_OR_SKIP("byuu/snestest_082506/test_vram.smc", 60);
    EXPECT_EQ(backdrop(), 0x7C00);
    EXPECT_EQ(g_interp_bridge.stopped, 1u); // ended with STP
}

// The others read back, while the frame runs, what the floor only does when
// the frame is drawn, or need interrupts at a finer point than the floor's:
//  - test_dma starts a general DMA on the channel HDMA is using during the
//    display and checks the count HDMA left behind: the floor runs HDMA in the
//    draw routine, after the frame, so the channel is untouched (sub-test 0).
//  - test_hdma writes CGRAM through HDMA and reads it back through $213B in
//    the same frame; the write only happens at draw time, so the check never
//    passes and the ROM keeps retrying (its counter at $70:0000 wraps).
//  - test_nmi and test_irq pad with cycle-counted delay loops after a
//    beam-synchronised start and check which instruction the interrupt
//    lands before (the handler reads the interrupted opcode: SEC / NOP / CLC
//    expected before CLC). The interpreter core's cycle counts follow its
//    simplified rule (its documented cycle departures), the floor takes NMI
//    only at the start of its frame and IRQ between bridge runs, so the
//    entry lands at another instruction from sub-test 1 on.
struct departure_case {
    const char *rom;
    uint32_t frames;
    uint16_t backdrop;
    uint8_t failing_subtest; // SRAM $70:0000
};

class ByuuDeparture : public ::testing::TestWithParam<departure_case> {};

TEST_P(ByuuDeparture, StopsWhereTheFloorDiffers)
{
    const departure_case &c = GetParam();
    RUN_ROM_OR_SKIP(std::string("byuu/snestest_082506/") + c.rom, c.frames);
    size_t size = 0;
    const uint8_t *sram = floor_game_sram(&size);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(backdrop(), c.backdrop);
    if (c.backdrop == 0x001F) {
        EXPECT_EQ(sram[0], c.failing_subtest);
    }
}

INSTANTIATE_TEST_SUITE_P(Roms, ByuuDeparture,
                         ::testing::Values(departure_case{"test_dma.smc", 30, 0x001F, 0},
                                           departure_case{"test_nmi.smc", 60, 0x001F, 1},
                                           departure_case{"test_irq.smc", 60, 0x001F, 1},
                                           departure_case{"test_hdma.smc", 30, 0x0000, 0}),
                         [](const auto &info) {
                             std::string name = info.param.rom;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
