// Byte-edited ROMs that keep starting 64 KiB general DMAs. Each DMA's time
// holds the CPU back, so a frame holds only the DMAs that fit into it (when
// the beam alone took the time, about 390 ran per frame and the floor managed
// a few frames per second).
#include "apu/apu_host.h"
#include "core/machine/machine.h"
#include "core/runtime/runtime.h"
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

namespace {

// A LoROM program of our own that starts 64 KiB general DMAs without end on
// the channels in `mask` (to BG1HOFS), after switching HDMA on for the same
// channels when `hdma` is set (a two-entry table into the same register).
std::vector<uint8_t> endless_dma_rom(uint8_t mask, bool hdma)
{
    std::vector<uint8_t> rom(0x8000, 0xEA), code;
    auto emit = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            code.push_back((uint8_t)b);
    };
    auto sta = [&](int value, int addr) { emit({0xA9, value, 0x8D, addr & 0xFF, addr >> 8}); };
    emit({0x78, 0x18, 0xFB, 0xE2, 0x30}); // sei / clc / xce / sep #$30
    for (int ch = 0; ch < 8; ch++) {
        if (!(mask >> ch & 1))
            continue;
        const int base = 0x4300 | ch << 4;
        sta(0x00, base);     // pattern 0, A to B
        sta(0x0D, base + 1); // $210D
        sta(0x00, base + 4); // bank 0
    }
    if (hdma)
        sta(mask, 0x420C);
    const int loop = 0x8000 + (int)code.size();
    for (int ch = 0; ch < 8; ch++) {
        if (!(mask >> ch & 1))
            continue;
        const int base = 0x4300 | ch << 4;
        sta(0x00, base + 2); // A-bus address $F000 (the HDMA table)
        sta(0xF0, base + 3);
        emit({0x9C, (base + 5) & 0xFF, base >> 8, 0x9C, (base + 6) & 0xFF, base >> 8}); // count 0: 65536
    }
    sta(mask, 0x420B);
    emit({0x4C, loop & 0xFF, loop >> 8});
    std::copy(code.begin(), code.end(), rom.begin());
    const uint8_t table[] = {0x7F, 0x01, 0x7F, 0x02, 0x00};
    std::copy(std::begin(table), std::end(table), rom.begin() + 0x7000);
    uint8_t *h = rom.data() + 0x7FC0;
    for (int i = 0; i < 21; i++)
        h[i] = (uint8_t)"VENDREL ENDLESS DMA  "[i];
    h[0x15] = 0x20;
    h[0x17] = 0x05;
    rom[0x7FFC] = 0x00;
    rom[0x7FFD] = 0x80;
    return rom;
}

} // namespace

// Frames end on time while a long DMA runs, with or without HDMA on its
// channels: every frame ends at the start of vertical blank and the beam
// moves exactly one frame per frame (before, a frame ran on through the
// whole transfer, up to twelve frames' worth). The transfer's time that runs
// past a frame's end holds the CPU into the next frames.
TEST(HostileRoms, FramesEndOnTimeDuringLongDmas)
{
    const uint8_t budget = g_snes_master_clock_apu;
    g_snes_master_clock_apu = 1;
    const struct {
        const char *name;
        uint8_t mask;
        bool hdma;
    } cases[] = {{"one channel", 0x01, false}, {"one channel with HDMA", 0x01, true},
                 {"eight channels", 0xFF, false}, {"eight channels with HDMA", 0xFF, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> rom = endless_dma_rom(k.mask, k.hdma);
        snes_attach_game_info(&floor_game_info);
        ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
        floor_game_run(1, 0);
        const uint64_t beam = g_snes->clock, spc = g_snes_apu_anchors.spc_target, dma = snes_dma_charged_clocks;
        const uint32_t frames = 30;
        for (uint32_t f = 0; f < frames; f++) {
            floor_game_run(1, 0);
            ASSERT_EQ(g_snes->v, 225) << "frame " << f << " ends at the start of vertical blank";
            ASSERT_EQ(g_snes->h, 0) << "frame " << f;
        }
        EXPECT_EQ(g_snes->clock - beam, frames * kFrameClocks);
        EXPECT_GT(snes_dma_charged_clocks - dma, frames * kFrameClocks / 2) << "the DMAs ran on";
        EXPECT_GE(g_snes_apu_anchors.spc_target - spc, frames * 17088u);
    }
    g_snes_master_clock_apu = budget;
}
