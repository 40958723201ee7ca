// Byte-edited ROMs that keep starting 64 KiB general DMAs. Each DMA's time
// holds the CPU back, so a frame holds only the DMAs that fit into it (when
// the beam alone took the time, about 390 ran per frame and the floor managed
// a few frames per second).
#include "core/machine/machine.h"
#include "tests/roms/rom_support.h"

namespace {

constexpr uint64_t kFrameClocks = 357368;

void expect_dma_time_fits_the_frames(const char *name)
{
    std::vector<uint8_t> rom;
    if (!read_whole(testdata_dir() + "/hostile/" + name, rom))
        GTEST_SKIP() << "test ROM not found: " << testdata_dir() << "/hostile/" << name;
    snes_attach_game_info(&floor_game_info);
    ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
    const uint64_t before = snes_dma_charged_clocks;
    const uint32_t frames = 20;
    floor_game_run(frames, 0);
    const uint64_t charged = snes_dma_charged_clocks - before;
    EXPECT_GT(charged, 10 * 524288u) << "the ROM does start long DMAs";
    // One DMA may run past the last frame's end.
    EXPECT_LE(charged, frames * kFrameClocks + 8 * 524296u);
}

} // namespace

TEST(HostileRoms, SlowDmaTimeHoldsTheCpuBack) { expect_dma_time_fits_the_frames("slow-dma.sfc"); }

TEST(HostileRoms, SlowerDmaTimeHoldsTheCpuBack) { expect_dma_time_fits_the_frames("slower-dma.sfc"); }
