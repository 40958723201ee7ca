// Guest programs that once kept a floor frame from ending, built here with
// ca65/ld65: a DMA into its own channel's count, and an NMI handler that
// never returns. Each frame ends at its time whatever the guest does.
// Skipped when cc65 is not installed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "core/machine/machine.h"
#include "tests/roms/cart_support.h"
#include "tests/roms/hostile_carts.h"
#include "tools/floor_run/floor_game.h"

namespace {

constexpr uint64_t kFrameClocks = 357368;

std::filesystem::path build(const char *name, const char *source)
{
    const std::filesystem::path dir = cart_support::work_dir(name);
    std::string log;
    const std::vector<uint8_t> rom = cart_support::assemble(dir, source, log);
    EXPECT_FALSE(rom.empty()) << log;
    return dir;
}

} // namespace

// floor_run as built: the transfer ends after its 256 units (it used to
// rewrite its own count with every unit and never end), the program goes on
// after it and the frames all run.
TEST(HostileCarts, DmaIntoItsOwnCountEnds)
{
    NEED_CC65();
    const std::filesystem::path dir = build("self_count_dma", hostile_carts::kSelfCountDma);
    const std::string d = dir.string();
    const std::string cmd = "timeout 120 '" + std::string(VENDREL_BINARY_DIR) + "/tools/floor_run/floor_run' '" + d +
                            "/cart.sfc' --frames 30 --wram '" + d + "/wram.bin' >'" + d + "/run.log' 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "124: still running after 120 s";
    const std::vector<uint8_t> wram = cart_support::read_bytes(dir / "wram.bin");
    ASSERT_EQ(wram.size(), SNES_WRAM_SIZE);
    EXPECT_EQ(wram[0x10], 0x5A);
}

// In the process: the NMI handler starts each frame, runs to the frame's end
// and stops there; the clock keeps to one frame per frame (the handler used
// to run on to the bridge's step budget, tens of frames of guest time in
// host work, every frame).
TEST(HostileCarts, NmiHandlerThatNeverReturnsEndsEachFrameOnTime)
{
    NEED_CC65();
    const std::filesystem::path dir = build("looping_nmi", hostile_carts::kLoopingNmi);
    const std::vector<uint8_t> rom = cart_support::read_bytes(dir / "cart.sfc");
    ASSERT_FALSE(rom.empty());
    snes_attach_game_info(&floor_game_info);
    ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
    floor_game_run(1, 0);
    const uint64_t start = g_cpu->master_cycles;
    const uint32_t frames = 12;
    for (uint32_t i = 1; i <= frames; i++) {
        floor_game_run(1, 0);
        EXPECT_EQ(g_ram[0x10], i) << "one NMI a frame";
        // One DMA and one instruction may run past the frame's end.
        EXPECT_LE(g_cpu->master_cycles - start, i * kFrameClocks + 8 * 1024 + 64) << "frame " << i;
        EXPECT_GE(g_cpu->master_cycles - start, i * kFrameClocks - 64) << "frame " << i;
    }
    EXPECT_EQ(snes_frame_counter(), frames + 1);
}
