// Whole frames of an SA-1 cartridge on the interpreter floor, as floor_run
// runs them: the S-CPU waits (WAI, no interrupt) while the SA-1 either runs
// a busy loop or stays held in reset.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/floor_run/floor_game.h"

namespace {

std::vector<uint8_t> sa1_cart(bool held)
{
    std::vector<uint8_t> rom(0x10000, 0);
    // S-CPU at $8000: SEI, native, 8-bit; CRV = $9000; CCNT; then WAI forever.
    const uint8_t cpu[] = {0x78, 0x18, 0xFB, 0xE2, 0x30, 0xA9, 0x00, 0x8D, 0x03, 0x22, 0xA9, 0x90,
                           0x8D, 0x04, 0x22, 0xA9, (uint8_t)(held ? 0x20 : 0x00), 0x8D, 0x00, 0x22,
                           0xCB, 0x80, 0xFD};
    std::copy(std::begin(cpu), std::end(cpu), rom.begin());
    // SA-1 at $9000: native, 16-bit, CIWP open, then counting, the
    // arithmetic unit and register reads in a loop.
    const uint8_t sa1[] = {0x18, 0xFB, 0xC2, 0x30, 0xA9, 0xFF, 0xFF, 0x8D, 0x2A, 0x22, 0xEE, 0x10, 0x00,
                           0xAD, 0x10, 0x00, 0x69, 0x03, 0x00, 0x8D, 0x12, 0x00, 0x8D, 0x51, 0x22, 0x8D,
                           0x53, 0x22, 0xAD, 0x06, 0x23, 0x80, 0xE9};
    std::copy(std::begin(sa1), std::end(sa1), rom.begin() + 0x1000);
    uint8_t *h = rom.data() + 0x7FC0;
    h[0x15] = 0x23; // SA-1 map
    h[0x16] = 0x34; // SA-1 chip
    h[0x18] = 0x03; // 8 KiB BW-RAM
    h[0x3C] = 0x00; // reset vector $8000
    h[0x3D] = 0x80;
    return rom;
}

void frames(benchmark::State &state, bool held)
{
    const std::vector<uint8_t> rom = sa1_cart(held);
    snes_attach_game_info(&floor_game_info);
    if (!SnesInit(rom.data(), rom.size())) {
        state.SkipWithError(floor_game_error());
        return;
    }
    floor_game_run(2, 0);
    // One frame an iteration, with the host's draw hook.
    for (auto _ : state)
        floor_game_run(1, 0);
}

void BM_FloorFrameSa1Busy(benchmark::State &state) { frames(state, false); }
void BM_FloorFrameSa1Held(benchmark::State &state) { frames(state, true); }
BENCHMARK(BM_FloorFrameSa1Busy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFrameSa1Held)->Unit(benchmark::kMillisecond);

} // namespace
