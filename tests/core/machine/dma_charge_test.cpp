// The general-DMA charge with its default alignment (the DMA switches are
// read once per process, so the test has them read again).
#include "tests/core/machine_fixture.h"

namespace {

class DmaChargeTest : public MachineTest {};

TEST_F(DmaChargeTest, AlignedChargeFollowsTheClockAndTheFrameStart)
{
    unsetenv("VENDREL_DMA_ALIGN");
    unsetenv("VENDREL_DMA_LEAD");
    unsetenv("VENDREL_DMA_END_SPEED");
    snes_dma_switches_reload_for_test();
    m.dma = fake_dma();
    // Channel 0 moves 16 bytes: body 16 x 8 + 8 = 136.
    g_snes_ports.dma_read_reg = [](dma_state *, uint16_t a) -> uint8_t { return a == 0x4305 ? 16 : 0; };
    struct row {
        uint16_t v, h;
        uint64_t clock, now;
        uint64_t charge;
    } rows[] = {
        {100, 0, 0, 1000, 152},   // mid-frame: body - (c mod 8) + 16
        {100, 0, 0, 1003, 149},
        // Line 0, frame start s = 4900, t = s + (s mod 8) + 12 = 4916.
        {0, 100, 5000, 5000, 152},  // t far behind c
        {0, 100, 5000, 4920, 148},  // c - 6 < t <= c: c + 12 = 4932
        {0, 100, 5000, 4921, 147},  // c + 12 = 4933
        {0, 100, 5000, 4922, 152},  // t = c - 6: c + 6 = 4928
        {0, 100, 5000, 4925, 149},  // c + 6 = 4931
        {0, 100, 5000, 4915, 149},  // t after c: nothing added
        // Line 261: the next frame's start, s = 10000 + 1364 = 11364, t = 11380.
        {261, 0, 10000, 11380, 152},
        {261, 0, 10000, 11383, 149}, // c + 12 = 11395
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "line " << r.v << " now " << r.now);
        m.v = r.v;
        m.h = r.h;
        m.clock = r.clock;
        cpu.master_cycles = r.now;
        uint64_t body = 0;
        EXPECT_EQ(snes_dma_charge(&m, 0x01, &body), r.charge);
        EXPECT_EQ(body, 136u);
    }
    EXPECT_EQ(snes_dma_charge(&m, 0x00, nullptr), 0u) << "no channel, no charge";
}

} // namespace
